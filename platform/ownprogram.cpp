#include "platform/ownprogram.h"

#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

const int kMaxNames = 100;

// Beside the name, hidden, tagged with the writer's process id so that a
// writer that died is told from one still writing.
QString partName(const QString& path, qint64 pid)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + QString::number(pid)
        + QStringLiteral(".part");
}

// Removes the part files of writers that are gone.
void removeDeadParts(const QString& path)
{
    const QFileInfo info(path);
    const QString head = QStringLiteral(".") + info.fileName() + QLatin1Char('.');
    const QString tail = QStringLiteral(".part");
    const QStringList names = QDir(info.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        if (!name.startsWith(head) || !name.endsWith(tail) || name.size() <= head.size() + tail.size())
            continue;
        bool ok = false;
        const qint64 pid = name.mid(head.size(), name.size() - head.size() - tail.size()).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // its writer still runs
        removeOwnFile(info.path() + QLatin1Char('/') + name);
    }
}

QString alternativeName(const QString& path, int number)
{
    if (number == 1)
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    QString name = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (%1)").arg(number);
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

bool holdsProgram(const QString& path, const struct stat& info, const QByteArray& program)
{
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid() || !(info.st_mode & S_IXUSR)
        || info.st_size != program.size())
        return false;
    QByteArray existing;
    return readOwnFile(path, program.size(), &existing) && existing == program;
}

// Writes program beside path and renames it over path. False with errno
// set; EISDIR (or ENOTEMPTY, EEXIST) when a folder holds the name.
bool replaceWith(const QString& path, const QByteArray& program)
{
    const QString part = partName(path, ::getpid());
    const QByteArray partFile = QFile::encodeName(part);
    // Ours only: a leftover of this process id from an earlier life goes,
    // anything else under the name stops the write.
    if (!removeOwnFile(part)) {
        errno = EEXIST;
        return false;
    }
    const int fd = ::open(partFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0700);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0700) == 0 && writeDescriptor(fd, program);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // rename() replaces the name itself: a link's target or a second name's
    // file keeps what it had.
    if (ok && ::rename(partFile.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(partFile.constData());
        errno = saved;
    }
    return ok;
}

} // namespace

QString writeOwnProgram(const QString& path, const QByteArray& program, QString* error)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    removeDeadParts(absolute);
    int failure = 0;
    for (int number = 1; number <= kMaxNames; ++number) {
        const QString name = alternativeName(absolute, number);
        struct stat info;
        if (::lstat(QFile::encodeName(name).constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                continue; // a folder is never ours to take
            if (holdsProgram(name, info, program))
                return name;
        } else if (errno != ENOENT) {
            failure = errno;
            break;
        }
        if (replaceWith(name, program))
            return name;
        failure = errno;
        if (failure != EISDIR && failure != ENOTEMPTY && failure != EEXIST)
            break;
    }
    if (error)
        *error = failure ? qt_error_string(failure) : QStringLiteral("no free name for the program");
    return QString();
}

} // namespace Platform
