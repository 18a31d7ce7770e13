// Downloads one large file from a loopback HTTP server (a process of its
// own) with HttpGet and with curl, in turns, on an idle machine and on one
// with a busy loop on every core; prints each one's throughput and CPU time
// per GiB, their ratios and the medians over the rounds, and the floor under
// them: the network library's reply and curl each reading the body and
// dropping it. Then resumes a
// download from a kept part and shows how many body bytes the server sent
// for it, then cuts one download at 100 random points (half closes, half
// resets), continuing after each, and shows the bytes fetched against the
// file's size.
//
// bench_download [size in MiB, default 1024] [rounds, default 5]
// Each measured download runs in a process of its own: bench_download
// --fetch <url> [program folder] (one HttpGet download), --reply <url>
// <size> (a bare reply, body dropped); --serve <file> is the server (prints
// its URL). ZV_BENCH_BASELINE=<another build's bench_download> adds that
// build's HttpGet to the rounds, for before and after in one run.

#include "httpfixture.h"

#include "httpget.h"
#include "platform/cputime.h"
#include "platform/heapblocks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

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
// *cpuMicroseconds gets the CPU time the process spent meanwhile.
qint64 runHttpGet(const QString& programDir, const QString& url, QString* file, qint64* cpuMicroseconds = nullptr)
{
    const qint64 cpuBefore = Platform::processCpuMicroseconds();
    HttpGet::setProgramDirForTest(programDir);
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    {
        HttpGet get;
        QEventLoop loop;
        QObject::connect(&get, &HttpGet::finished, &loop, [&](int, const QString& path) {
            *file = path;
            done = true;
            loop.quit();
        });
        get.download(1, url);
        while (!done && get.isDownloading())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    const qint64 ms = timer.elapsed();
    if (cpuMicroseconds)
        *cpuMicroseconds = Platform::processCpuMicroseconds() - cpuBefore;
    return done ? ms : -1;
}

// Runs a program to its end; returns the milliseconds, or -1. The CPU time
// is the program's own, counted once it has been waited for.
qint64 runChild(const QString& program, const QStringList& arguments, qint64* cpuMicroseconds)
{
    const qint64 cpuBefore = Platform::endedChildrenCpuMicroseconds();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return -1;
    }
    const qint64 ms = timer.elapsed();
    *cpuMicroseconds = Platform::endedChildrenCpuMicroseconds() - cpuBefore;
    return ms;
}

// Reads the body with a bare QNetworkReply, set up as HttpGet sets it up, and
// drops it: what the network library costs without any file. Returns the
// milliseconds, or -1 when fewer than size bytes came.
qint64 runReplyOnly(const QString& url, qint64 size, qint64* cpuMicroseconds)
{
    const qint64 cpuBefore = Platform::processCpuMicroseconds();
    QElapsedTimer timer;
    timer.start();
    qint64 received = 0;
    {
        // The heap as HttpGet leaves it for its transfers.
        Platform::keepBlocksOnHeap(2 * 1024 * 1024);
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Accept-Encoding", "identity");
        QNetworkReply* reply = manager.get(request);
        reply->setReadBufferSize(1024 * 1024);
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        const auto drain = [&] {
            for (;;) {
                const qint64 read = reply->read(buffer.data(), buffer.size());
                if (read <= 0)
                    break;
                received += read;
            }
        };
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        drain();
        delete reply;
    }
    const qint64 ms = timer.elapsed();
    *cpuMicroseconds = Platform::processCpuMicroseconds() - cpuBefore;
    return received == size ? ms : -1;
}

// The child modes end when the benchmark closes their standard input, or
// when the benchmark has gone.
void watchStandardInput(std::atomic<bool>* closed)
{
    std::thread([closed] {
        while (std::getchar() != EOF) {
        }
        closed->store(true);
    }).detach();
}

// Child mode "--serve <file>": the loopback server, on a core of its own
// choosing, so that its CPU time is not the client's. Prints its URL.
int serve(QCoreApplication& app, const QString& fileName)
{
    HttpFixture server;
    if (!server.listen())
        return 2;
    server.setContentFile(QStringLiteral("/files/big.bin"), fileName);
    std::printf("%s\n", qPrintable(server.url(QStringLiteral("/files/big.bin"))));
    std::fflush(stdout);
    std::atomic<bool> closed{false};
    watchStandardInput(&closed);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (closed.load())
            app.quit();
    });
    poll.start(100);
    return app.exec();
}

// Child mode "--spin <seconds>": a busy loop until stdin closes, bounded
// in time in case nobody closes it.
int spin(int seconds)
{
    std::atomic<bool> closed{false};
    watchStandardInput(&closed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    volatile quint64 counter = 0;
    while (!closed.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 1000000; ++i)
            counter = counter + 1;
    }
    return 0;
}

// A busy loop on every core while it lives.
class Load
{
public:
    explicit Load(const QString& self, int processes)
    {
        for (int i = 0; i < processes; ++i) {
            auto* process = new QProcess;
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(self, {QStringLiteral("--spin"), QStringLiteral("600")});
            m_processes << process;
        }
        for (QProcess* process : qAsConst(m_processes))
            process->waitForStarted();
        // Let them reach the loop.
        QThread::msleep(200);
    }
    ~Load()
    {
        // Closed input ends each loop; its CPU time is counted as the
        // children's once waited for, outside any measured download.
        for (QProcess* process : qAsConst(m_processes))
            process->closeWriteChannel();
        for (QProcess* process : qAsConst(m_processes)) {
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(-1);
            }
            delete process;
        }
    }

private:
    QList<QProcess*> m_processes;
};

struct Sample
{
    qint64 ms = 0;
    qint64 cpuMicroseconds = 0;
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

double cpuSecondsPerGiB(const Sample& sample, qint64 size)
{
    return sample.cpuMicroseconds / 1e6 / (double(size) / (1024.0 * 1024.0 * 1024.0));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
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
    if (args.size() == 3 && args.at(1) == QLatin1String("--serve"))
        return serve(app, args.at(2));
    if (args.size() == 3 && args.at(1) == QLatin1String("--spin"))
        return spin(args.at(2).toInt());
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("--fetch")) {
        // One HttpGet download in a process of its own, into the program
        // folder given (else a temporary one).
        QTemporaryDir temporary;
        const QString dir = args.size() == 4 ? args.at(3) : temporary.path();
        QString file;
        qint64 cpu = 0;
        const qint64 ms = runHttpGet(dir, args.at(2), &file, &cpu);
        std::printf("%lld ms, %.3f CPU s, %lld bytes\n", ms, cpu / 1e6, QFileInfo(file).size());
        return ms < 0 ? 1 : 0;
    }
    if (args.size() == 4 && args.at(1) == QLatin1String("--reply")) {
        qint64 cpu = 0;
        const qint64 ms = runReplyOnly(args.at(2), args.at(3).toLongLong(), &cpu);
        std::printf("%lld ms, %.3f CPU s\n", ms, cpu / 1e6);
        return ms < 0 ? 1 : 0;
    }
    const qint64 sizeMiB = args.size() > 1 ? args.at(1).toLongLong() : 1024;
    const int rounds = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 5;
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

    // The server of the measured rounds is a process of its own, so that the
    // benchmark's CPU time is the client's.
    QProcess serverProcess;
    serverProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    serverProcess.start(app.applicationFilePath(), {QStringLiteral("--serve"), source});
    if (!serverProcess.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the server process did not start\n");
        return 2;
    }
    const QString remoteUrl = QString::fromLatin1(serverProcess.readLine().trimmed());

    const int cores = qMax(1, QThread::idealThreadCount());
    std::printf("%lld MiB over loopback, %d rounds; each round: idle, then a busy loop on each of %d cores;\n"
                "the clients in turns (who goes first rotates); load average at the start: %s\n\n",
                sizeMiB, rounds, cores, qPrintable(loadAverage()));
    const QString baseline = qEnvironmentVariable("ZV_BENCH_BASELINE");
    if (!baseline.isEmpty())
        std::printf("baseline: %s\n\n", qPrintable(baseline));
    std::printf("%-6s %-7s %-18s %9s %8s %12s\n", "round", "load", "client", "ms", "MiB/s", "CPU s/GiB");

    // Each download runs in a process of its own, started for it, as curl
    // does. The floor: the network library and curl each reading the body
    // and dropping it, with no file; what a download costs beyond that is
    // the write to the disk. ZV_BENCH_BASELINE may name another build's
    // bench_download, whose HttpGet then runs in the same rounds.
    enum Client { HttpGetClient, CurlClient, ReplyOnly, CurlOnly, Baseline, ClientCount };
    const char* const names[ClientCount] = {"HttpGet", "curl", "reply, no file", "curl, no file", "HttpGet, baseline"};
    const int clientCount = baseline.isEmpty() ? Baseline : ClientCount;
    // [loaded][client]
    QList<Sample> samples[2][ClientCount];
    bool identical = true;
    const QString programDir = work.path() + QStringLiteral("/program");
    const QString curlOut = work.path() + QStringLiteral("/curl.bin");
    const QString self = app.applicationFilePath();
    for (int round = 1; round <= rounds; ++round) {
        for (int loaded = 0; loaded < 2; ++loaded) {
            std::unique_ptr<Load> load;
            if (loaded)
                load = std::make_unique<Load>(self, cores);
            for (int turn = 0; turn < clientCount; ++turn) {
                const int client = (turn + round) % clientCount;
                Sample sample;
                QString file;
                switch (client) {
                case HttpGetClient:
                case Baseline:
                    file = programDir + QStringLiteral("/Download/big.bin");
                    sample.ms = runChild(client == Baseline ? baseline : self,
                                         {QStringLiteral("--fetch"), remoteUrl, programDir}, &sample.cpuMicroseconds);
                    break;
                case CurlClient:
                    file = curlOut;
                    sample.ms = runChild(curl, {QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("-o"),
                                                curlOut, remoteUrl},
                                         &sample.cpuMicroseconds);
                    break;
                case ReplyOnly:
                    sample.ms = runChild(self, {QStringLiteral("--reply"), remoteUrl, QString::number(size)},
                                         &sample.cpuMicroseconds);
                    break;
                case CurlOnly:
                    sample.ms = runChild(curl, {QStringLiteral("-s"), QStringLiteral("--fail"), QStringLiteral("-o"),
                                                QStringLiteral("/dev/null"), remoteUrl},
                                         &sample.cpuMicroseconds);
                    break;
                }
                if (sample.ms < 0) {
                    std::fprintf(stderr, "%s failed\n", names[client]);
                    return 1;
                }
                // Checked with the cores free again; curl's file once.
                if (client == HttpGetClient || ((client == CurlClient || client == Baseline) && round == 1)) {
                    load.reset();
                    identical = identical && md5Of(file) == sourceMd5;
                    if (loaded)
                        load = std::make_unique<Load>(self, cores);
                }
                QDir(programDir).removeRecursively();
                QFile::remove(curlOut);
                samples[loaded][client] << sample;
                std::printf("%-6d %-7s %-18s %9lld %8.0f %12.3f\n", round, loaded ? "loaded" : "idle", names[client],
                            sample.ms, mbPerSecond(size, sample.ms), cpuSecondsPerGiB(sample, size));
                std::fflush(stdout);
            }
        }
    }

    std::printf("\nmedians of %d rounds (load average at the end: %s):\n", rounds, qPrintable(loadAverage()));
    std::printf("%-7s %13s %13s %15s %15s %11s %15s\n", "load", "HttpGet MiB/s", "curl MiB/s", "HttpGet s/GiB",
                "curl s/GiB", "CPU ratio", "speed ratio");
    // Ratios are taken per round, so that both sides saw the same machine.
    const auto ratios = [&](int loaded, int client, int against, bool speed) {
        QList<double> values;
        for (int i = 0; i < rounds; ++i) {
            const Sample& mine = samples[loaded][client].at(i);
            const Sample& theirs = samples[loaded][against].at(i);
            values << (speed ? double(theirs.ms) / qMax<qint64>(1, mine.ms)
                             : double(mine.cpuMicroseconds) / qMax<qint64>(1, theirs.cpuMicroseconds));
        }
        return median(values);
    };
    const auto medianOf = [&](int loaded, int client, bool speed) {
        QList<double> values;
        for (const Sample& sample : qAsConst(samples[loaded][client]))
            values << (speed ? mbPerSecond(size, sample.ms) : cpuSecondsPerGiB(sample, size));
        return median(values);
    };
    for (int loaded = 0; loaded < 2; ++loaded) {
        std::printf("%-7s %13.0f %13.0f %15.3f %15.3f %11.2f %15.2f\n", loaded ? "loaded" : "idle",
                    medianOf(loaded, HttpGetClient, true), medianOf(loaded, CurlClient, true),
                    medianOf(loaded, HttpGetClient, false), medianOf(loaded, CurlClient, false),
                    ratios(loaded, HttpGetClient, CurlClient, false), ratios(loaded, HttpGetClient, CurlClient, true));
    }
    std::printf("(CPU ratio: HttpGet's CPU time per GiB / curl's, target <= 1.00; speed ratio: HttpGet's "
                "throughput / curl's, target >= 1.00)\n");
    std::printf("\nthe floor, bodies read and dropped (CPU s/GiB), medians:\n");
    std::printf("%-7s %15s %15s %11s %17s %17s\n", "load", "reply, no file", "curl, no file", "ratio",
                "HttpGet's write", "curl's write");
    for (int loaded = 0; loaded < 2; ++loaded) {
        std::printf("%-7s %15.3f %15.3f %11.2f %17.3f %17.3f\n", loaded ? "loaded" : "idle",
                    medianOf(loaded, ReplyOnly, false), medianOf(loaded, CurlOnly, false),
                    ratios(loaded, ReplyOnly, CurlOnly, false),
                    medianOf(loaded, HttpGetClient, false) - medianOf(loaded, ReplyOnly, false),
                    medianOf(loaded, CurlClient, false) - medianOf(loaded, CurlOnly, false));
    }
    std::printf("(reply, no file: a bare QNetworkReply read into one buffer and dropped; the writes: each one's "
                "download less its own no-file figure)\n");
    if (!baseline.isEmpty()) {
        std::printf("\nthis build against the baseline, medians:\n");
        std::printf("%-7s %15s %15s %17s %17s\n", "load", "HttpGet s/GiB", "baseline s/GiB", "baseline / curl",
                    "baseline speed");
        for (int loaded = 0; loaded < 2; ++loaded) {
            std::printf("%-7s %15.3f %15.3f %17.2f %17.2f\n", loaded ? "loaded" : "idle",
                        medianOf(loaded, HttpGetClient, false), medianOf(loaded, Baseline, false),
                        ratios(loaded, Baseline, CurlClient, false), ratios(loaded, Baseline, CurlClient, true));
        }
        std::printf("(baseline / curl: the baseline's CPU time per GiB over curl's; baseline speed: its throughput "
                    "over curl's)\n");
    }
    std::printf("downloaded files identical to the source: %s\n", identical ? "yes" : "NO");
    serverProcess.closeWriteChannel();
    if (!serverProcess.waitForFinished(5000))
        serverProcess.kill();

    // The resume and the drops below need a server they can steer: one in a
    // thread of this process.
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

    // Resume: keep the first 40 % as a paused download would have left it.
    const qint64 kept = size / 5 * 2;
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
