#include "driverthread.h"

#include "backupstaging.h"
#include "devconprocess.h"
#include "driverfolder.h"
#include "infreader.h"
#include "platform/wow64.h"
#include "zvcore/core/commonfunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSaveFile>

namespace {

// Where the system keeps catalogs of installed INF files, by GUID.
const char catalogStoreFolder[] = "/catroot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}";
const char driverStoreFolder[] = "/DriverStore/FileRepository";

// Reads source whole and writes it to target, which must not exist yet.
bool copyNew(const QString& source, const QString& target)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (out.exists() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray content = in.readAll();
    if (out.write(content) != content.size() || !out.flush()) {
        out.close();
        out.remove();
        return false;
    }
    return true;
}

// Reads source whole and writes it over target.
bool copyOver(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray content = in.readAll();
    return out.write(content) == content.size() && out.flush();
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
    QFile resource(ZVCore::CommonFunc::isWow64() ? QStringLiteral("://devcon_x64.exe")
                                                 : QStringLiteral("://devcon_x86.exe"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray program = resource.readAll();

    QFile existing(m_devconPath);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == program)
        return;
    existing.close();

    // Written beside and renamed into place, so that a partial write never
    // stands under the final name.
    QSaveFile file(m_devconPath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(program);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther);
    file.commit();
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
        if (copyOver(source, stage.filePath(sourceInfo.fileName())))
            addOnce(&written, sourceInfo.fileName());
    }

    if (!copyNew(infSource, stage.filePath(infName)))
        return false;
    addOnce(&written, infName);

    // The catalog the system filed for this INF (oemN.inf has oemN.cat).
    const QString systemFolder = ZVCore::CommonFunc::getSystemFolder();
    const QString storedCatalog = QFileInfo(infName).completeBaseName() + QStringLiteral(".cat");
    const QString storedCatalogPath = ZVCore::CommonFunc::findFile(
        systemFolder + QLatin1String(catalogStoreFolder), storedCatalog);
    const QString storedName = QFileInfo(storedCatalogPath).fileName();
    if (!storedCatalogPath.isEmpty() && copyNew(storedCatalogPath, stage.filePath(storedName)))
        addOnce(&written, storedName);

    // The catalog the INF names, from the driver store.
    const QString catalog = readInfValue(infSource, QStringLiteral("Version/CatalogFile")).toString();
    if (isPlainFileName(catalog) && catalog != QLatin1String(backupMarkerName)) {
        const QString catalogPath = ZVCore::CommonFunc::findFile(
            systemFolder + QLatin1String(driverStoreFolder), catalog);
        if (!catalogPath.isEmpty() && copyNew(catalogPath, stage.filePath(catalog)))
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
        const DevconRun run = m_devcon.run(m_devconPath, arguments);
        const bool ok = run.exitCode == 0 || run.exitCode == 1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_revertQueue.removeOne(info);
            m_revertRoots.remove(info);
        }
        emit driverRevertTaskfinlished(info, ok, run.exitCode);
    }
}
