// Runs one package download into a disk that really fills up: a tiny tmpfs
// on <program folder>/Download, in a mount namespace of its own, so that
// nothing is mounted in the machine's own namespace and the downloader sees
// the tmpfs, free space included, as a real full disk.
//
//   diskfullprobe <program folder> <tmpfs options> <id> <url>
//
// The options limit the tmpfs: "size=65536", "nr_inodes=2".
//
// Prints one line, "failed <id> <resumable 0|1> <reason>", "finished <id>
// <file>" or "timeout", then keeps the tmpfs until its standard input ends, so that
// the test can look at what is left through /proc/<pid>/root. Exits 2 when
// no private mount namespace with a tmpfs can be had here (neither as root
// nor in a user namespace of its own), 1 on any other failure.
#include "httpget.h"
#include "platform/testing/privatetmpfs.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: diskfullprobe <program folder> <tmpfs options> <id> <url>\n");
        return 1;
    }
    QString why;
    if (!Platform::mountPrivateTmpfs(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/Download"),
                                     QString::fromLocal8Bit(argv[2]), &why)) {
        std::fprintf(stderr, "diskfullprobe: %s\n", why.toLocal8Bit().constData());
        return why.startsWith(QLatin1String("no folder")) ? 1 : 2;
    }

    QCoreApplication app(argc, argv);
    HttpGet::setProgramDirForTest(QString::fromLocal8Bit(argv[1]));
    QByteArray result = "timeout";
    {
        HttpGet get;
        QObject::connect(&get, &HttpGet::finished, &app, [&](int id, const QString& file) {
            result = "finished " + QByteArray::number(id) + ' ' + file.toUtf8();
            app.quit();
        });
        QObject::connect(&get, &HttpGet::failed, &app, [&](int id, const QString& reason, bool resumable) {
            result = "failed " + QByteArray::number(id) + (resumable ? " 1 " : " 0 ") + reason.toUtf8();
            app.quit();
        });
        QTimer::singleShot(20000, &app, &QCoreApplication::quit);
        get.download(std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
        if (result == "timeout")
            app.exec();
    }
    std::printf("%s\n", result.constData());
    std::fflush(stdout);
    Platform::waitForStandardInputEnd();
    return 0;
}
