#pragma once

#include "devconprocess.h"
#include "driverinfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <QVariant>

#include <mutex>

// The one worker of the driver backup tool: backs drivers up into folders of
// their own under the backup root and restores them with devcon. Requests
// come from the GUI thread; results go back through the three signals,
// which reach the GUI thread queued (DriverInfo* is registered for that by
// the constructor).
class DriverThread : public QThread
{
    Q_OBJECT
    Q_PROPERTY(QString backupPath READ backupPath WRITE setBackupPath)

public:
    explicit DriverThread(QObject* parent = nullptr);
    ~DriverThread() override;

    QString backupPath() const;
    void setBackupPath(QString path);

    // Queue a driver (once) and start the worker unless it is running.
    void startBackup(DriverInfo* info);
    void startRevert(DriverInfo* info, bool reboot);

    // Drops everything still queued; the driver in progress is finished.
    // The caller then waits for the thread.
    void stop();

    // stop(), then waits up to graceMs for the driver in progress. Past
    // that, stops waiting for devcon, which runs on by itself (a driver
    // install is never cut off), and waits for the thread, which then ends
    // at once.
    void stopAndWait(int graceMs = quitGraceMs);

    // How long quitting waits for the driver in progress.
    static const int quitGraceMs = 3000;

    // Where devcon lives: devcon.exe in the program's folder, or the free
    // name beside it when a folder holds that one; in the private runtime
    // folder when the program's folder cannot hold a devcon of ours; empty
    // when it could not be written.
    QString devconPath() const { return m_devconPath; }

    // The value of key ("Section/Entry") in an INF file, section and entry
    // names matched without regard to case; null when absent.
    static QVariant readInfValue(const QString& path, const QString& key);

signals:
    void driverTaskfinlished(DriverInfo* info, bool success);
    void driverRevertTaskfinlished(DriverInfo* info, bool success, int exitCode);
    void driverBackupTaskAllFinished(int successCount);

protected:
    void run() override;

private:
    enum TaskType { BackupTask = 0, RevertTask = 1 };

    void restart();
    void extractDevcon();
    void backupDrivers();
    void revertDrivers();
    bool backupDriver(DriverInfo* info, const QString& root);

    mutable std::mutex m_mutex;
    QString m_backupPath;
    int m_taskType = BackupTask;
    bool m_rebootFlag = false;
    QString m_devconPath;
    QList<DriverInfo*> m_backupQueue;
    QList<DriverInfo*> m_revertQueue;
    // The backup root of each queued restore, as it was when it was asked for.
    QHash<DriverInfo*, QString> m_revertRoots;
    bool m_stopped = false;
    DevconProcess m_devcon;
    // True from the request that starts the worker until run() decides,
    // under m_mutex, that both queues are empty.
    bool m_working = false;
};
