#include "driverthread.h"

#include "backupstaging.h"
#include "devconprocess.h"
#include "driverfolder.h"
#include "infreader.h"
#include "platform/ownprogram.h"
#include "platform/regularfile.h"
#include "platform/userpaths.h"
#include "platform/wow64.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>

#include <cstring>
#include <memory>

namespace {

// Where the system keeps catalogs of installed INF files, by GUID.
const char catalogStoreFolder[] = "/catroot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}";
const char driverStoreFolder[] = "/DriverStore/FileRepository";
// devcon's exit code for a backup file it cannot find.
const int devconMissingFileCode = 2;

// Files are copied a piece at a time: memory stays flat whatever their size.
const qint64 copyPiece = 1 << 20;

enum class Copy {
    Done,
    Unreadable, // the source is no regular file, or cannot be opened
    Failed,     // it opened, but what arrived is not the whole of it
};

bool isZero(const char* data, qint64 size)
{
    return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, static_cast<size_t>(size - 1)) == 0;
}

// Copies source into target, which is created, or emptied when overwrite.
// Every byte the source held when it was opened must arrive: its size in
// the expected number of pieces, and nothing past it; a target that does
// not end up whole is removed. Runs of zeros are left as holes, so that a
// sparse file stays sparse.
Copy copyFile(const QString& source, const QString& target, bool overwrite)
{
    // Never waits on a FIFO or a device that a listing names.
    const Platform::RegularFile input(source);
    QFile in;
    if (!input.isValid() || !in.open(input.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return Copy::Unreadable;
    QFile out(target);
    if (!overwrite && (out.exists() || QFileInfo(target).isSymLink()))
        return Copy::Failed;
    if (!out.open(QIODevice::WriteOnly | (overwrite ? QIODevice::Truncate : QIODevice::NewOnly)))
        return Copy::Failed;

    const qint64 size = input.size();
    const qint64 expectedPieces = (size + copyPiece - 1) / copyPiece;
    std::unique_ptr<char[]> piece(new char[copyPiece]);
    qint64 copied = 0;
    qint64 pieces = 0;
    bool ok = true;
    while (ok && copied < size) {
        const qint64 wanted = qMin(copyPiece, size - copied);
        const qint64 got = in.read(piece.get(), wanted);
        if (got != wanted) {
            ok = false; // a read error, or the file shrank meanwhile
            break;
        }
        if (isZero(piece.get(), got))
            ok = out.seek(copied + got);
        else
            ok = out.seek(copied) && out.write(piece.get(), got) == got;
        copied += got;
        ++pieces;
    }
    // Nothing past the size it had: a file that grew meanwhile is not whole.
    char more;
    ok = ok && pieces == expectedPieces && copied == size && in.read(&more, 1) == 0
        && out.resize(size) && out.flush() && out.size() == size;
    out.close();
    if (!ok) {
        out.remove();
        return Copy::Failed;
    }
    return Copy::Done;
}

void addOnce(QStringList* names, const QString& name)
{
    if (!names->contains(name))
        names->append(name);
}

} // namespace

DriverThread::DriverThread(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<DriverInfo*>("DriverInfo*");
    // Absolute, so that the current folder never decides which program runs.
    m_devconPath = QFileInfo(ZVCore::CommonFunc::currentPath() + QStringLiteral("/devcon.exe")).absoluteFilePath();
    extractDevcon();
}

DriverThread::~DriverThread()
{
    stopAndWait();
}

QString DriverThread::backupPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backupPath;
}

void DriverThread::setBackupPath(QString path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backupPath = std::move(path);
}

void DriverThread::startBackup(DriverInfo* info)
{
    bool startNow = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_backupQueue.contains(info))
            m_backupQueue.append(info);
        m_taskType = BackupTask;
        startNow = !m_working;
        m_working = true;
    }
    if (startNow)
        restart();
}

void DriverThread::startRevert(DriverInfo* info, bool reboot)
{
    bool startNow = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The restore installs from the root of its request, whatever root
        // later requests give.
        if (!m_revertQueue.contains(info)) {
            m_revertQueue.append(info);
            m_revertRoots.insert(info, m_backupPath);
        }
        m_taskType = RevertTask;
        m_rebootFlag = reboot;
        startNow = !m_working;
        m_working = true;
    }
    if (startNow)
        restart();
}

void DriverThread::restart()
{
    // A worker that has decided to end may still be returning from run();
    // it does nothing more after that decision, so this wait is short.
    wait();
    start();
}

void DriverThread::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backupQueue.clear();
    m_revertQueue.clear();
    m_revertRoots.clear();
    m_stopped = true;
}

void DriverThread::stopAndWait(int graceMs)
{
    stop();
    if (wait(static_cast<unsigned long>(qMax(0, graceMs))))
        return;
    m_devcon.abandon();
    wait();
}

QVariant DriverThread::readInfValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    const QString value = infValue(file.readAll(), key);
    return value.isNull() ? QVariant() : QVariant(value);
}

void DriverThread::run()
{
    // Both queues are looked at again before the worker ends, and the
    // decision to end is taken under the mutex that the requests take, so
    // no request is left waiting for a later one.
    for (;;) {
        int task = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped || (m_backupQueue.isEmpty() && m_revertQueue.isEmpty())) {
                m_working = false;
                return;
            }
            if (m_taskType == RevertTask && !m_revertQueue.isEmpty())
                task = RevertTask;
            else if (!m_backupQueue.isEmpty())
                task = BackupTask;
            else
                task = RevertTask;
        }
        if (task == BackupTask)
            backupDrivers();
        else
            revertDrivers();
    }
}

void DriverThread::extractDevcon()
{
    const bool win64 = ZVCore::CommonFunc::isWow64();
    QFile resource(win64 ? QStringLiteral("://devcon_x64.exe") : QStringLiteral("://devcon_x86.exe"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray program = resource.readAll();
    // Only into a plain file of our own: whatever else stands under the
    // name (a link to a user's file, a FIFO) is replaced, never written
    // through or waited on; a folder there moves devcon to another name.
    QString error;
    QString written = Platform::writeOwnProgram(m_devconPath, program, &error);
    if (written.isEmpty()) {
        // An install the user cannot write: devcon goes to the private
        // runtime folder, one file per build.
        const QString runtime = Platform::userRuntimeDir();
        const QString fallback = runtime.isEmpty() ? QString()
            : runtime + (win64 ? QStringLiteral("/devcon_x64.exe") : QStringLiteral("/devcon_x86.exe"));
        QString fallbackError;
        if (!fallback.isEmpty())
            written = Platform::writeOwnProgram(fallback, program, &fallbackError);
        if (written.isEmpty()) {
            loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
                << "cannot write devcon to" << m_devconPath << ":" << error << "nor to" << fallback << ":"
                << fallbackError;
            // Never run what is not ours: the restores fail as without devcon.
            m_devconPath.clear();
            return;
        }
    }
    m_devconPath = written;
}

void DriverThread::backupDrivers()
{
    const bool wow64 = ZVCore::CommonFunc::isWow64();
    void* savedRedirection = nullptr;
    const bool redirectionOff = wow64 && Platform::disableWow64FsRedirection(&savedRedirection);

    bool hadWork = false;
    int successCount = 0;
    for (;;) {
        DriverInfo* info = nullptr;
        QString root;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped || m_backupQueue.isEmpty())
                break;
            info = m_backupQueue.first();
            root = m_backupPath;
        }
        hadWork = true;
        const bool ok = backupDriver(info, root);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_backupQueue.removeOne(info);
        }
        emit driverTaskfinlished(info, ok);
        if (ok)
            ++successCount;
    }

    if (redirectionOff)
        Platform::revertWow64FsRedirection(savedRedirection);
    if (hadWork)
        emit driverBackupTaskAllFinished(successCount);
}

bool DriverThread::backupDriver(DriverInfo* info, const QString& root)
{
    const QString infName = info->infPath();
    // The INF is stored under its own name inside the driver's folder.
    if (!isPlainFileName(infName))
        return false;
    // Wine names the folder "inf", Windows "INF": found without regard to case.
    const QString infSource = ZVCore::CommonFunc::pathBelow(ZVCore::CommonFunc::getWindowsFolder(), QStringLiteral("INF/") + infName);
    if (!QFileInfo(infSource).isFile())
        return false;

    // devcon could not name the backup: it would never restore.
    if (root.isEmpty() || !isWindowsPath(root) || !QDir().mkpath(root))
        return false;

    // Everything is copied into a staging folder beside the backup first;
    // the old backup is replaced only when the new one is complete.
    const BackupStaging staging(root);
    if (!staging.isValid())
        return false;
    const QDir stage(staging.path());
    QStringList written;

    const DevconRun listing = m_devcon.run(m_devconPath,
        {QStringLiteral("driverfiles"), info->matchingDeviceId()});
    if (!listing.endedNormally())
        return false;

    for (const QString& windowsPath : driverFilePaths(listing.output)) {
        const QString source = ZVCore::CommonFunc::hostPath(windowsPath);
        const QFileInfo sourceInfo(source);
        if (source.isEmpty() || !sourceInfo.isFile() || sourceInfo.fileName() == QLatin1String(backupMarkerName))
            continue;
        switch (copyFile(source, stage.filePath(sourceInfo.fileName()), true)) {
        case Copy::Done:
            addOnce(&written, sourceInfo.fileName());
            break;
        case Copy::Unreadable:
            break;
        case Copy::Failed:
            // A driver file cut short would be installed by a restore.
            return false;
        }
    }

    if (copyFile(infSource, stage.filePath(infName), false) != Copy::Done)
        return false;
    addOnce(&written, infName);

    // The catalog the system filed for this INF (oemN.inf has oemN.cat).
    const QString systemFolder = ZVCore::CommonFunc::getSystemFolder();
    const QString storedCatalog = QFileInfo(infName).completeBaseName() + QStringLiteral(".cat");
    const QString storedCatalogPath = ZVCore::CommonFunc::findFile(
        systemFolder + QLatin1String(catalogStoreFolder), storedCatalog);
    const QString storedName = QFileInfo(storedCatalogPath).fileName();
    if (!storedCatalogPath.isEmpty() && copyFile(storedCatalogPath, stage.filePath(storedName), false) == Copy::Done)
        addOnce(&written, storedName);

    // The catalog the INF names, from the driver store.
    const QString catalog = readInfValue(infSource, QStringLiteral("Version/CatalogFile")).toString();
    if (isPlainFileName(catalog) && catalog != QLatin1String(backupMarkerName)) {
        const QString catalogPath = ZVCore::CommonFunc::findFile(
            systemFolder + QLatin1String(driverStoreFolder), catalog);
        if (!catalogPath.isEmpty() && copyFile(catalogPath, stage.filePath(catalog), false) == Copy::Done)
            addOnce(&written, catalog);
    }

    return storeBackup(root, info, staging.path(), written);
}

void DriverThread::revertDrivers()
{
    QList<DriverInfo*> drivers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        drivers = m_revertQueue;
    }
    for (DriverInfo* info : drivers) {
        QString root;
        bool reboot = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                return;
            root = m_revertRoots.value(info);
            reboot = m_rebootFlag;
        }
        QStringList arguments;
        if (reboot)
            arguments << QStringLiteral("/r");
        arguments << QStringLiteral("update")
                  << restorableBackupFolder(root, info) + QLatin1Char('/') + info->infPath()
                  << info->matchingDeviceId();
        // A file that is not as the backup wrote it is never installed: the
        // restore fails as devcon does for a missing backup file.
        DevconRun run;
        if (isBackupWhole(findDriverBackup(root, info)))
            run = m_devcon.run(m_devconPath, arguments);
        else
            run.exitCode = devconMissingFileCode;
        const bool ok = run.exitCode == 0 || run.exitCode == 1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_revertQueue.removeOne(info);
            m_revertRoots.remove(info);
        }
        emit driverRevertTaskfinlished(info, ok, run.exitCode);
    }
}
