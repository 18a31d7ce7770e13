#include "platform/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

RegularFile::RegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return;
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // Reads of a regular file never block for lack of data; clear the flag
    // so that mapping and reading behave as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = static_cast<qint64>(info.st_size);
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool isRegularFile(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data)
{
    RegularFile file(path);
    if (!file.isValid() || file.size() > maxBytes)
        return false;
    QByteArray buffer;
    buffer.resize(static_cast<int>(file.size()));
    qint64 done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(file.handle(), buffer.data() + done, static_cast<size_t>(buffer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // shrank meanwhile
        done += n;
    }
    buffer.truncate(static_cast<int>(done));
    *data = buffer;
    return true;
}

} // namespace Platform
