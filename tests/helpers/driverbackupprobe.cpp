// The driver tool's worker backing up one driver, in a process of its own
// so that a test can kill it mid-backup. Arguments: backup root, driver
// description, INF name, hardware id. Ends with 0 when the backup succeeded,
// 1 when it failed.
#include "driverinfo.h"
#include "driverthread.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    DriverInfo info;
    info.setDriverDesc(QString::fromLocal8Bit(argv[2]));
    info.setInfPath(QString::fromLocal8Bit(argv[3]));
    info.setMatchingDeviceId(QString::fromLocal8Bit(argv[4]));
    DriverThread worker;
    worker.setBackupPath(QString::fromLocal8Bit(argv[1]));
    int status = 1;
    QObject::connect(&worker, &DriverThread::driverTaskfinlished, &app, [&](DriverInfo*, bool ok) {
        status = ok ? 0 : 1;
        app.quit();
    });
    worker.startBackup(&info);
    app.exec();
    worker.wait();
    return status;
}
