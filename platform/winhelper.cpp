#include "platform/winhelper.h"

#include "platform/processrunner.h"
#include "platform/registry.h"
#include "platform/regularfile.h"
#include "platform/userpaths.h"
#include "platform/wineserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cstddef>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

extern const unsigned char windowsHelperProgram[];
extern const std::size_t windowsHelperProgramSize;

QString windowsHelperPath()
{
    if (windowsHelperProgramSize == 0)
        return QString();
    const QString folder = userRuntimeDir();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QStringLiteral("/zvwinhelper.exe");
    const QByteArray program = QByteArray::fromRawData(reinterpret_cast<const char*>(windowsHelperProgram),
                                                       static_cast<int>(windowsHelperProgramSize));
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    QByteArray existing;
    if (readOwnFile(path, program.size(), &existing) && existing == program)
        return path;
    // Written beside and renamed into place: never half a program.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(program) != program.size())
        return QString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return file.commit() ? path : QString();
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

bool copyLiveRegistry(const QString& windowsRunner, ProcessRunner* runner)
{
    if (!isWineRunner(windowsRunner) || !wineServerRunning())
        return true;
    const QString helper = windowsHelperPath();
    const QString machine = liveRegistryCopyPath(true);
    const QString user = liveRegistryCopyPath(false);
    if (helper.isEmpty() || machine.isEmpty() || !QDir().mkpath(QFileInfo(machine).path()))
        return false;
    Command command{windowsRunner.trimmed(),
                    {helper, QStringLiteral("save"), windowsPathOfHostFile(machine), windowsPathOfHostFile(user)}};
    RunOptions options;
    options.timeoutMs = 60000;
    return runner->run(command, nullptr, options) == ProcessRunner::Exited && runner->exitCode() == 0;
}

} // namespace Platform
