#include "platform/ownprogram.h"

#include "platform/ownfile.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

const int kMaxNames = 100;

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

// A plain file with no other name whose bytes would go with it: under the
// program's own name it is ours when we own it; under another name only
// when it is a program of ours too (our own, runnable by us).
bool isForeignPlainFile(const struct stat& info, bool ownName)
{
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        return false;
    if (info.st_uid != ::geteuid())
        return true;
    return !ownName && !(info.st_mode & S_IXUSR);
}

bool holdsProgram(const QString& path, const struct stat& info, const QByteArray& program)
{
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid() || !(info.st_mode & S_IXUSR)
        || info.st_size != program.size())
        return false;
    QByteArray existing;
    return readOwnFile(path, program.size(), &existing) && existing == program;
}

} // namespace

QString writeOwnProgram(const QString& path, const QByteArray& program, QString* error)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    removeDeadPartFiles(absolute);
    int failure = 0;
    for (int number = 1; number <= kMaxNames; ++number) {
        const QString name = alternativeName(absolute, number);
        struct stat info;
        if (::lstat(QFile::encodeName(name).constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode) || isForeignPlainFile(info, number == 1))
                continue; // never ours to take
            if (holdsProgram(name, info, program))
                return name;
        } else if (errno != ENOENT) {
            failure = errno;
            break;
        }
        if (saveOwnFile(name, program, nullptr, OwnFileKind::Program))
            return name;
        failure = errno;
        // Taken meanwhile by a folder or a file of another user's.
        if (failure != EISDIR && failure != ENOTEMPTY && failure != EPERM)
            break;
    }
    if (error)
        *error = failure ? qt_error_string(failure) : QStringLiteral("no free name for the program");
    return QString();
}

} // namespace Platform
