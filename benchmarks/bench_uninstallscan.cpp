// Installed-software scan at scale: a prefix whose system.reg holds 1,000
// and 5,000 uninstall keys (as an installer writes them: name, version,
// publisher, date, size, icon, uninstall string), timed as the uninstall
// page waits for it (registry read from disk, filters, icon paths, the
// diagnostic list) against one plain parse of the same file.
// Targets: scan <= 1.5x parse; 5,000 keys <= 6x 1,000 keys. Run by hand:
//   build/benchmarks/bench_uninstallscan [repetitions, default 5]

#include "softthread.h"

#include "platform/winereg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray registryText(int keys)
{
    QByteArray text("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n");
    for (int i = 0; i < keys; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\App" + n + "] 1700000000\n"
                "#time=1da0e3c5b9c2e4a\n"
                "\"DisplayName\"=\"\\x5e94\\x7528 App " + n + "\"\n"
                "\"DisplayVersion\"=\"1." + n + "\"\n"
                "\"Publisher\"=\"Vendor " + n + "\"\n"
                "\"InstallDate\"=\"20240131\"\n"
                "\"EstimatedSize\"=dword:00001000\n"
                "\"DisplayIcon\"=\"\\\"C:\\\\Program Files\\\\App " + n + "\\\\app.exe\\\",0\"\n"
                "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\App " + n + "\\\\uninst.exe\\\" /S\"\n";
        if (i % 10 == 0)
            text += "\"SystemComponent\"=dword:00000001\n";
    }
    return text;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // A new file each time, so that the registry reader reads it afresh.
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("WINEPREFIX", QFile::encodeName(dir.path()));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(dir.path()));
    QDir(dir.path()).mkpath(QStringLiteral("cache"));
    QDir(dir.path()).mkpath(QStringLiteral("drive_c/Program Files/Common Files"));
    QDir(dir.path()).mkpath(QStringLiteral("dosdevices"));
    QFile::link(QStringLiteral("../drive_c"), dir.path() + QStringLiteral("/dosdevices/c:"));
    const QString system = dir.path() + QStringLiteral("/system.reg");

    QTextStream out(stdout);
    out << "keys    parse ms    scan ms    scan/parse\n";
    double scan1000 = 0;
    for (int keys : {1000, 5000}) {
        const QByteArray text = registryText(keys);
        QVector<double> parses;
        QVector<double> scans;
        int listed = 0;
        for (int r = 0; r < repetitions; ++r) {
            if (!writeFile(system, text))
                return 1;
            QElapsedTimer timer;
            timer.start();
            {
                QFile file(system);
                file.open(QIODevice::ReadOnly);
                const Platform::WineRegistryTree tree = Platform::WineRegistryTree::parse(file.readAll());
                if (tree.keyCount() < keys)
                    return 1;
            }
            parses << timer.nsecsElapsed() / 1e6;

            if (!writeFile(system, text))
                return 1;
            timer.restart();
            ZVThread::SoftThread thread;
            const QList<Software*> found = thread.scanInstalledSoftware();
            scans << timer.nsecsElapsed() / 1e6;
            listed = found.size();
            qDeleteAll(found);
        }
        const double parse = median(parses);
        const double scan = median(scans);
        out << QString::number(keys).leftJustified(8) << QString::number(parse, 'f', 1).leftJustified(12)
            << QString::number(scan, 'f', 1).leftJustified(11) << QString::number(scan / parse, 'f', 2) << "   (" << listed
            << " listed)\n";
        if (keys == 1000)
            scan1000 = scan;
        else
            out << "scan 5000/1000: " << QString::number(scan / scan1000, 'f', 2) << " (target <= 6)\n";
    }
    return 0;
}
