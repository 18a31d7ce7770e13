// Start-up as a user sees it, against a floor: each round starts, in turns,
//   - floor: a bare Qt 5 program with a window of the same size and a 30-row
//     list (startup_floor), until its list is drawn;
//   - empty: the real zvnotify with no catalogue cache and no server set,
//     until the store page is drawn;
//   - tls: the same with the default server settings (TLS against the
//     system's CAs) and the server down, as a user meets it;
//   - page, 50k, 150k, 200k: zvnotify with a generated cache of 30 (one page
//     of rows, next to no catalogue), 50,000, 150,000 or 200,000 entries, until
//     the store page is drawn with its rows, and then until the whole
//     catalogue is filled.
// Each start is timed from the fork to the line the program logs then, and
// its resident memory is read at that moment. Rounds alternate so that the
// machine's drift (other builds) hits every kind alike; medians are printed
// with the ratios and the memory a cache adds (resident at the moment, less
// the page start's, divided by what its cache file has more). Run by hand:
//   build/benchmarks/bench_startup [rounds, default 7] [program, default zvnotify] [another to compare]
// BENCH_STARTUP_DIR=<folder> keeps the program folders there.
// On a virtual X display of its own (Xvfb) unless QT_QPA_PLATFORM is set;
// offscreen when there is no Xvfb. The floor gets the same OpenGL setting
// as zvnotify gives itself (QT_XCB_GL_INTEGRATION=none unless set).

#include "samplecatalogue.h"

#include "catalogue.h"
#include "support/procstatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <random>
#include <cstdio>

namespace {

struct Run
{
    double ms = -1;        // fork to the first marker
    qint64 rssKb = 0;      // resident memory then
    double filledMs = -1;  // fork to the second marker (caches only)
    qint64 filledRssKb = 0;
};

struct Kind
{
    QString name;
    QString program;
    QString folder;     // working folder (zvnotify's program folder too)
    QByteArray drawn;   // first marker
    QByteArray filled;  // second marker; empty for none
    int entries = 0;
    qint64 cacheBytes = 0;
    QVector<Run> runs;
    QByteArray settings = QByteArrayLiteral("[server]\nhost=\n");
};

QProcessEnvironment g_env;

// Index of marker in seen from 'from', skipping "store page drawn with no
// rows" when rows are awaited.
int find(const QByteArray& seen, const QByteArray& marker, bool rowsAwaited)
{
    int at = seen.indexOf(marker);
    while (at >= 0 && rowsAwaited && seen.mid(at + marker.size()).startsWith("no rows"))
        at = seen.indexOf(marker, at + 1);
    return at;
}

Run startOnce(const Kind& kind)
{
    QProcess process;
    QProcessEnvironment env = g_env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), kind.folder + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("ZV_CONFIG_FILE"), kind.folder + QStringLiteral("/zvcore.ini"));
    env.insert(QStringLiteral("ZV_PROGRAM_DIR"), kind.folder);
    // The floor does what zvnotify does for itself, so that it is not slowed
    // by a GL stack the program under test does not load.
    if (kind.name == QLatin1String("floor") && !env.contains(QStringLiteral("QT_XCB_GL_INTEGRATION")))
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(kind.folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const bool rows = kind.entries > 0;

    // The program logs its markers into its log, and an older build on its
    // standard error too: both are read, the log from where it ends now.
    QFile log(kind.folder + QStringLiteral("/log/zvsoftmanager.log"));
    qint64 logAt = QFileInfo(log).size();
    Run run;
    QElapsedTimer timer;
    timer.start();
    process.start(kind.program, QStringList());
    QByteArray seen;
    // Programs without the second marker (an older build) are read 2 s on.
    qint64 drawnAt = -1;
    while (timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(2);
        seen += process.readAllStandardError();
        if (log.isOpen() || log.open(QIODevice::ReadOnly)) {
            log.seek(logAt);
            const QByteArray more = log.readAll();
            // Whole lines only: a marker is never read half written.
            const int end = more.lastIndexOf('\n') + 1;
            seen += more.left(end);
            logAt += end;
        }
        if (run.ms < 0 && find(seen, kind.drawn, rows) >= 0) {
            run.ms = timer.nsecsElapsed() / 1e6;
            run.rssKb = processStatusKb("VmRSS", process.processId());
            drawnAt = timer.elapsed();
            if (kind.filled.isEmpty())
                break;
        }
        if (run.ms >= 0 && (seen.contains(kind.filled) || timer.elapsed() - drawnAt > 2000)) {
            run.filledMs = seen.contains(kind.filled) ? timer.nsecsElapsed() / 1e6 : -1;
            run.filledRssKb = processStatusKb("VmRSS", process.processId());
            break;
        }
    }
    process.kill();
    process.waitForFinished(10000);
    if (run.ms < 0)
        QTextStream(stderr) << kind.name << ": nothing drawn; the program said:\n" << seen << "\n";
    return run;
}

template <typename T>
T median(QVector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString fixed(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A display of our own: Xvfb on the first free number, told back through
// -displayfd. Null when there is none.
QProcess* startXvfb()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return nullptr;
    auto* server = new QProcess;
    server->setProcessChannelMode(QProcess::SeparateChannels);
    // Descriptor 1 is the server's standard output, which we read.
    server->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    while (!number.contains('\n') && timer.elapsed() < 10000 && server->state() != QProcess::NotRunning) {
        server->waitForReadyRead(100);
        number += server->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        delete server;
        return nullptr;
    }
    g_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    return server;
}

bool prepareFolder(const QString& folder, const QByteArray& settings)
{
    QDir().mkpath(folder + QStringLiteral("/runtime"));
    QFile::setPermissions(folder + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(folder + QStringLiteral("/zvcore.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write(settings) >= 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    // Started from the kinds' own folders: by its full path.
    const QString program = QFileInfo(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ZVNOTIFY_PATH))
                                .absoluteFilePath();
    // BENCH_STARTUP_DIR keeps the program folders (and their caches) there,
    // for profiling a start by hand.
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("BENCH_STARTUP_DIR");
    const QDir dir(kept.isEmpty() ? temporary.path() : kept);
    if (kept.isEmpty() ? !temporary.isValid() : !QDir().mkpath(kept))
        return 1;

    g_env = QProcessEnvironment::systemEnvironment();
    QScopedPointer<QProcess> xvfb;
    QString display = QStringLiteral("QT_QPA_PLATFORM=") + g_env.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!g_env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        xvfb.reset(startXvfb());
        g_env.insert(QStringLiteral("QT_QPA_PLATFORM"), xvfb ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        display = xvfb ? QStringLiteral("Xvfb ") + g_env.value(QStringLiteral("DISPLAY")) : QStringLiteral("offscreen");
    }

    // The program, and the one it is compared with, in the same rounds.
    QStringList programs{program};
    if (argc > 3)
        programs << QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    QVector<Kind> kinds;
    kinds.append({QStringLiteral("floor"), QStringLiteral(FLOOR_PATH), dir.filePath(QStringLiteral("floor")),
                  QByteArrayLiteral("floor drawn"), QByteArray(), 0, 0, {}});
    // "tls": the empty start with the default server settings (TLS, the
    // system's CAs) while the server is down, as a user meets it; a port
    // that was free a moment ago stands for the server.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost))
            closedPort = probe.serverPort();
    }
    for (const QString& p : qAsConst(programs)) {
        // Each program in folders of its own: what one leaves there (its
        // log, its lists, a cache written in its own way) is not the other's.
        const QString suffix = p == programs.first() ? QString() : QStringLiteral("-2");
        // No server is set: the exchange fails at once and draws nothing of its own.
        kinds.append({QStringLiteral("empty"), p, dir.filePath(QStringLiteral("empty") + suffix),
                      QByteArrayLiteral("store page drawn with no rows"), QByteArray(), 0, 0, {}});
        Kind tls{QStringLiteral("tls"), p, dir.filePath(QStringLiteral("tls") + suffix),
                 QByteArrayLiteral("store page drawn with no rows"), QByteArray(), 0, 0, {}};
        tls.settings = QByteArrayLiteral("[server]\nport=") + QByteArray::number(closedPort) + '\n';
        kinds.append(tls);
        // "page": one page of entries, the rows drawn with next to no
        // catalogue behind them.
        for (int entries : {30, 50000, 150000, 200000}) {
            kinds.append({entries < 1000 ? QStringLiteral("page") : QStringLiteral("%1k").arg(entries / 1000), p,
                          dir.filePath(QStringLiteral("cache%1").arg(entries) + suffix),
                          QByteArrayLiteral("store page drawn with "), QByteArrayLiteral("catalogue filled with "),
                          entries, 0, {}});
        }
    }
    for (Kind& kind : kinds) {
        if (!prepareFolder(kind.folder, kind.settings))
            return 1;
        if (kind.entries && !QFile::exists(kind.folder + QLatin1Char('/') + CatalogueCache::defaultPath())) {
            const QString cachePath = kind.folder + QLatin1Char('/') + CatalogueCache::defaultPath();
            if (!SampleCatalogue::writeCache(cachePath, kind.entries))
                return 1;
        }
        if (kind.entries)
            kind.cacheBytes = QFileInfo(kind.folder + QLatin1Char('/') + CatalogueCache::defaultPath()).size();
    }

    QTextStream out(stdout);
    out << "load average before: " << loadAverage() << "; display: " << display << "\n";
    out.flush();
    // One unmeasured round warms the file cache.
    // A start right after the floor's measured 10% slower every time (the
    // display still busy with the last window): each round takes the kinds
    // in an order of its own, and each start waits a moment after the last.
    std::mt19937 shuffler(20261215);
    QVector<int> order;
    for (int i = 0; i < kinds.size(); ++i)
        order.append(i);
    for (int round = -1; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (int i : qAsConst(order)) {
            Kind& kind = kinds[i];
            QThread::msleep(150);
            const Run run = startOnce(kind);
            if (run.ms < 0)
                return 1;
            if (round >= 0)
                kind.runs.append(run);
        }
    }

    auto medianOf = [](const Kind& kind, auto field) {
        QVector<decltype(field(Run()))> values;
        for (const Run& run : kind.runs)
            values.append(field(run));
        return median(values);
    };
    const Kind& floor = kinds.at(0);
    const double floorMs = medianOf(floor, [](const Run& r) { return r.ms; });
    out << "start to first draw, medians of " << rounds << " rounds in turns; floor " << fixed(floorMs) << " ms, "
        << fixed(medianOf(floor, [](const Run& r) { return r.rssKb; }) / 1024.0) << " MB\n";
    for (const QString& p : qAsConst(programs)) {
        QVector<const Kind*> own;
        for (const Kind& kind : kinds) {
            if (kind.program == p)
                own.append(&kind);
        }
        const Kind& empty = *own.at(0);
        const double emptyMs = medianOf(empty, [](const Run& r) { return r.ms; });
        const qint64 emptyRss = medianOf(empty, [](const Run& r) { return r.rssKb; });
        out << "\n" << (programs.size() > 1 ? p : QFileInfo(p).fileName()) << "\n";
        out << "kind    cache MB   drawn ms  RSS MB   filled ms  RSS MB\n";
        for (const Kind* kind : qAsConst(own)) {
            out << qSetFieldWidth(6) << left << kind->name << right << qSetFieldWidth(9)
                << (kind->cacheBytes ? fixed(kind->cacheBytes / 1048576.0) : QStringLiteral("-")) << qSetFieldWidth(11)
                << fixed(medianOf(*kind, [](const Run& r) { return r.ms; })) << qSetFieldWidth(8)
                << fixed(medianOf(*kind, [](const Run& r) { return r.rssKb; }) / 1024.0);
            if (kind->entries) {
                const double filledMs = medianOf(*kind, [](const Run& r) { return r.filledMs; });
                out << qSetFieldWidth(12) << (filledMs < 0 ? QStringLiteral("(2 s on)") : fixed(filledMs))
                    << qSetFieldWidth(8) << fixed(medianOf(*kind, [](const Run& r) { return r.filledRssKb; }) / 1024.0);
            }
            out << qSetFieldWidth(0) << "\n";
        }
        out << "empty / floor: " << fixed(emptyMs / floorMs, 2) << "\n";
        for (const Kind* kind : qAsConst(own)) {
            if (kind->name == QLatin1String("tls"))
                out << "tls / empty: " << fixed(medianOf(*kind, [](const Run& r) { return r.ms; }) / emptyMs, 2) << "\n";
        }
        const Kind* page = nullptr;
        for (const Kind* kind : qAsConst(own)) {
            if (kind->name == QLatin1String("page"))
                page = kind;
        }
        const double pageMs = page ? medianOf(*page, [](const Run& r) { return r.ms; }) : -1;
        // What a catalogue adds is measured from the start with one page of
        // entries, which draws the same 30 rows: the empty start builds no
        // rows at all, and their widgets are no part of the catalogue.
        const qint64 baseRss = page ? medianOf(*page, [](const Run& r) { return r.rssKb; }) : emptyRss;
        const qint64 baseFilledRss = page ? medianOf(*page, [](const Run& r) { return r.filledRssKb; }) : emptyRss;
        const qint64 baseBytes = page ? page->cacheBytes : 0;
        for (const Kind* kind : qAsConst(own)) {
            if (!kind->entries)
                continue;
            const double ms = medianOf(*kind, [](const Run& r) { return r.ms; });
            if (kind == page) {
                out << "page / empty: " << fixed(ms / emptyMs, 2) << "\n";
                continue;
            }
            const qint64 rss = medianOf(*kind, [](const Run& r) { return r.rssKb; });
            const qint64 filledRss = medianOf(*kind, [](const Run& r) { return r.filledRssKb; });
            const double bytes = kind->cacheBytes - baseBytes;
            out << kind->name << " / empty: " << fixed(ms / emptyMs, 2) << "; memory added / cache size"
                << (page ? " (from page)" : "") << ": first draw " << fixed((rss - baseRss) * 1024.0 / bytes, 2)
                << ", filled " << fixed((filledRss - baseFilledRss) * 1024.0 / bytes, 2);
            if (pageMs > 0)
                out << "; " << kind->name << " / page: " << fixed(ms / pageMs, 2);
            out << "\n";
        }
    }
    out << "load average after: " << loadAverage() << "\n";
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    return 0;
}
