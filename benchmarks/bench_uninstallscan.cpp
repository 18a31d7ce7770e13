// Installed-software scan at scale: a prefix whose system.reg holds 1,000,
// 5,000 and 20,000 uninstall keys (as an installer writes them: name, version,
// publisher, date, size, icon, uninstall string), timed as the uninstall
// page waits for it (registry read from disk, filters, icon paths, the
// diagnostic list) against one plain parse of the same file; then again
// with every key's icon file there (a real Windows program, whose version
// the scan reads).
// Targets: scan <= 1.5x parse (the median of each round's ratio); N keys
// <= 1.2 N/1000 times 1,000 keys. Run by hand:
//   build/benchmarks/bench_uninstallscan [repetitions, default 7]

#include "sampleregistry.h"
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

using SampleRegistry::registryText;
using SampleRegistry::writeFile;

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? qMax(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    SampleRegistry::preparePrefix(dir.path());
    const QString system = dir.path() + QStringLiteral("/system.reg");

    QTextStream out(stdout);
    out << "medians of " << repetitions << " rounds, parse and scan in turns\n";
    const QString program = QStringLiteral(ZV_SAMPLE_EXE);
    for (const bool iconFiles : {false, true}) {
        if (iconFiles) {
            // Every key's "C:\Program Files\App N\app.exe": links to one program.
            if (program.isEmpty() || !QFile::exists(program)) {
                out << "no sample Windows program (MinGW-w64 missing): no round with icon files\n";
                break;
            }
            for (int i = 0; i < 20000; ++i) {
                const QString folder = dir.path() + QStringLiteral("/drive_c/Program Files/App ") + QString::number(i);
                if (!QDir().mkpath(folder) || !QFile::link(program, folder + QStringLiteral("/app.exe")))
                    return 1;
            }
            out << "with every icon file there (its version read)\n";
        }
        out << "keys    parse ms    scan ms    scan/parse" << (iconFiles ? "\n" : " (target <= 1.5)\n");
        double scan1000 = 0;
        for (int keys : {1000, 5000, 20000}) {
            const QByteArray text = registryText(keys);
            QVector<double> parses;
            QVector<double> scans;
            QVector<double> ratios;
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
                const double parse = timer.nsecsElapsed() / 1e6;

                if (!writeFile(system, text))
                    return 1;
                timer.restart();
                ZVThread::SoftThread thread;
                const QList<Software*> found = thread.scanInstalledSoftware();
                const double scan = timer.nsecsElapsed() / 1e6;
                listed = found.size();
                // With the icon files, every version is the program's.
                for (const Software* software : found) {
                    if (iconFiles && software->version() != QLatin1String("1.2.3.4"))
                        return 1;
                }
                qDeleteAll(found);
                parses << parse;
                scans << scan;
                ratios << scan / parse;
            }
            const double scan = median(scans);
            out << QString::number(keys).leftJustified(8) << QString::number(median(parses), 'f', 1).leftJustified(12)
                << QString::number(scan, 'f', 1).leftJustified(11) << QString::number(median(ratios), 'f', 2) << "   (" << listed
                << " listed)\n";
            out.flush();
            if (keys == 1000)
                scan1000 = scan;
            else
                out << "  scan " << keys << "/1000: " << QString::number(scan / scan1000, 'f', 2) << " (target <= "
                    << keys / 1000 * 1.2 << ")\n";
        }
    }
    return 0;
}
