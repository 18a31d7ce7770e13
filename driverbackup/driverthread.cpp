#include "driverthread.h"

#include "zvcore/core/commonfunc.h"

#include <QMetaType>

DriverThread::DriverThread(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<DriverInfo*>("DriverInfo*");
    m_devconPath = ZVCore::CommonFunc::currentPath() + QStringLiteral("/devcon.exe");
}

DriverThread::~DriverThread()
{
    stop();
    wait();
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

void DriverThread::startBackup(DriverInfo*)
{
}

void DriverThread::startRevert(DriverInfo*, bool)
{
}

void DriverThread::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backupQueue.clear();
    m_revertQueue.clear();
    m_stopped = true;
}

QVariant DriverThread::readInfValue(const QString&, const QString&)
{
    return QVariant();
}

void DriverThread::run()
{
}

void DriverThread::extractDevcon()
{
}

void DriverThread::backupDrivers()
{
}

void DriverThread::revertDrivers()
{
}

bool DriverThread::backupDriver(DriverInfo*, const QString&)
{
    return false;
}
