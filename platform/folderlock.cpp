#include "platform/folderlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

FolderLock::~FolderLock()
{
    unlock();
}

bool FolderLock::tryLock(const QString& path, Links links)
{
    unlock();
    m_held = false;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return false;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (links == NoLinks ? O_NOFOLLOW : 0);
    const int fd = ::open(name.constData(), flags);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_held = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool FolderLock::lock(const QString& path, int timeoutMs, Links links)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (tryLock(path, links))
            return true;
        if (!m_held || clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

void FolderLock::unlock()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}

} // namespace Platform
