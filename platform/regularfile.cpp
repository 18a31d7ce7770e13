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
    stampOf(fd, &m_opened);
}

bool RegularFile::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && modified[0] == other.modified[0] && modified[1] == other.modified[1]
           && changed[0] == other.changed[0] && changed[1] == other.changed[1];
}

bool RegularFile::stampOf(int fd, Stamp* stamp)
{
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    stamp->device = static_cast<qint64>(info.st_dev);
    stamp->inode = static_cast<qint64>(info.st_ino);
    stamp->size = static_cast<qint64>(info.st_size);
    stamp->modified[0] = static_cast<qint64>(info.st_mtim.tv_sec);
    stamp->modified[1] = static_cast<qint64>(info.st_mtim.tv_nsec);
    stamp->changed[0] = static_cast<qint64>(info.st_ctim.tv_sec);
    stamp->changed[1] = static_cast<qint64>(info.st_ctim.tv_nsec);
    return true;
}

bool RegularFile::unchangedSinceOpened() const
{
    Stamp now;
    return stampOf(m_fd, &now) && now == m_opened;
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

namespace {

// Reads size bytes from fd; fewer when the file shrank meanwhile.
bool readWhole(int fd, qint64 size, QByteArray* data)
{
    QByteArray buffer;
    buffer.resize(static_cast<int>(size));
    qint64 done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, static_cast<size_t>(buffer.size() - done));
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

bool isOwn(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

const char* const kNotOwn = "a link or no regular file";

// Opens path without following a link and without blocking; -1 unless it
// is a file of the program's own.
int openOwn(const QString& path, int flags, QString* error, qint64* size)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        if (error)
            *error = qt_error_string(ENOENT);
        return -1;
    }
    const int fd = ::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // In Qt's words, as a QFile gives them: callers tell causes apart by them.
        if (error)
            *error = errno == ELOOP ? QString::fromLatin1(kNotOwn) : qt_error_string(errno);
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !isOwn(info)) {
        ::close(fd);
        if (error)
            *error = QString::fromLatin1(kNotOwn);
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (size)
        *size = static_cast<qint64>(info.st_size);
    return fd;
}

} // namespace

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data)
{
    RegularFile file(path);
    if (!file.isValid() || file.size() > maxBytes)
        return false;
    return readWhole(file.handle(), file.size(), data);
}

bool isOwnFile(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && isOwn(info);
}

namespace {

int openOwnDescriptor(const QString& path, OwnFileAccess access, QString* error)
{
    const int flags = access == OwnFileAccess::CreateEmpty ? O_RDWR | O_CREAT : O_RDWR;
    const int fd = openOwn(path, flags, error, nullptr);
    // Emptied only once known to be ours: O_TRUNC would act before the check.
    if (fd >= 0 && access == OwnFileAccess::CreateEmpty && ::ftruncate(fd, 0) != 0) {
        if (error)
            *error = qt_error_string(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool openOwnFile(QFile* file, const QString& path, OwnFileAccess access, QString* error)
{
    const int fd = openOwnDescriptor(path, access, error);
    if (fd < 0)
        return false;
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = file->errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool readOwnFile(const QString& path, qint64 maxBytes, QByteArray* data)
{
    qint64 size = 0;
    const int fd = openOwn(path, O_RDONLY, nullptr, &size);
    if (fd < 0)
        return false;
    const bool ok = size <= maxBytes && readWhole(fd, size, data);
    ::close(fd);
    return ok;
}

bool writeOwnFile(const QString& path, const QByteArray& data, QString* error)
{
    const int fd = openOwnDescriptor(path, OwnFileAccess::CreateEmpty, error);
    if (fd < 0)
        return false;
    if (!writeDescriptor(fd, data)) {
        if (error)
            *error = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    return true;
}

bool writeDescriptor(int fd, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool removeOwnFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT;
    return isOwn(info) && ::unlink(name.constData()) == 0;
}

} // namespace Platform
