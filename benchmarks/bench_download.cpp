// Downloads one large file from a loopback HTTP server with HttpGet and with
// curl, prints both throughputs and their ratio, then resumes a download
// from a kept half and shows how many body bytes the server sent for it,
// then cuts one download at 100 random points (half closes, half resets),
// continuing after each, and shows the bytes fetched against the file's size.
//
// bench_download [size in MiB, default 1024] [rounds, default 2]

#include "httpfixture.h"

#include "httpget.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using ZvTest::HttpFixture;

namespace {

const qint64 kBlock = 4 * 1024 * 1024;

QByteArray block(quint32 seed)
{
    QByteArray data(static_cast<int>(kBlock), Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1u;
    for (int i = 0; i < data.size(); ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 23);
    }
    return data;
}

// Streams `size` bytes into path and returns their MD5. Blocks differ, so
// a shifted or repeated part changes the sum.
QByteArray writeSource(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QByteArray();
    QCryptographicHash md5(QCryptographicHash::Md5);
    const QByteArray base = block(7);
    for (qint64 written = 0, n = 0; written < size; ++n) {
        QByteArray chunk = base.left(static_cast<int>(qMin(kBlock, size - written)));
        // Stamp the block number so blocks are not all alike.
        const QByteArray stamp = QByteArray::number(n).rightJustified(16, '0');
        chunk.replace(0, qMin(stamp.size(), chunk.size()), stamp.left(chunk.size()));
        if (file.write(chunk) != chunk.size())
            return QByteArray();
        md5.addData(chunk);
        written += chunk.size();
    }
    return md5.result();
}

QByteArray md5Of(const QString& path, qint64 limit = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 left = limit < 0 ? file.size() : limit;
    while (left > 0) {
        const QByteArray chunk = file.read(qMin(kBlock, left));
        if (chunk.isEmpty())
            break;
        md5.addData(chunk);
        left -= chunk.size();
    }
    return md5.result();
}

bool copyPrefix(const QString& from, const QString& to, qint64 size)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    while (size > 0) {
        const QByteArray chunk = in.read(qMin(kBlock, size));
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return false;
        size -= chunk.size();
    }
    return true;
}

QString peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).simplified());
    }
    return QStringLiteral("?");
}

double mbPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0.0;
}

// Runs one HttpGet download to its end; returns the milliseconds, or -1.
qint64 runHttpGet(const QString& programDir, const QString& url, QString* file)
{
    HttpGet::setProgramDirForTest(programDir);
    HttpGet get;
    QEventLoop loop;
    bool done = false;
    QObject::connect(&get, &HttpGet::finished, &loop, [&](int, const QString& path) {
        *file = path;
        done = true;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    get.download(1, url);
    while (!done && get.isDownloading())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done ? timer.elapsed() : -1;
}

// One download cut at `drops` random points, continued after each; returns
// the milliseconds to the finished file, or -1.
qint64 runWithDrops(const QString& programDir, const QString& url, HttpFixture* server, qint64 size, int drops,
                    QString* file)
{
    HttpGet::setProgramDirForTest(programDir);
    QRandomGenerator random(20261214);
    QList<qint64> points;
    while (points.size() < drops) {
        const qint64 point = 1 + qint64(random.generateDouble() * double(size - 2));
        if (!points.contains(point))
            points << point;
    }
    std::sort(points.begin(), points.end());

    const QString data = programDir + QStringLiteral("/Download/") + QFileInfo(QUrl(url).path()).fileName()
        + QStringLiteral(".zv");
    HttpGet get;
    QEventLoop loop;
    int failures = 0;
    bool done = false;
    QObject::connect(&get, &HttpGet::finished, &loop, [&](int, const QString& path) {
        *file = path;
        done = true;
    });
    QObject::connect(&get, &HttpGet::failed, &loop, [&] { ++failures; });
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i <= points.size(); ++i) {
        if (i < points.size()) {
            const qint64 kept = QFileInfo(data).size();
            server->setDropAfter(qMax<qint64>(1, points.at(i) - kept), true,
                                 i % 2 ? HttpFixture::ResetConnection : HttpFixture::CloseConnection);
        } else {
            server->setDropAfter(-1, true);
        }
        const int before = failures;
        if (i == 0)
            get.download(1, url);
        else
            get.resume();
        while (!done && failures == before)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (done != (i == points.size()))
            return -1;
    }
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 sizeMiB = args.size() > 1 ? args.at(1).toLongLong() : 1024;
    const int rounds = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 2;
    const qint64 size = sizeMiB * 1024 * 1024;
    if (size <= 0) {
        std::fprintf(stderr, "usage: bench_download [size in MiB] [rounds]\n");
        return 2;
    }
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl is not on the PATH (scripts/setup installs it)\n");
        return 2;
    }

    QTemporaryDir work;
    if (!work.isValid())
        return 2;
    const QString source = work.path() + QStringLiteral("/source.bin");
    std::printf("writing a %lld MiB source file...\n", sizeMiB);
    const QByteArray sourceMd5 = writeSource(source, size);
    if (sourceMd5.isEmpty()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 2;
    }

    // The server has a thread of its own, as a real one would.
    QThread serverThread;
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    serverThread.start();
    HttpFixture* server = nullptr;
    QMetaObject::invokeMethod(
        &serverContext,
        [&] {
            server = new HttpFixture;
            if (!server->listen()) {
                delete server;
                server = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    if (!server) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 2;
    }
    server->setContentFile(QStringLiteral("/files/big.bin"), source);
    const QString url = server->url(QStringLiteral("/files/big.bin"));

    qint64 bestHttpGet = -1;
    qint64 bestCurl = -1;
    bool identical = true;
    for (int round = 1; round <= rounds; ++round) {
        const QString programDir = work.path() + QStringLiteral("/program");
        QString file;
        const qint64 ms = runHttpGet(programDir, url, &file);
        if (ms < 0) {
            std::fprintf(stderr, "HttpGet download failed\n");
            return 1;
        }
        identical = identical && md5Of(file) == sourceMd5;
        QDir(programDir).removeRecursively();
        bestHttpGet = bestHttpGet < 0 ? ms : qMin(bestHttpGet, ms);
        std::printf("round %d: HttpGet %lld ms (%.0f MiB/s)\n", round, ms, mbPerSecond(size, ms));

        const QString out = work.path() + QStringLiteral("/curl.bin");
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(curl, {QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("-o"), out, url});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        const qint64 curlMs = timer.elapsed();
        identical = identical && md5Of(out) == sourceMd5;
        QFile::remove(out);
        bestCurl = bestCurl < 0 ? curlMs : qMin(bestCurl, curlMs);
        std::printf("round %d: curl    %lld ms (%.0f MiB/s)\n", round, curlMs, mbPerSecond(size, curlMs));
    }

    std::printf("\nbest of %d, %lld MiB over loopback:\n", rounds, sizeMiB);
    std::printf("  HttpGet %.0f MiB/s, curl %.0f MiB/s, HttpGet/curl throughput ratio %.2f\n",
                mbPerSecond(size, bestHttpGet), mbPerSecond(size, bestCurl),
                bestHttpGet > 0 ? double(bestCurl) / double(bestHttpGet) : 0.0);
    std::printf("  downloaded files identical to the source: %s\n", identical ? "yes" : "NO");

    // Resume: keep the first 40 % as a paused download would have left it.
    const qint64 kept = size / 5 * 2;
    const QString programDir = work.path() + QStringLiteral("/program");
    QDir().mkpath(programDir + QStringLiteral("/Download"));
    const QString data = programDir + QStringLiteral("/Download/big.bin.zv");
    QFile task(data + QStringLiteral(".td"));
    if (!copyPrefix(source, data, kept) || !task.open(QIODevice::WriteOnly) || task.write(url.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot prepare the kept part\n");
        return 1;
    }
    task.close();
    const int before = server->requestCount();
    QString file;
    const qint64 ms = runHttpGet(programDir, url, &file);
    const QList<HttpFixture::Request> requests = server->requests();
    if (ms < 0 || requests.size() != before + 1) {
        std::fprintf(stderr, "resumed download failed\n");
        return 1;
    }
    const HttpFixture::Request& resumed = requests.last();
    const bool resumedIdentical = md5Of(file) == sourceMd5;
    std::printf("\nresume from %lld kept bytes:\n", kept);
    std::printf("  request Range: %s\n", resumed.header("Range").constData());
    std::printf("  body bytes sent by the server: %lld (file size %lld minus kept part: %lld)\n",
                resumed.bodyBytesSent, size, size - kept);
    std::printf("  bytes already on disk read again from the network: %lld\n",
                resumed.bodyBytesSent - (size - kept));
    std::printf("  resumed file identical to the source: %s, %lld ms\n", resumedIdentical ? "yes" : "NO", ms);
    // A flaky network: 100 drops during one download.
    QDir(programDir).removeRecursively();
    const qint64 servedBefore = server->bodyBytesSent();
    QString dropped;
    const qint64 dropMs = runWithDrops(programDir, url, server, size, 100, &dropped);
    const qint64 fetched = server->bodyBytesSent() - servedBefore;
    const bool droppedIdentical = dropMs >= 0 && md5Of(dropped) == sourceMd5;
    std::printf("\n100 drops (50 closes, 50 resets), continue after each:\n");
    std::printf("  bytes fetched %lld for a file of %lld: %.3f x the file's size\n", fetched, size,
                double(fetched) / double(size));
    std::printf("  file identical to the source: %s, %lld ms\n", droppedIdentical ? "yes" : "NO", dropMs);
    QDir(programDir).removeRecursively();

    std::printf("\npeak resident memory: %s\n", qPrintable(peakMemory()));

    QMetaObject::invokeMethod(&serverContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    const bool ok = identical && resumedIdentical && resumed.bodyBytesSent == size - kept && droppedIdentical;
    return ok ? 0 : 1;
}
