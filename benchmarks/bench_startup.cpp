// Start-up as a user sees it: the real zvnotify, started as a child process,
// from process start to the first page of the store drawn (with its rows when
// there is a cache), once with no catalogue cache and once with a generated
// cache of many entries. Runs alternate between the two so that drift of the
// machine hits both alike; medians are printed, with the ratio and the memory
// the cache adds against the cache file's size. Run by hand:
//   build/benchmarks/bench_startup [runs, default 5] [entries, default 50000]
// Offscreen unless QT_QPA_PLATFORM says otherwise.

#include "samplecatalogue.h"

#include "catalogue.h"
#include "support/procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

struct Run
{
    double ms = -1;   // start to the marker line
    qint64 rssKb = 0; // resident memory then
    qint64 peakKb = 0; // peak resident memory until then
};

// Starts the program in folder and waits for the store page's first draw
// (with rows when withRows).
Run startOnce(const QString& program, const QString& folder, bool withRows)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZV_CONFIG_FILE"), folder + QStringLiteral("/zvcore.ini"));
    env.insert(QStringLiteral("ZV_PROGRAM_DIR"), folder);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QByteArray marker = withRows ? QByteArrayLiteral("store page drawn with ") : QByteArrayLiteral("store page drawn with no rows");

    Run run;
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    QByteArray seen;
    while (timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(20);
        seen += process.readAllStandardError();
        int at = seen.indexOf(marker);
        // "with no rows" does not count when rows are awaited.
        while (at >= 0 && withRows && seen.mid(at + marker.size()).startsWith("no rows"))
            at = seen.indexOf(marker, at + 1);
        if (at >= 0) {
            run.ms = timer.nsecsElapsed() / 1e6;
            run.rssKb = processStatusKb("VmRSS", process.processId());
            run.peakKb = processStatusKb("VmHWM", process.processId());
            break;
        }
    }
    process.kill();
    process.waitForFinished(10000);
    if (run.ms < 0)
        QTextStream(stderr) << "no store page seen; the program said:\n" << seen << "\n";
    return run;
}

template <typename T>
T median(QVector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int entries = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 50000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // Two program folders, alike but for the cache; no server is set, so
    // the exchange fails at once and never draws anything of its own.
    const QString folders[2] = {dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("cached"))};
    for (const QString& folder : folders) {
        QDir().mkpath(folder + QStringLiteral("/runtime"));
        QFile::setPermissions(folder + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(folder + QStringLiteral("/zvcore.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[server]\nhost=\n") < 0)
            return 1;
    }
    const QString cachePath = folders[1] + QLatin1Char('/') + CatalogueCache::defaultPath();
    if (!SampleCatalogue::writeCache(cachePath, entries))
        return 1;
    const qint64 cacheBytes = QFileInfo(cachePath).size();

    QVector<double> ms[2];
    QVector<qint64> rss[2], peak[2];
    // One unmeasured start of each warms the file cache.
    for (int i = -1; i < runs; ++i) {
        for (int c = 0; c < 2; ++c) {
            const Run run = startOnce(QStringLiteral(ZVNOTIFY_PATH), folders[c], c == 1);
            if (run.ms < 0)
                return 1;
            if (i < 0)
                continue;
            ms[c].append(run.ms);
            rss[c].append(run.rssKb);
            peak[c].append(run.peakKb);
        }
    }

    QTextStream out(stdout);
    const double cacheMb = cacheBytes / 1048576.0;
    out << "zvnotify start to the store page drawn, median of " << runs << " runs; cache of " << entries
        << " entries, " << QString::number(cacheMb, 'f', 1) << " MB\n";
    out << "               start ms   RSS MB  peak RSS MB\n";
    const char* names[2] = {"no cache  ", "with cache"};
    for (int c = 0; c < 2; ++c) {
        out << names[c] << qSetFieldWidth(11) << QString::number(median(ms[c]), 'f', 1) << qSetFieldWidth(9)
            << QString::number(median(rss[c]) / 1024.0, 'f', 1) << qSetFieldWidth(13)
            << QString::number(median(peak[c]) / 1024.0, 'f', 1) << qSetFieldWidth(0) << "\n";
    }
    out << "start ratio (cache / none): " << QString::number(median(ms[1]) / median(ms[0]), 'f', 2) << "\n";
    out << "memory added / cache size: resident "
        << QString::number((median(rss[1]) - median(rss[0])) * 1024.0 / cacheBytes, 'f', 2) << ", peak "
        << QString::number((median(peak[1]) - median(peak[0])) * 1024.0 / cacheBytes, 'f', 2) << "\n";
    return 0;
}
