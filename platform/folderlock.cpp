#include "platform/folderlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {

FolderLock::~FolderLock()
{
    unlock();
}

bool FolderLock::tryLock(const QString& path)
{
    unlock();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool FolderLock::lock(const QString& path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (tryLock(path))
            return true;
        if (clock.elapsed() >= timeoutMs)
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
