#include "platform/winhelper.h"

#include "platform/ownfile.h"
#include "platform/ownprogram.h"
#include "platform/processrunner.h"
#include "platform/registry.h"
#include "platform/regularfile.h"
#include "platform/userpaths.h"
#include "platform/wineserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstddef>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

extern const unsigned char windowsHelperProgram[];
extern const std::size_t windowsHelperProgramSize;
extern const unsigned char windowsHelperProgram32[];
extern const std::size_t windowsHelperProgram32Size;

namespace {

// The folder of each prefix's copy, named by liveRegistryCopyPath.
const char kRegistryCopyFolder[] = "wine-registry-";

// Another prefix's copy untouched for this long is not read again: Wine
// writes its own files within a minute of a change, and a copy is read only
// while it is newer than them.
const qint64 kStaleCopySeconds = 24 * 3600;
// The helper's wait is a minute: a part file older than this lost its writer.
const qint64 kStalePartSeconds = 10 * 60;

bool isRegistryCopyFile(const QString& name)
{
    return name == QLatin1String("system.reg") || name == QLatin1String("user.reg")
        || ((name.startsWith(QLatin1String("system.reg.")) || name.startsWith(QLatin1String("user.reg.")))
            && name.endsWith(QLatin1String(".part")));
}

// Removes, in the private runtime folder, what the registry copies left
// behind: the part files of helpers that died, and the whole copy of a prefix
// no longer used. Only our own files by their names; anything else there
// stays, and with it the folder.
void removeStaleRegistryCopies(const QString& runtime, const QString& current)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList folders = QDir(runtime).entryInfoList(QStringList{QLatin1String(kRegistryCopyFolder) + QLatin1Char('*')},
                                                              QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        if (folder.isSymLink() || !folder.isDir() || folder.ownerId() != ::geteuid())
            continue;
        const bool isCurrent = folder.absoluteFilePath() == current;
        const QFileInfoList files = QDir(folder.absoluteFilePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        // By its files: the folder's own time changes with every rename in it.
        QDateTime newest = files.isEmpty() ? folder.lastModified().toUTC() : QDateTime();
        for (const QFileInfo& file : files)
            newest = qMax(newest, file.lastModified().toUTC());
        const bool stale = !isCurrent && newest.secsTo(now) > kStaleCopySeconds;
        for (const QFileInfo& file : files) {
            if (!isRegistryCopyFile(file.fileName()))
                continue;
            const bool part = file.fileName().endsWith(QLatin1String(".part"));
            if (stale || (part && file.lastModified().toUTC().secsTo(now) > kStalePartSeconds))
                removeOwnFile(file.absoluteFilePath());
        }
        if (stale)
            QDir(runtime).rmdir(folder.fileName()); // only when emptied
    }
}

} // namespace

QString windowsHelperPath()
{
    // Wine loads only a program of the prefix's own architecture: a 32-bit
    // prefix has no 64-bit side.
    const bool win64 = registryIsWin64();
    const unsigned char* data = win64 ? windowsHelperProgram : windowsHelperProgram32;
    const std::size_t size = win64 ? windowsHelperProgramSize : windowsHelperProgram32Size;
    if (size == 0)
        return QString();
    const QString folder = userRuntimeDir();
    if (folder.isEmpty())
        return QString();
    removeStaleRegistryCopies(folder, QFileInfo(liveRegistryCopyPath(true)).absolutePath());
    const QByteArray program = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    return writeOwnProgram(folder + (win64 ? QStringLiteral("/zvwinhelper.exe") : QStringLiteral("/zvwinhelper32.exe")),
                           program);
}

QString windowsPathOfHostFile(const QString& path)
{
    QString windows = QFileInfo(path).absoluteFilePath();
    windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + windows;
}

QString liveRegistryCopyPath(bool machine)
{
    // Asked on every registry read: the folder of the last prefix is kept.
    static std::mutex mutex;
    static QString lastPrefix;
    static QString lastFolder;
    const QString prefix = winePrefix();
    QString folder;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (prefix == lastPrefix && !lastFolder.isEmpty())
            folder = lastFolder;
    }
    if (folder.isEmpty()) {
        const QString runtime = userRuntimeDir();
        if (runtime.isEmpty())
            return QString();
        const QByteArray key = QFile::encodeName(QDir::cleanPath(QFileInfo(prefix).absoluteFilePath()));
        folder = runtime + QStringLiteral("/wine-registry-")
            + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
        std::lock_guard<std::mutex> lock(mutex);
        lastPrefix = prefix;
        lastFolder = folder;
    }
    return folder + (machine ? QStringLiteral("/system.reg") : QStringLiteral("/user.reg"));
}

QString makeLiveRegistryCopyFolder()
{
    const QString machine = liveRegistryCopyPath(true);
    if (machine.isEmpty())
        return QString();
    const QString folder = QFileInfo(machine).path();
    return makeOwnFolder(folder, OwnFolderAccess::Private) ? folder : QString();
}

bool copyLiveRegistry(const QString& windowsRunner, ProcessRunner* runner)
{
    if (!isWineRunner(windowsRunner) || !wineServerRunning())
        return true;
    const QString helper = windowsHelperPath();
    const QString machine = liveRegistryCopyPath(true);
    const QString user = liveRegistryCopyPath(false);
    if (helper.isEmpty() || makeLiveRegistryCopyFolder().isEmpty())
        return false;
    Command command{windowsRunner.trimmed(),
                    {helper, QStringLiteral("save"), windowsPathOfHostFile(machine), windowsPathOfHostFile(user)}};
    RunOptions options;
    options.timeoutMs = 60000;
    return runner->run(command, nullptr, options) == ProcessRunner::Exited && runner->exitCode() == 0;
}

} // namespace Platform
