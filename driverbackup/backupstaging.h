#pragma once

#include "platform/folderlock.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A backup is copied into a staging folder under the backup root first, a
// ".zvstaging-XXXXXX" of its own. The folder is locked while in use, so
// that the clean-up of leftovers (staging folders of a run that was killed)
// leaves the staging of a backup still running, in this or another
// program, alone. Once the backup is complete the folder takes the place of
// the earlier backup's folder, which it then holds until it is removed.
class BackupStaging
{
public:
    // Removes the leftovers under root, then makes this backup's staging.
    explicit BackupStaging(const QString& root);
    ~BackupStaging();
    BackupStaging(const BackupStaging&) = delete;
    BackupStaging& operator=(const BackupStaging&) = delete;

    bool isValid() const { return m_lock.isLocked(); }
    QString path() const { return m_dir ? m_dir->path() : QString(); }

private:
    Platform::FolderLock m_lock;
    // Goes before the lock: the folder is removed while still held.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// True for a name a staging folder takes.
bool isStagingName(const QString& name);

// Removes the staging folders under root that no backup holds: only real
// folders (no links) directly under root whose name a staging folder
// takes. Returns how many went.
int removeStagingLeftovers(const QString& root);
