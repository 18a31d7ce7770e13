#pragma once

#include <QString>

namespace Platform {

// An advisory lock on a folder, held by this object's own descriptor: it
// ends with the object, or with the process however it ends (a kill
// included), and child processes never inherit it. Two holders in one
// process exclude each other as two processes do.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum Links { FollowLinks, NoLinks };

    // Takes the lock without waiting. False when someone holds it, or when
    // path is no folder (with NoLinks, a link to one neither).
    bool tryLock(const QString& path, Links links = NoLinks);
    // As tryLock, trying again for up to timeoutMs milliseconds while
    // someone holds it.
    bool lock(const QString& path, int timeoutMs, Links links = NoLinks);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    bool m_held = false; // the last try failed because someone holds it
};

} // namespace Platform
