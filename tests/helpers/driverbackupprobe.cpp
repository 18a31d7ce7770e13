// The driver tool's worker backing up one driver, in a process of its own
// so that a test can kill it mid-backup. Arguments: backup root, driver
// description, INF name, hardware id. Ends with 0 when the backup succeeded,
// 1 when it failed.
//
// With ZV_PROBE_READONLY naming a folder, the probe first makes it read-only
// in a mount namespace of its own (exit 3 when it cannot here). With
// ZV_PROBE_RESTORE set, it restores the driver after the backup and prints
// "devcon <path>" and "restore <exit code>".
//
// With ZV_PROBE_STOP_AT set to a step of putting the backup in place
// ("marker", "place", "placed"), the probe prints "at <step>" there and
// waits to be killed (it ends by itself when its standard input does).
#include "driverfolder.h"
#include "driverinfo.h"
#include "driverthread.h"
#include "platform/testing/privatetmpfs.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const QByteArray readOnly = qgetenv("ZV_PROBE_READONLY");
    if (!readOnly.isEmpty()) {
        QString why;
        if (!Platform::mountPrivateReadOnly(QFile::decodeName(readOnly), &why)) {
            std::fprintf(stderr, "driverbackupprobe: %s\n", why.toLocal8Bit().constData());
            return 3;
        }
    }
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const QByteArray stopAt = qgetenv("ZV_PROBE_STOP_AT");
    if (!stopAt.isEmpty()) {
        setStoreBackupHookForTest([stopAt](StoreStep step) {
            const char* name = step == StoreStep::WriteMarker ? "marker" : step == StoreStep::PutInPlace ? "place" : "placed";
            if (stopAt == name) {
                std::printf("at %s\n", name);
                std::fflush(stdout);
                // Never outlives a test that died before its kill.
                Platform::waitForStandardInputEnd();
                std::_Exit(4);
            }
            return true;
        });
    }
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
    if (qEnvironmentVariableIsSet("ZV_PROBE_RESTORE")) {
        int code = -100;
        QObject::connect(&worker, &DriverThread::driverRevertTaskfinlished, &app, [&](DriverInfo*, bool, int exitCode) {
            code = exitCode;
            app.quit();
        });
        worker.startRevert(&info, false);
        app.exec();
        worker.wait();
        std::printf("devcon %s\nrestore %d\n", worker.devconPath().toLocal8Bit().constData(), code);
        std::fflush(stdout);
    }
    return status;
}
