#include "platform/ownfile.h"

#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Part names tried before a write gives up: each one taken by something
// else (a leftover, a link, a folder) moves on to the next.
const int kMaxPartNames = 100;
// Names tried for a folder moved aside.
const int kMaxAsideNames = 100;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Beside the name, hidden, tagged with the writer's process id so that a
// writer that died is told from one still writing: ".name.<pid>.part", then
// ".name.<pid>.<n>.part" when that is taken.
QString partName(const QString& path, qint64 pid, int number)
{
    const QFileInfo info(path);
    QString name = info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + QString::number(pid);
    if (number > 0)
        name += QLatin1Char('.') + QString::number(number);
    return name + QStringLiteral(".part");
}

bool fail(int code, QString* error)
{
    if (error)
        *error = qt_error_string(code);
    errno = code;
    return false;
}

bool failNotOurs(QString* error)
{
    if (error)
        *error = QStringLiteral("not a file of ours");
    errno = EPERM;
    return false;
}

bool isOwnPlainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid();
}

// A plain file with no other name that another user owns: its bytes would
// go with the name.
bool isOthersPlainFile(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid != ::geteuid();
}

// Writes data into a new part file beside path and renames it over path.
bool replaceName(const QString& path, const QByteArray& data, OwnFileKind kind, QString* error)
{
    const mode_t mode = kind == OwnFileKind::Program ? 0700 : 0666;
    const qint64 pid = ::getpid();
    for (int number = 0; number < kMaxPartNames; ++number) {
        const QByteArray part = encoded(partName(path, pid, number));
        // O_EXCL: a name that is taken, whatever by, is never opened.
        const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno, error);
        }
        bool ok = (kind != OwnFileKind::Program || ::fchmod(fd, 0700) == 0) && writeDescriptor(fd, data)
            && ::fsync(fd) == 0;
        int saved = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            saved = errno;
        }
        // rename() replaces the name itself: a link's target or a second
        // name's file keeps what it had.
        if (ok && ::rename(part.constData(), encoded(path).constData()) != 0) {
            ok = false;
            saved = errno;
        }
        if (!ok) {
            ::unlink(part.constData());
            return fail(saved, error);
        }
        return true;
    }
    return fail(EEXIST, error);
}

} // namespace

void removeDeadPartFiles(const QString& path)
{
    const QFileInfo info(path);
    const QString head = QStringLiteral(".") + info.fileName() + QLatin1Char('.');
    const QString tail = QStringLiteral(".part");
    const QStringList names = QDir(info.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        if (!name.startsWith(head) || !name.endsWith(tail) || name.size() <= head.size() + tail.size())
            continue;
        const QString tag = name.mid(head.size(), name.size() - head.size() - tail.size());
        const QStringList fields = tag.split(QLatin1Char('.'));
        if (fields.size() > 2)
            continue;
        bool ok = false;
        const qint64 pid = fields.first().toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (fields.size() == 2) {
            fields.last().toInt(&ok);
            if (!ok)
                continue;
        }
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // its writer still runs
        removeOwnFile(info.path() + QLatin1Char('/') + name);
    }
}

bool saveOwnFile(const QString& path, const QByteArray& data, QString* error, OwnFileKind kind)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    removeDeadPartFiles(absolute);
    struct stat info;
    if (::lstat(encoded(absolute).constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return fail(EISDIR, error);
        if (isOthersPlainFile(info))
            return failNotOurs(error);
    } else if (errno != ENOENT) {
        return fail(errno, error);
    }
    return replaceName(absolute, data, kind, error);
}

bool freeOwnFileName(const QString& path, QString* error)
{
    const QByteArray name = encoded(path);
    if (name.isEmpty())
        return fail(ENOENT, error);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT || fail(errno, error);
    if (isOwnPlainFile(info))
        return true;
    if (S_ISDIR(info.st_mode))
        return fail(EISDIR, error);
    if (isOthersPlainFile(info))
        return failNotOurs(error);
    // A link, a FIFO, a device, a socket, another file's second name: only
    // the name goes.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return fail(errno, error);
    return true;
}

bool openOwnFileForWriting(QFile* file, const QString& path, OwnFileWrite how, QString* error)
{
    if (!freeOwnFileName(path, error))
        return false;
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY
        | (how == OwnFileWrite::Append ? O_APPEND : 0);
    // Something put under the name since is not opened (a link: ELOOP) or
    // fails the check below.
    const int fd = ::open(encoded(path).constData(), flags, 0666);
    if (fd < 0)
        return fail(errno == ELOOP ? EPERM : errno, error);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !isOwnPlainFile(info)) {
        ::close(fd);
        return failNotOurs(error);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    const QIODevice::OpenMode mode = how == OwnFileWrite::Append ? QIODevice::WriteOnly | QIODevice::Append
                                                                 : QIODevice::ReadWrite;
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = file->errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool isOwnFolder(const QString& path, OwnFolderAccess access)
{
    struct stat info;
    if (::lstat(encoded(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return access != OwnFolderAccess::Private || (info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700);
}

namespace {

// Moves what stands under path to a free name beside it.
bool moveAside(const QString& path, QString* error)
{
    for (int number = 1; number <= kMaxAsideNames; ++number) {
        const QByteArray aside = encoded(path + QStringLiteral(".aside-%1").arg(number));
        if (::renameat2(AT_FDCWD, encoded(path).constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == ENOENT)
            return true; // gone meanwhile
        if (errno != EEXIST)
            return fail(errno, error);
    }
    return fail(EEXIST, error);
}

} // namespace

bool makeOwnFolder(const QString& path, OwnFolderAccess access, QString* error)
{
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (!QDir().mkpath(info.absolutePath()))
        return fail(errno ? errno : EACCES, error);
    const QByteArray name = encoded(absolute);
    const bool privateFolder = access == OwnFolderAccess::Private;
    // A few rounds: each one removes or moves what stood there, and another
    // program may put something there again meanwhile.
    for (int round = 0; round < 4; ++round) {
        struct stat status;
        if (::lstat(name.constData(), &status) != 0) {
            if (errno != ENOENT)
                return fail(errno, error);
            if (::mkdir(name.constData(), privateFolder ? 0700 : 0777) != 0 && errno != EEXIST)
                return fail(errno, error);
            continue;
        }
        if (isOwnFolder(absolute, access))
            return true;
        if (S_ISLNK(status.st_mode) || (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))) {
            // Only the link (or FIFO, socket) goes, never what it names.
            if (::unlink(name.constData()) != 0 && errno != ENOENT)
                return fail(errno, error);
            continue;
        }
        if (!privateFolder)
            return fail(ENOTDIR, error); // a plain file: never ours to move
        if (!moveAside(absolute, error))
            return false;
    }
    return fail(EAGAIN, error);
}

} // namespace Platform
