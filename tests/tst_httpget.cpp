/*
 * Drives HttpGet against local HTTP servers and checks the files left in a temporary program
 * folder. Before each test, init makes a fresh folder with a Download subfolder, passes it to
 * HttpGet through setProgramDirForTest, and starts a fresh HttpFixture, whose content, validators,
 * stalls, drops and range handling each test sets. ScriptedSite replays exact answers, HoldingSite
 * withholds them, and DiskFullProbe runs one download in a child process on a tiny tmpfs. A
 * package is written to a ".zv" data file, with the URL in ".zv.td" and a validator in ".zv.tag";
 * once finished, the URL is kept in ".zv.src". Tests check which of these files remain after
 * finishing, failing, pausing and resuming, which name a download takes when something else is in
 * the way, and how icons are queued under cache/icon.
 */
#include "httpfixture.h"
#include "support/fifo.h"

#include "httpget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <tuple>

using ZvTest::HttpFixture;

namespace {

// Milliseconds allowed for each wait. It is generous because one test runs a 24 MiB transfer a
// hundred times over.
const int kTimeout = 20000;

// Bytes that differ at every offset, so a shifted or doubled part shows.
QByteArray pattern(int size, quint32 seed = 1)
{
    // Left uninitialised because the loop writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    // The seed is mixed into the starting state, so pattern(n, 1) and pattern(n, 2) differ
    // throughout. Tests rely on this to tell an old file from a new one of the same size.
    quint32 x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Each byte takes high bits of the running state, which vary more from step to step than
        // the low ones.
        data[i] = static_cast<char>(x >> 23);
    }
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array, so comparing it with expected content
    // fails instead of crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // Truncate makes the new content replace anything longer that was already there.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

qint64 sizeOf(const QString& path)
{
    // A missing file reports size 0, so a QTRY wait on a data file's size simply keeps waiting
    // until the file appears and grows.
    return QFileInfo(path).size();
}

// Something that is neither a file nor a folder nor a link: a FIFO.
bool isFifo(const QString& path)
{
    const QFileInfo info(path);
    // The link is excluded first because QFileInfo's isFile and isDir follow links; a link to a
    // FIFO would otherwise pass as one.
    return info.exists() && !info.isSymLink() && !info.isFile() && !info.isDir();
}

// A content site whose answers the test writes out: each request takes the
// next answer, head and body exactly as given. An endless answer repeats its
// body until the client goes (at most 256 MiB).
class ScriptedSite : public QObject
{
public:
    // One scripted reply. The head is given without its closing blank line, because read() appends
    // "Connection: close" and the blank line itself.
    struct Answer
    {
        QByteArray head;
        QByteArray body;
        bool endless = false;
    };

    // Listens on the loopback address at a port the system picks; url() reads that port back.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Answers are used in the order added, one for each request. Once they run out, every request
    // gets an empty 404.
    void add(const QByteArray& head, const QByteArray& body, bool endless = false)
    {
        m_answers << Answer{head, body, endless};
    }
    // The raw bytes of each request, up to the point it was answered, so tests can search them for
    // header lines.
    QList<QByteArray> requests;

    // Sockets are parented to the site so they cannot outlive it, and each one is deleted once its
    // client disconnects.
    ScriptedSite()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    void read(QTcpSocket* socket)
    {
        // The request builds up in a dynamic property across readyRead calls, because the head can
        // arrive in pieces.
        QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", buffer);
        // Answers only once the blank line ends the head. The "answered" flag stops bytes that
        // arrive later from causing a second answer on the same socket.
        if (!buffer.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        requests << buffer;
        const Answer answer = m_answers.isEmpty() ? Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", {}}
                                                  : m_answers.takeFirst();
        // "Connection: close" stops the client from reusing the socket, so each request gets a
        // connection of its own.
        socket->write(answer.head + "Connection: close\r\n\r\n");
        if (!answer.endless) {
            socket->write(answer.body);
            socket->disconnectFromHost();
            return;
        }
        // The byte count is shared between calls of pump, so it lives on the heap and outlives
        // this call.
        auto sent = std::make_shared<qint64>(0);
        auto pump = [socket, body = answer.body, sent] {
            // Keeps at most about 1 MiB queued and refills on each bytesWritten. With a 65536-byte
            // body, that is 16 copies before pump waits for the queue to drain.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20)) {
                // Ends the endless body after 256 MiB, so a client that never stops reading cannot
                // keep the test running forever.
                if (*sent > (qint64(256) << 20)) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body);
                *sent += body.size();
            }
        };
        // The socket is the connection's context, so pump stops being called once the socket is
        // deleted.
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    QTcpServer m_server;
    QList<Answer> m_answers;
};

// With no length given, the head has no Content-Length, and the body ends only when the connection
// closes.
QByteArray head200(qint64 length = -1)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return head;
}

// range is the Content-Range value without its unit, for example "100000-100099/400000", where the
// part after the slash is the total size.
QByteArray head206(const QByteArray& range, qint64 length)
{
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + range + "\r\nContent-Length: "
        + QByteArray::number(length) + "\r\n";
}

// A gzip stream of data, as a server that compresses sends it.
QByteArray gzip(const QByteArray& data)
{
    // The CRC-32 table is filled on the first call. table[1] is nonzero once it is filled, so it
    // doubles as the "done" flag.
    static quint32 table[256];
    if (!table[1]) {
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    // The standard CRC-32 pass: start with all bits set, feed one byte at a time through the
    // table, and invert at the end. gzip's trailer carries this value.
    quint32 crc = 0xffffffffu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    crc ^= 0xffffffffu;
    // qCompress: four bytes of size, a zlib head of two, the deflate stream,
    // four bytes of checksum.
    const QByteArray zlib = qCompress(data, 9);
    // The fixed ten-byte gzip header.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    // Drops qCompress's 4 size bytes and 2-byte zlib head from the front, and the 4-byte checksum
    // from the end. A 30-byte qCompress result leaves 20 bytes of raw deflate.
    out += zlib.mid(6, zlib.size() - 10);
    const quint32 size = quint32(data.size());
    // The trailer holds the CRC and then the uncompressed size, each written least significant
    // byte first.
    for (const quint32 word : {crc, size}) {
        for (int i = 0; i < 4; ++i)
            out += char((word >> (8 * i)) & 0xff);
    }
    return out;
}

// A site that takes the request and then holds the answer back: sends
// nothing, only the head, or the head and a byte of body now and then.
class HoldingSite : public QObject
{
public:
    // Silent sends nothing. HeadOnly sends the head and stops. Trickle sends the head, then one
    // body byte every 50 ms.
    enum Mode { Silent, HeadOnly, Trickle };

    explicit HoldingSite(Mode mode) : m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    // Builds up the request the same way ScriptedSite does and answers it only once.
    void answer(QTcpSocket* socket)
    {
        socket->setProperty("request", socket->property("request").toByteArray() + socket->readAll());
        if (!socket->property("request").toByteArray().contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        // In Silent mode the request is read and the connection is left open with nothing sent
        // back.
        if (m_mode == Silent)
            return;
        // Announces 100000 bytes of body that never all arrive.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n");
        if (m_mode == HeadOnly)
            return;
        // The timer is parented to the socket, so it dies with it. One byte every 50 ms keeps the
        // connection busy without ever completing it.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(50);
    }

    Mode m_mode;
    QTcpServer m_server;
};

// One download in a child (tests/helpers/diskfullprobe.cpp) whose download
// folder is a tiny tmpfs in a mount namespace of its own: a disk that really
// fills up, as the downloader sees it, free space included, and mounted
// nowhere in the machine's own namespace. The child keeps the tmpfs while
// this object lives; root() is where this process sees the child's files.
class DiskFullProbe
{
public:
    // Closing the child's input tells it to end. If it is still running after 5 s, it is killed so
    // the test run cannot hang.
    ~DiskFullProbe()
    {
        m_probe.closeWriteChannel();
        if (!m_probe.waitForFinished(5000))
            m_probe.kill();
    }

    // The loopback server answers from this process's event loop: wait
    // for answered() with the loop running.
    void start(const QString& programDir, const QString& tmpfsOptions, int id, const QString& url)
    {
        // DISKFULL_PROBE_PATH comes from the build. The child gets the program folder, the tmpfs
        // mount options, the download id and the URL.
        m_probe.start(QStringLiteral(DISKFULL_PROBE_PATH), {programDir, tmpfsOptions, QString::number(id), url});
    }
    // True once the child has printed a line or is no longer running, so that QTRY waits can stop
    // either way.
    bool answered() const { return m_probe.canReadLine() || m_probe.state() == QProcess::NotRunning; }

    // The child's line about the download; empty when it gave none, with
    // *why saying why and *unavailable when this machine gives no private
    // mount namespace.
    QString line(QString* why, bool* unavailable)
    {
        if (m_probe.canReadLine())
            return QString::fromUtf8(m_probe.readLine()).trimmed();
        *unavailable = m_probe.exitStatus() == QProcess::NormalExit && m_probe.exitCode() == 2;
        *why = m_probe.error() == QProcess::FailedToStart
            ? m_probe.errorString()
            : QString::fromLocal8Bit(m_probe.readAllStandardError()).trimmed();
        return QString();
    }

    // /proc/<pid>/root shows the child's view of the file system, including its tmpfs. It is valid
    // only while the child runs.
    QString root() const { return QStringLiteral("/proc/%1/root").arg(m_probe.processId()); }

    // Lets the child end; false, with what it printed, when it did not end
    // cleanly (a sanitizer's report, say).
    bool finish(QString* why)
    {
        m_probe.closeWriteChannel();
        // Gives the child up to kTimeout to exit. Only a normal exit with code 0 counts as clean.
        const bool ended = m_probe.waitForFinished(kTimeout);
        *why = QString::fromLocal8Bit(m_probe.readAllStandardError());
        return ended && m_probe.exitStatus() == QProcess::NormalExit && m_probe.exitCode() == 0;
    }

private:
    QProcess m_probe;
};

} // namespace

class TestHttpGet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshDownloadAsksForIdentityWithoutRange();
    void leftoverFilesDecideResume_data();
    void leftoverFilesDecideResume();
    void strayCompanionFilesStay_data();
    void strayCompanionFilesStay();
    void pauseAndContinueTwice();
    void laterDownloaderResumesKeptPart_data();
    void laterDownloaderResumesKeptPart();
    void rangeAnswers_data();
    void rangeAnswers();
    void changedFileIsNotSpliced_data();
    void changedFileIsNotSpliced();
    void hundredDropsLoseNoKeptBytes();
    void wrongSizeIsNeverFinished_data();
    void wrongSizeIsNeverFinished();
    void changedFileWithoutValidatorsStartsOver_data();
    void changedFileWithoutValidatorsStartsOver();
    void failedDownloadsAreNotFinished_data();
    void failedDownloadsAreNotFinished();
    void redirectIsFollowed();
    void unusableNamesAreRefused_data();
    void unusableNamesAreRefused();
    void namesKeepWhatWindowsCanHold_data();
    void namesKeepWhatWindowsCanHold();
    void foreignCompanionsAreLeftAlone_data();
    void foreignCompanionsAreLeftAlone();
    void resumeReadsOnlyItsOwnTaskFile_data();
    void resumeReadsOnlyItsOwnTaskFile();
    void whatCountsAsFinished_data();
    void whatCountsAsFinished();
    void nameTakenDuringTheTransfer();
    void resumeAfterFailureUsesHeldUrl();
    void pauseAndResumeOutsideTheirStateDoNothing();
    void sameNameDownloadsTakeTheirOwnNames();
    void anotherDownloadsDataFileIsNotFinished();
    void progressCountsKeptPart();
    void lateLastBytesAreReportedOnce();
    void iconsOneAtATimeInAscendingId();
    void failedIconLeavesNoFile();
    void iconPartNotOursStays_data();
    void iconPartNotOursStays();
    void iconsLeaveNoTemporaryFiles();
    void oversizedIconLeavesNoFile_data();
    void oversizedIconLeavesNoFile();
    void iconHeldBackFailsInTime_data();
    void iconHeldBackFailsInTime();
    void compressedIconIsNotInflated_data();
    void compressedIconIsNotInflated();

private:
    // Both paths are built from m_programPath, so once it is pointed at the probe's root, these
    // helpers read the child's files.
    QString downloadPath(const QString& name) const { return m_programPath + "/Download/" + name; }
    QString iconPath(const QString& name) const { return m_programPath + "/cache/icon/" + name; }

    // The log folder lasts for the whole test run; m_programDir is replaced for each test.
    QTemporaryDir m_logDir;
    QScopedPointer<QTemporaryDir> m_programDir;
    // The program folder as the downloader sees it.
    QString m_programPath;
    QScopedPointer<HttpFixture> m_server;
};

void TestHttpGet::initTestCase()
{
    QVERIFY(m_logDir.isValid());
    // The log goes below the program folder: keep it in the test's own.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_logDir.path()));
}

void TestHttpGet::init()
{
    m_programDir.reset(new QTemporaryDir);
    QVERIFY(m_programDir->isValid());
    m_programPath = m_programDir->path();
    // Points HttpGet at this test's folder. cleanup clears it again before the folder is deleted.
    HttpGet::setProgramDirForTest(m_programPath);
    // The download folder exists before the test starts, so tests can place leftover files in it.
    QVERIFY(QDir().mkpath(downloadPath(QString())));
    m_server.reset(new HttpFixture);
    QVERIFY(m_server->listen());
}

void TestHttpGet::cleanup()
{
    // Some tests lower the transfer timeout; it is restored here so the next test runs with 60 s.
    // The server goes before the folder it may be serving from.
    HttpGet::setTransferTimeout(60000);
    m_server.reset();
    HttpGet::setProgramDirForTest(QString());
    m_programDir.reset();
}

void TestHttpGet::freshDownloadAsksForIdentityWithoutRange()
{
    const QByteArray source = pattern(300000);
    m_server->setContent("/pkg/setup.exe", source);
    const QString url = m_server->url("/pkg/setup.exe");

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(11, url);
    // The request is under way as soon as download() returns.
    QVERIFY(get.isDownloading());
    QVERIFY(done.wait(kTimeout));

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 11);
    QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup.exe"));
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    // After finishing, neither the data file nor the task file is left behind.
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv")));
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));
    QCOMPARE(get.progress(), 100);

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    // Asks for the body as-is, so the bytes on disk are the bytes the server holds, and a byte
    // offset means the same thing on a resume.
    QCOMPARE(requests.at(0).header("Accept-Encoding"), QByteArray("identity"));
    QVERIFY(!requests.at(0).hasHeader("Range"));
}

void TestHttpGet::leftoverFilesDecideResume_data()
{
    QTest::addColumn<QString>("task"); // what the task file holds
    QTest::addColumn<int>("keptBytes"); // -1 for no data file
    QTest::addColumn<bool>("resumes");
    QTest::addColumn<QString>("at"); // the name the download takes

    QTest::newRow("both files, same URL") << "same" << 1000 << true << "tool.exe";
    QTest::newRow("only the task file") << "same" << -1 << false << "tool.exe";
    // Not known to be this download's: left as they are, the next name taken.
    QTest::newRow("task file holds another URL") << "other" << 1000 << false << "tool (2).exe";
    // The task file must match the URL exactly; a URL differing only in letter case belongs to
    // another download.
    QTest::newRow("URL differs in letter case") << "case" << 1000 << false << "tool (2).exe";
    QTest::newRow("URL followed by a line end") << "line end" << 1000 << false << "tool (2).exe";
    QTest::newRow("only the data file") << "none" << 1000 << false << "tool (2).exe";
    QTest::newRow("only another URL's task file") << "other" << -1 << false << "tool (2).exe";
}

void TestHttpGet::leftoverFilesDecideResume()
{
    QFETCH(QString, task);
    QFETCH(int, keptBytes);
    QFETCH(bool, resumes);
    QFETCH(QString, at);

    const QByteArray source = pattern(50000);
    m_server->setContent("/pkg/tool.exe", source);
    const QString url = m_server->url("/pkg/tool.exe?v=a");
    QString taskContent = url;
    if (task == "other")
        taskContent = m_server->url("/old/tool.exe");
    else if (task == "case")
        taskContent.replace("v=a", "v=A");
    else if (task == "line end")
        taskContent += "\n";
    if (task != "none")
        writeFile(downloadPath("tool.exe.zv.td"), taskContent.toUtf8());
    if (keptBytes >= 0)
        writeFile(downloadPath("tool.exe.zv"), source.left(keptBytes));

    // Each reply is held after 10 bytes, so the files can be examined in the middle of the
    // transfer.
    m_server->setStallAfter(10);
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(2, url);

    const qint64 expectedKept = resumes ? keptBytes : 0;
    // A resumed download's data file ends up at the kept size plus the 10 new bytes, for example
    // 1000 + 10 = 1010; a fresh one ends up at 10.
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath(at + ".zv")), expectedKept + 10, kTimeout);
    // A task file holding this URL is written under whichever name the download took.
    QCOMPARE(readAll(downloadPath(at + ".zv.td")), url.toUtf8());
    const HttpFixture::Request request = m_server->requests().value(0);
    if (resumes)
        QCOMPARE(request.header("Range"), "bytes=" + QByteArray::number(keptBytes) + "-");
    else
        QVERIFY(!request.hasHeader("Range"));

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(1).toString(), downloadPath(at));
    QCOMPARE(readAll(downloadPath(at)), source);
    QVERIFY(!QFile::exists(downloadPath(at + ".zv.td")));
    // When the download moved on to "tool (2).exe", the files under the old name are left exactly
    // as the test wrote them, and no "tool.exe" package appears.
    if (at != QLatin1String("tool.exe")) {
        QCOMPARE(QFile::exists(downloadPath("tool.exe.zv.td")), task != "none");
        if (task != "none")
            QCOMPARE(readAll(downloadPath("tool.exe.zv.td")), taskContent.toUtf8());
        if (keptBytes >= 0)
            QCOMPARE(readAll(downloadPath("tool.exe.zv")), source.left(keptBytes));
        QVERIFY(!QFile::exists(downloadPath("tool.exe")));
    }
}

// Files that lie beside a name as the download's own would (its validator,
// its record of where a package came from) but are not known to be this
// URL's: the name is passed over and the files stay.
void TestHttpGet::strayCompanionFilesStay_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("content"); // "url" for this download's URL
    QTest::addColumn<QString>("at");

    QTest::newRow("a validator alone") << ".zv.tag" << "\"abc\"" << "tool (2).exe";
    QTest::newRow("another URL's record") << ".zv.src" << "http://elsewhere/tool.exe" << "tool (2).exe";
    QTest::newRow("a user's file in the record's name") << ".zv.src" << "my notes" << "tool (2).exe";
    // A record of this URL whose package the user deleted: the name is its.
    QTest::newRow("this URL's record, package gone") << ".zv.src" << "url" << "tool.exe";
}

void TestHttpGet::strayCompanionFilesStay()
{
    QFETCH(QString, suffix);
    QFETCH(QString, content);
    QFETCH(QString, at);

    const QByteArray package = pattern(5000);
    m_server->setContent("/pkg/tool.exe", package);
    const QString url = m_server->url("/pkg/tool.exe");
    // "url" rows write this download's own URL; the others write the given text.
    const QByteArray stray = (content == "url" ? url : content).toUtf8();
    writeFile(downloadPath("tool.exe" + suffix), stray);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(4, url);
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(1).toString(), downloadPath(at));
    QCOMPARE(readAll(downloadPath(at)), package);
    // After finishing, ".zv.src" beside the package records its URL.
    QCOMPARE(readAll(downloadPath(at + ".zv.src")), url.toUtf8());
    if (at != QLatin1String("tool.exe"))
        QCOMPARE(readAll(downloadPath("tool.exe" + suffix)), stray);
}

void TestHttpGet::pauseAndContinueTwice()
{
    // Just over 3 MiB, so the file is not a whole multiple of the 1000000-byte stall.
    const QByteArray source = pattern(3 * 1024 * 1024 + 123);
    m_server->setContent("/pkg/setup.exe", source);
    const QString url = m_server->url("/pkg/setup.exe");
    const QString data = downloadPath("setup.exe.zv");

    // Each reply is held after 1000000 body bytes, so every resume adds exactly that much:
    // 1000000, then 2000000.
    m_server->setStallAfter(1000000);
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(7, url);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(data), qint64(1000000), kTimeout);

    // Pausing keeps the data file at exactly 1000000 bytes and the task file holding the URL.
    get.pause();
    QVERIFY(!get.isDownloading());
    QCOMPARE(sizeOf(data), qint64(1000000));
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());

    get.resume();
    QVERIFY(get.isDownloading());
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(data), qint64(2000000), kTimeout);
    get.pause();
    QCOMPARE(sizeOf(data), qint64(2000000));

    // -1 removes the stall, so the last reply runs to the end.
    m_server->setStallAfter(-1);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 7);
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    QVERIFY(!QFile::exists(data));
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));

    const QList<HttpFixture::Request> requests = m_server->requests();
    // Three requests: the first without Range, and each resume starting at the size kept so far.
    QCOMPARE(requests.size(), 3);
    QVERIFY(!requests.at(0).hasHeader("Range"));
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=1000000-"));
    QCOMPARE(requests.at(2).header("Range"), QByteArray("bytes=2000000-"));
    for (const HttpFixture::Request& request : requests)
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
}

void TestHttpGet::laterDownloaderResumesKeptPart_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stopped, then started again") << true;
    QTest::newRow("program ended mid-transfer") << false;
}

void TestHttpGet::laterDownloaderResumesKeptPart()
{
    QFETCH(bool, stopFirst);
    const QByteArray source = pattern(400000);
    m_server->setContent("/files/app.msi", source);
    const QString url = m_server->url("/files/app.msi");

    m_server->setStallAfter(150000);
    {
        HttpGet first;
        QSignalSpy done(&first, &HttpGet::finished);
        first.download(3, url);
        QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("app.msi.zv")), qint64(150000), kTimeout);
        if (stopFirst) {
            first.stop();
            QVERIFY(!first.isDownloading());
        }
        // The short wait gives any late finished signal time to arrive; none may come.
        QTest::qWait(50);
        QCOMPARE(done.count(), 0);
    }
    // Either way, the 150000 bytes and the task file are still there for the next downloader.
    QCOMPARE(sizeOf(downloadPath("app.msi.zv")), qint64(150000));
    QCOMPARE(readAll(downloadPath("app.msi.zv.td")), url.toUtf8());

    m_server->setStallAfter(-1);
    HttpGet second;
    QSignalSpy done(&second, &HttpGet::finished);
    second.download(3, url);
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("app.msi")), source);

    const HttpFixture::Request resumed = m_server->requests().last();
    QCOMPARE(resumed.header("Range"), QByteArray("bytes=150000-"));
    // Only the missing part is sent: 400000 - 150000 = 250000 bytes.
    QCOMPARE(resumed.bodyBytesSent, qint64(source.size() - 150000));
}

void TestHttpGet::rangeAnswers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("keptBytes");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<QString>("outcome"); // finished, kept (for a resume) or dropped

    // Each row sets how the server treats Range, how many bytes are already kept, where the reply
    // is cut (-1 means never), and whether the cut reply announced its length.
    const int honour = HttpFixture::HonourRange;
    QTest::newRow("206 from the kept size appends") << honour << 100000 << qint64(-1) << true << "finished";
    QTest::newRow("200 with the whole file starts over")
        << int(HttpFixture::IgnoreRange) << 100000 << qint64(-1) << true << "finished";
    QTest::newRow("206 from another byte drops the kept part")
        << int(HttpFixture::WrongRangeStart) << 100000 << qint64(-1) << true << "dropped";
    // 300000 kept bytes of a 300000-byte file: the server answers 416, and the kept part is
    // already the whole file.
    QTest::newRow("416 when the kept part is the whole file finishes") << honour << 300000 << qint64(-1) << true
                                                                        << "finished";
    QTest::newRow("416 when the kept part is longer than the file drops it")
        << honour << 300001 << qint64(-1) << true << "dropped";
    QTest::newRow("206 cut short with Content-Length keeps both parts")
        << honour << 100000 << qint64(50000) << true << "kept";
    QTest::newRow("206 cut short without Content-Length keeps both parts")
        << honour << 100000 << qint64(50000) << false << "kept";
}

void TestHttpGet::rangeAnswers()
{
    QFETCH(int, mode);
    QFETCH(int, keptBytes);
    QFETCH(qint64, dropAfter);
    QFETCH(bool, withLength);
    QFETCH(QString, outcome);

    const QByteArray source = pattern(300000);
    m_server->setContent("/pkg/setup.exe", source);
    m_server->setRangeMode(static_cast<HttpFixture::RangeMode>(mode));
    m_server->setDropAfter(dropAfter, withLength);
    const QString url = m_server->url("/pkg/setup.exe");
    // Appending "x" lets the 300001 row keep the whole file plus one byte that cannot belong to
    // it. Other rows keep a plain prefix of the file.
    writeFile(downloadPath("setup.exe.zv"), (source + "x").left(keptBytes));
    writeFile(downloadPath("setup.exe.zv.td"), url.toUtf8());

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    if (outcome != "finished")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 9 from .* failed"));
    get.download(9, url);
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);
    QCOMPARE(m_server->requests().value(0).header("Range"), "bytes=" + QByteArray::number(keptBytes) + "-");

    if (outcome == "finished") {
        QCOMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup.exe"));
        QCOMPARE(readAll(downloadPath("setup.exe")), source);
        // A finished download leaves only the package and its ".zv.src" record.
        QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files), (QStringList{"setup.exe", "setup.exe.zv.src"}));
        return;
    }
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 9);
    // The third argument of failed says the download can be resumed.
    QVERIFY(failed.at(0).at(2).toBool());
    QVERIFY(!QFile::exists(downloadPath("setup.exe")));
    if (outcome == "kept") {
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("与下载服务器的连接中断"));
        // Both parts are kept: 100000 + 50000 = 150000 bytes, all in order.
        QCOMPARE(readAll(downloadPath("setup.exe.zv")), source.left(keptBytes + int(dropAfter)));
        QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());
    } else {
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv")));
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));
    }

    // Continue: from the kept bytes, or from the start when they were dropped.
    m_server->setRangeMode(HttpFixture::HonourRange);
    m_server->setDropAfter(-1, true);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    const HttpFixture::Request again = m_server->requests().last();
    if (outcome == "kept")
        QCOMPARE(again.header("Range"), "bytes=" + QByteArray::number(keptBytes + dropAfter) + "-");
    else
        QVERIFY(!again.hasHeader("Range"));
}

void TestHttpGet::changedFileIsNotSpliced_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("ifRange"); // null: none sent

    // A fixed date the server returns as Last-Modified.
    const QByteArray date = "Mon, 14 Dec 2026 10:00:00 GMT";
    QTest::newRow("ETag, file unchanged: goes on") << QByteArray("\"v1\"") << date << false << QByteArray("\"v1\"");
    QTest::newRow("ETag, file changed: starts over") << QByteArray("\"v1\"") << date << true << QByteArray("\"v1\"");
    QTest::newRow("Last-Modified only, file changed") << QByteArray() << date << true << date;
    // A weak ETag is not used for If-Range, so Last-Modified is sent instead.
    QTest::newRow("weak ETag: Last-Modified instead") << QByteArray("W/\"v1\"") << date << false << date;
    QTest::newRow("no validator: plain resume") << QByteArray() << QByteArray() << false << QByteArray();
}

// Pause, the file changes on the server (same size), continue: the result
// is the new file, never the old bytes followed by new ones.
void TestHttpGet::changedFileIsNotSpliced()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, changed);
    QFETCH(QByteArray, ifRange);

    const QByteArray oldFile = pattern(300000, 1);
    const QByteArray newFile = pattern(300000, 2);
    m_server->setContent("/pkg/setup.exe", oldFile);
    m_server->setValidators("/pkg/setup.exe", etag, lastModified);
    m_server->setStallAfter(100000);
    const QString url = m_server->url("/pkg/setup.exe");

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(3, url);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("setup.exe.zv")), qint64(100000), kTimeout);
    get.pause();
    // The validator waits beside the task file, which still holds the URL alone.
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());
    // The ".zv.tag" file exists only when a validator is to be sent, and it holds exactly the
    // If-Range value.
    QCOMPARE(QFile::exists(downloadPath("setup.exe.zv.tag")), !ifRange.isNull());
    if (!ifRange.isNull())
        QCOMPARE(readAll(downloadPath("setup.exe.zv.tag")), ifRange);

    if (changed) {
        m_server->setContent("/pkg/setup.exe", newFile);
        // The ETag changes only in rows that had one; Last-Modified always moves forward.
        m_server->setValidators("/pkg/setup.exe", etag.isEmpty() ? QByteArray() : QByteArray("\"v2\""),
                                "Tue, 15 Dec 2026 10:00:00 GMT");
    }
    m_server->setStallAfter(-1);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("setup.exe")), changed ? newFile : oldFile);
    // Only the package and its record remain, whichever file won.
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files), (QStringList{"setup.exe", "setup.exe.zv.src"}));

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=100000-"));
    QCOMPARE(requests.at(1).header("If-Range"), ifRange);
    // The server answers 200 with the whole new file when the validator no longer matches, and 206
    // with the rest when it still does.
    QCOMPARE(requests.at(1).status, changed ? 200 : 206);
}

// A download of tens of MB cut at 100 random points, half by an orderly
// close and half by a reset, each followed by continue.
void TestHttpGet::hundredDropsLoseNoKeptBytes()
{
    // Not a whole number of MiB, so the last piece is an odd size.
    const qint64 size = 24 * 1024 * 1024 + 4321;
    QTemporaryDir sourceDir;
    QVERIFY(sourceDir.isValid());
    const QString sourcePath = sourceDir.filePath("source.bin");
    // The hash is taken while writing, so the 24 MiB source never has to be held in memory at
    // once.
    QCryptographicHash sourceHash(QCryptographicHash::Sha256);
    {
        QFile source(sourcePath);
        QVERIFY(source.open(QIODevice::WriteOnly));
        for (int i = 0; i < 24; ++i) {
            const QByteArray block = pattern(1024 * 1024, quint32(i + 1));
            sourceHash.addData(block);
            QCOMPARE(source.write(block), qint64(block.size()));
        }
        const QByteArray tail = pattern(4321, 99);
        sourceHash.addData(tail);
        QCOMPARE(source.write(tail), qint64(tail.size()));
    }
    m_server->setContentFile("/pkg/big.exe", sourcePath);
    // An ETag makes every resume carry If-Range.
    m_server->setValidators("/pkg/big.exe", "\"big-1\"", QByteArray());

    const quint32 seed = QRandomGenerator::global()->generate();
    // The seed is printed so a run that fails can be repeated with the same cut points.
    qInfo("drop points from seed %u", seed);
    QRandomGenerator random(seed);
    QList<qint64> points;
    while (points.size() < 100) {
        // Points fall between 1 and size - 2, never repeat, and are sorted so each one lies beyond
        // the last.
        const qint64 point = 1 + qint64(random.generateDouble() * double(size - 2));
        if (!points.contains(point))
            points << point;
    }
    std::sort(points.begin(), points.end());

    const QString data = downloadPath("big.exe.zv");
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    QList<qint64> keptBefore;
    for (int i = 0; i < points.size(); ++i) {
        const qint64 kept = sizeOf(data);
        keptBefore << kept;
        // The cut is counted within this reply: from the kept size to the point, with at least 1
        // byte so every reply delivers something. For example, 5000 kept and a point at 12000 cut
        // after 7000 bytes. Even rounds close the connection; odd rounds reset it.
        m_server->setDropAfter(qMax<qint64>(1, points.at(i) - kept), true,
                               i % 2 ? HttpFixture::ResetConnection : HttpFixture::CloseConnection);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 12 from .* failed"));
        if (i == 0)
            get.download(12, m_server->url("/pkg/big.exe"));
        else
            get.resume();
        // Waits for this round's own failure, the i + 1-th overall, before starting the next.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), i + 1, kTimeout);
        QVERIFY(failed.last().at(2).toBool());
    }
    m_server->setDropAfter(-1, true);
    // keptBefore[i] is the size on disk when request i was sent, including the final uncut resume.
    keptBefore << sizeOf(data);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.count(), 1);

    QFile result(downloadPath("big.exe"));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.size(), size);
    QCryptographicHash resultHash(QCryptographicHash::Sha256);
    QVERIFY(resultHash.addData(&result));
    QCOMPARE(resultHash.result(), sourceHash.result());

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), points.size() + 1);
    for (int i = 1; i < requests.size(); ++i)
        QCOMPARE(requests.at(i).header("Range"), "bytes=" + QByteArray::number(keptBefore.at(i)) + "-");
    const qint64 served = m_server->bodyBytesSent();
    qInfo("served %lld bytes for a file of %lld (%.3fx)", served, size, double(served) / double(size));
    // With a hundred cuts, at most 5% more bytes are served than the file holds.
    QVERIFY2(served <= size * 105 / 100, qPrintable(QString::number(served)));
}

void TestHttpGet::wrongSizeIsNeverFinished_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("sizeGiven"); // the catalogue gives the package's size
    QTest::addColumn<QString>("outcome"); // finished, failed (nothing left) or kept (for a resume)

    QTest::newRow("resume answered with a total of *: starts again") << "total *" << true << "finished";
    QTest::newRow("resume answered for a file of another size: starts again") << "other total" << true << "finished";
    QTest::newRow("resume answered with *, no size known: starts again") << "total *" << false << "finished";
    QTest::newRow("200 without Content-Length, 4 KiB too long") << "too long" << true << "failed";
    QTest::newRow("200 without Content-Length, too short") << "too short" << true << "kept";
    QTest::newRow("200 announcing another size") << "other length" << true << "failed";
    QTest::newRow("a body that never ends, size known") << "endless" << true << "failed";
    QTest::newRow("a body that never ends, no size known") << "endless" << false << "failed";
}

// Hostile or broken answers of the content site: a file of the wrong size is
// never reported finished, and past the package's size nothing is written.
void TestHttpGet::wrongSizeIsNeverFinished()
{
    QFETCH(QString, scenario);
    QFETCH(bool, sizeGiven);
    QFETCH(QString, outcome);

    const qint64 size = 300000;
    const QByteArray source = pattern(size);
    ScriptedSite site;
    QVERIFY(site.listen());
    const QString url = site.url("/pkg/setup.exe");
    const qint64 kept = 100000;
    // For the resume rows, the server first answers 206 with 100 bytes claiming an unknown total
    // or a total of 400000, then the whole file with 200.
    if (scenario == "total *" || scenario == "other total") {
        writeFile(downloadPath("setup.exe.zv"), source.left(kept));
        writeFile(downloadPath("setup.exe.zv.td"), url.toUtf8());
        const QByteArray range = scenario == "total *" ? "100000-100099/*" : "100000-100099/400000";
        site.add(head206(range, 100), QByteArray(100, 'x'));
        site.add(head200(size), source);
    } else if (scenario == "too long") {
        // No length is given, and 4096 bytes come after the real 300000.
        site.add(head200(), source + QByteArray(4096, 'x'));
    } else if (scenario == "too short") {
        // No length is given, and the connection closes after 100000 bytes.
        site.add(head200(), source.left(kept));
    } else if (scenario == "other length") {
        // Announces 300001 bytes instead of the 300000 the catalogue gives.
        site.add(head200(size + 1), source + "x");
    } else if (scenario == "endless") {
        site.add(head200(), pattern(65536), true);
    }
    // The limit for bodies of unknown size drops to 1 MiB so the endless rows fail quickly. It is
    // restored at 1253, before any assertion that could return early.
    const qint64 limit = HttpGet::unknownSizeLimit();
    HttpGet::setUnknownSizeLimit(1024 * 1024);

    HttpGet get;
    if (sizeGiven)
        get.setPackageSize(size);
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    if (outcome != "finished")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 9 from .* failed"));
    get.download(9, url);
    // Waits for either signal.
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !failed.isEmpty(), kTimeout);
    HttpGet::setUnknownSizeLimit(limit);
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);

    if (outcome == "finished") {
        QCOMPARE(failed.count(), 0);
        QCOMPARE(done.at(0), (QVariantList{9, downloadPath("setup.exe")}));
        QCOMPARE(readAll(downloadPath("setup.exe")), source);
        QCOMPARE(site.requests.size(), 2);
        // The second request has no Range: the download started over from 0.
        QVERIFY(!site.requests.at(1).contains("Range:"));
        return;
    }
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.at(0).at(2).toBool());
    QVERIFY(!QFile::exists(downloadPath("setup.exe")));
    if (outcome == "kept") {
        QCOMPARE(readAll(downloadPath("setup.exe.zv")), source.left(kept));
        return;
    }
    const QString reason = failed.at(0).at(1).toString();
    // With a catalogue size, the reason names the expected 300000 bytes. Without one, it names the
    // 1 MB limit.
    if (sizeGiven)
        QCOMPARE(reason, QStringLiteral("下载的文件大小与软件库不符（应为 300000 字节）"));
    else
        QCOMPARE(reason, QStringLiteral("下载的文件超过 1 MB 的上限"));
    // A failure of this kind leaves nothing behind, not even a partial data file.
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files), QStringList());
}

void TestHttpGet::changedFileWithoutValidatorsStartsOver_data()
{
    QTest::addColumn<bool>("sizeGiven");
    QTest::newRow("no size in the catalogue: the new file") << false;
    QTest::newRow("the catalogue's size: a failure") << true;
}

// The file changes size between a cut and the resume, on a site that sends
// neither ETag nor Last-Modified: the total of the 206 gives it away.
void TestHttpGet::changedFileWithoutValidatorsStartsOver()
{
    QFETCH(bool, sizeGiven);
    const QByteArray oldFile = pattern(300000, 1);
    const QByteArray newFile = pattern(350000, 2);
    m_server->setContent("/pkg/setup.exe", oldFile);
    // The first reply is cut after 100000 bytes, with its length announced.
    m_server->setDropAfter(100000, true);
    const QString url = m_server->url("/pkg/setup.exe");

    HttpGet get;
    if (sizeGiven)
        get.setPackageSize(oldFile.size());
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 3 from .* failed"));
    get.download(3, url);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kTimeout);
    QCOMPARE(sizeOf(downloadPath("setup.exe.zv")), qint64(100000));

    m_server->setContent("/pkg/setup.exe", newFile);
    m_server->setDropAfter(-1, true);
    if (sizeGiven)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 3 from .* failed"));
    get.resume();
    // Two outcomes in all: the first failure, then a finish or a second failure.
    QTRY_VERIFY_WITH_TIMEOUT(done.count() + failed.count() == 2, kTimeout);
    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    // The resume asked from 100000. The 206's total showed the file had changed, so the third
    // request starts over with no Range.
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=100000-"));
    QVERIFY(!requests.at(2).hasHeader("Range"));
    if (sizeGiven) {
        QCOMPARE(failed.count(), 2);
        QCOMPARE(failed.at(1).at(1).toString(), QStringLiteral("下载的文件大小与软件库不符（应为 300000 字节）"));
        // The new file's 350000 bytes do not match the catalogue, and nothing is left.
        QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files), QStringList());
    } else {
        QCOMPARE(done.count(), 1);
        QCOMPARE(readAll(downloadPath("setup.exe")), newFile);
    }
}

void TestHttpGet::failedDownloadsAreNotFinished_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("requestSent");
    QTest::addColumn<QString>("reason");

    // requestSent also gives the expected resumable flag: only a download that got as far as
    // sending a request can be resumed.
    QTest::newRow("404") << "404" << true << QStringLiteral("下载服务器返回错误（HTTP 404）");
    QTest::newRow("302 without Location") << "302" << true << QStringLiteral("下载服务器返回错误（HTTP 302）");
    QTest::newRow("300, not a redirect") << "300" << true << QStringLiteral("下载服务器返回错误（HTTP 300）");
    QTest::newRow("cut short with Content-Length") << "drop" << true << QStringLiteral("与下载服务器的连接中断");
    QTest::newRow("connection reset") << "reset" << true << QStringLiteral("与下载服务器的连接中断");
    QTest::newRow("server silent past the time-out") << "stall" << true << QStringLiteral("下载服务器响应超时");
    QTest::newRow("nothing listens") << "refused" << true << QStringLiteral("无法连接下载服务器");
    QTest::newRow("disk full") << "full" << true << QStringLiteral("磁盘空间不足");
    QTest::newRow("disk full before the task file") << "full at start" << false << QStringLiteral("磁盘空间不足");
    QTest::newRow("data file cannot be created") << "unopenable" << false << QStringLiteral("无法写入");
}

void TestHttpGet::failedDownloadsAreNotFinished()
{
    QFETCH(QString, failure);
    QFETCH(bool, requestSent);
    QFETCH(QString, reason);

    const QByteArray source = pattern(200000);
    m_server->setContent("/pkg/setup.exe", source);
    const QString url = m_server->url("/pkg/setup.exe");
    if (failure == "404" || failure == "302" || failure == "300")
        m_server->setStatus("/pkg/setup.exe", failure.toInt());
    else if (failure == "drop")
        m_server->setDropAfter(70000, true);
    else if (failure == "reset")
        m_server->setDropAfter(70000, true, HttpFixture::ResetConnection);
    else if (failure == "stall")
        m_server->setStallAfter(70000);
    else if (failure == "refused")
        m_server->close();
    else if (failure == "unopenable") {
        // Where the folder should be lies a file.
        QVERIFY(QDir(downloadPath(QString())).removeRecursively());
        // A plain file sits where the Download folder should be, so the data file cannot be
        // created.
        writeFile(m_programDir->path() + "/Download", "not a folder");
    }
    // What the download signalled: finished, and failed (id, reason, resumable).
    int finishedCount = 0;
    // Same layout as a QSignalSpy of failed: id, reason, resumable.
    QList<QVariantList> failures;
    // Keeps the full disk while the test looks at it.
    DiskFullProbe probe;
    if (failure.startsWith("full")) {
        // Room for the task file and about a third of the package; or bytes
        // to spare (no free-space alarm) but a file entry only for the data
        // file: the cause then comes from the error alone.
        probe.start(m_programDir->path(), failure == "full" ? "size=65536" : "size=4m,nr_inodes=2", 4, url);
        QTRY_VERIFY_WITH_TIMEOUT(probe.answered(), kTimeout);
        QString why;
        bool unavailable = false;
        const QString line = probe.line(&why, &unavailable);
        if (unavailable)
            QSKIP(qPrintable("no private mount namespace with a tmpfs here: " + why));
        QVERIFY2(!line.isEmpty(), qPrintable(why));
        // The child prints "failed <id> <0|1> <reason>" or a line starting with "finished ".
        const QRegularExpressionMatch match = QRegularExpression("^failed (\\d+) ([01]) (.*)$").match(line);
        QVERIFY2(match.hasMatch() || line.startsWith("finished "), qPrintable(line));
        if (match.hasMatch())
            failures << QVariantList{match.captured(1).toInt(), match.captured(3), match.captured(2) == "1"};
        else
            finishedCount = 1;
    } else {
        // For the stall row, a stalled reply fails after 3 s. The old value goes back as soon as
        // download() returns, while this transfer still fails after 3 s.
        const int timeout = HttpGet::transferTimeout();
        if (failure == "stall")
            HttpGet::setTransferTimeout(3000);

        HttpGet get;
        QSignalSpy done(&get, &HttpGet::finished);
        QSignalSpy failed(&get, &HttpGet::failed);
        // The expected warning differs: "failed" once a request went out, "not started" before
        // that.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(requestSent ? "download of 4 .* failed" : "download of 4 not started"));
        get.download(4, url);
        HttpGet::setTransferTimeout(timeout);
        // download() leaves a transfer running only when it got as far as sending the request.
        QCOMPARE(get.isDownloading(), requestSent);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kTimeout);
        QVERIFY(!get.isDownloading());
        finishedCount = done.count();
        // QSignalSpy is a list of argument lists, so it can be copied into failures directly.
        failures = failed;
    }

    QCOMPARE(finishedCount, 0);
    QCOMPARE(failures.at(0).at(0).toInt(), 4);
    const QString text = failures.at(0).at(1).toString();
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(failures.at(0).at(2).toBool(), requestSent);
    // Disk errors name the data file by its full native path.
    if (failure.startsWith("full") || failure == "unopenable")
        QVERIFY2(text.contains(QDir::toNativeSeparators(downloadPath("setup.exe.zv"))), qPrintable(text));
    // From here on the probe's files, as this process sees them.
    if (failure.startsWith("full"))
        m_programPath = probe.root() + m_programDir->path();
    QVERIFY(!QFile::exists(downloadPath("setup.exe")));
    // What is left: plain files only.
    QStringList left;
    // Hidden and system entries are listed too, so nothing slips past the check for plain files.
    const QFileInfoList entries = QDir(downloadPath(QString()))
                                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                     QDir::Name);
    for (const QFileInfo& info : entries) {
        left << info.fileName();
        QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(info.fileName()));
    }
    if (!requestSent) {
        // Nothing was sent: nothing is kept.
        if (failure != "unopenable")
            QCOMPARE(left, QStringList());
    } else {
        // What arrived stays for the next try, with the URL.
        QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());
        if (failure == "full") {
            // As much of the package as the disk took, in order.
            const QByteArray part = readAll(downloadPath("setup.exe.zv"));
            QVERIFY2(part.size() > 0 && part.size() < source.size(), qPrintable(QString::number(part.size())));
            QVERIFY(part == source.left(part.size()));
        } else {
            // Drops, resets and stalls keep the 70000 bytes that arrived; HTTP errors arrive
            // before any body and keep 0.
            const qint64 kept = (failure == "drop" || failure == "reset" || failure == "stall") ? 70000 : 0;
            QCOMPARE(sizeOf(downloadPath("setup.exe.zv")), kept);
        }
        // Exactly the data file and the task file, nothing else.
        QCOMPARE(left, (QStringList{"setup.exe.zv", "setup.exe.zv.td"}));
    }
    if (failure.startsWith("full")) {
        QString why;
        // The child must have ended cleanly.
        QVERIFY2(probe.finish(&why), qPrintable(why));
    }
}

void TestHttpGet::redirectIsFollowed()
{
    const QByteArray source = pattern(120000);
    m_server->setContent("/mirror/real-name.bin", source);
    // The package's URL answers 302 pointing at a mirror under another name. The saved file keeps
    // the first URL's name.
    m_server->setStatus("/pkg/setup.exe", 302, m_server->url("/mirror/real-name.bin").toUtf8());

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(6, m_server->url("/pkg/setup.exe"));
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup.exe"));
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    // One request for the redirect and one for the mirror.
    QCOMPARE(m_server->requestCount(), 2);
}

void TestHttpGet::unusableNamesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("URL ends in /") << "/files/";
    QTest::newRow(".") << "/files/.";
    QTest::newRow("..") << "/files/..";
    QTest::newRow("encoded ..") << "/files/%2E%2E";
    QTest::newRow(".. after an encoded slash") << "/files/a%2F..";
    QTest::newRow("only dots") << "/files/...";
}

void TestHttpGet::unusableNamesAreRefused()
{
    QFETCH(QString, path);
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    // Refused before any request, with a warning naming the URL.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 8 not started: the URL .* names no usable file"));
    get.download(8, m_server->url(path));

    QVERIFY(!get.isDownloading());
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 1);
    // Not resumable: nothing was started.
    QCOMPARE(failed.at(0), (QVariantList{8, QStringLiteral("下载地址无效"), false}));
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Nothing was created in the program folder beyond the Download and cache folders.
    QCOMPARE(QDir(m_programDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"Download", "cache"}));
}

// A package keeps the name its URL gives wherever Windows can hold it;
// what a Windows file name cannot hold becomes "_", a separator included.
void TestHttpGet::namesKeepWhatWindowsCanHold_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("&") << "/files/a%26calc.exe" << "a&calc.exe";
    QTest::newRow("^") << "/files/a%5Eb.exe" << "a^b.exe";
    QTest::newRow("%") << "/files/a%25PATH%25.exe" << "a%PATH%.exe";
    QTest::newRow("spaces, brackets, comma, semicolon")
        << "/files/My%20Tool%20(x64)%3B%20v1%2C2.msi" << "My Tool (x64); v1,2.msi";
    QTest::newRow("chinese") << "/files/%E5%AE%89%E8%A3%85.exe" << QStringLiteral("安装.exe");
    QTest::newRow("quote") << "/files/a%22b.exe" << "a_b.exe";
    QTest::newRow("< and >") << "/files/%3Cb%3E.exe" << "_b_.exe";
    QTest::newRow("|") << "/files/a%7Cb.exe" << "a_b.exe";
    QTest::newRow("colon") << "/files/c:setup.exe" << "c_setup.exe";
    QTest::newRow("* and ?") << "/files/a*b%3F.exe" << "a_b_.exe";
    QTest::newRow("backslash") << "/files/a%5C..%5Csetup.exe" << "a_.._setup.exe";
    QTest::newRow("control character") << "/files/a%01.exe" << "a_.exe";
    QTest::newRow("line end") << "/files/a%0A.exe" << "a_.exe";
    QTest::newRow("delete character") << "/files/a%7F.exe" << "a_.exe";
}

void TestHttpGet::namesKeepWhatWindowsCanHold()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    const QByteArray package = pattern(3000);
    const QString url = m_server->url(path);
    // The server is given the decoded path, so it answers the request the encoded URL makes.
    m_server->setContent(QUrl(url).path(), package);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    get.download(8, url);
    QTRY_VERIFY_WITH_TIMEOUT(done.count() + failed.count() > 0, kTimeout);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.at(0).at(1).toString(), downloadPath(name));
    QCOMPARE(readAll(downloadPath(name)), package);
    QCOMPARE(readAll(downloadPath(name + ".zv.src")), url.toUtf8());
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{name, name + ".zv.src"}));

    // The same URL again finds its package under that name.
    HttpGet again;
    QSignalSpy againDone(&again, &HttpGet::finished);
    again.download(8, url);
    // The second download finds the package by its record and finishes inside download(), with no
    // new request.
    QCOMPARE(againDone.count(), 1);
    QCOMPARE(againDone.at(0).at(1).toString(), downloadPath(name));
    QCOMPARE(m_server->requestCount(), 1);
}

// Under each name a download keeps beside a package, something that is not
// a plain file of its own: a link to a user's file, a second name of one, a
// FIFO, a folder, a file larger than any it writes there. Each lies beside
// what an interrupted download of the URL left (kept part, task file,
// validator); for the record rows a file named as the package lies there
// too. The thing is left as it is, never written through, opened or sent,
// and the package goes to the next name.
void TestHttpGet::foreignCompanionsAreLeftAlone_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("at");

    // Four suffixes times five kinds make twenty rows. Only the oversized ".zv" row keeps the name
    // "tool.exe".
    const QStringList suffixes{".zv", ".zv.td", ".zv.tag", ".zv.src"};
    for (const QString& suffix : suffixes) {
        for (const char* kind : {"link", "hard link", "fifo", "folder", "oversized"}) {
            // A kept part beside this URL's task file is the download's own;
            // more than the package holds cannot be part of it: it starts over.
            const QString at = suffix == ".zv" && qstrcmp(kind, "oversized") == 0 ? "tool.exe" : "tool (2).exe";
            QTest::addRow("%s %s", qPrintable(suffix), kind) << suffix << QString(kind) << at;
        }
    }
}

void TestHttpGet::foreignCompanionsAreLeftAlone()
{
    QFETCH(QString, suffix);
    QFETCH(QString, kind);
    QFETCH(QString, at);

    const QByteArray package = pattern(5000);
    m_server->setContent("/pkg/tool.exe", package);
    m_server->setValidators("/pkg/tool.exe", "\"v1\"", QByteArray());
    const QString url = m_server->url("/pkg/tool.exe");

    // What an interrupted download of this URL would leave: 1000 kept bytes, the task file and a
    // validator.
    writeFile(downloadPath("tool.exe.zv"), package.left(1000));
    writeFile(downloadPath("tool.exe.zv.td"), url.toUtf8());
    writeFile(downloadPath("tool.exe.zv.tag"), "\"v1\"");
    // For record rows, a different package sits at "tool.exe", so that only the record could make
    // the name look like this URL's own.
    if (suffix == ".zv.src")
        writeFile(downloadPath("tool.exe"), pattern(5000, 2));

    // What the user's file holds is what the old name's file would hold to
    // pass as the download's own.
    QByteArray userData = "the user's own file";
    // The content chosen is what would make the thing pass for this download's own file if it were
    // read.
    if (suffix == ".zv.td" || suffix == ".zv.src")
        userData = url.toUtf8();
    else if (suffix == ".zv.tag")
        userData = "\"a secret of the user\"";
    const QString thing = downloadPath("tool.exe" + suffix);
    const QString userFile = m_programDir->path() + "/user.txt";
    // Removes what was prepared under this suffix, so the foreign thing can take its place.
    QVERIFY(QFile::remove(thing) || !QFile::exists(thing));
    std::unique_ptr<FifoWatchdog> watchdog;
    QByteArray oversized;
    if (kind == "link" || kind == "hard link") {
        writeFile(userFile, userData);
        if (kind == "link")
            QVERIFY(QFile::link(userFile, thing));
        else
            QCOMPARE(QProcess::execute("ln", {userFile, thing}), 0);
    } else if (kind == "fifo") {
        if (!makeFifo(thing))
            QSKIP("mkfifo is not available");
        watchdog.reset(new FifoWatchdog(thing));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(thing));
    } else {
        // For ".zv": 6000 bytes, more than the 5000-byte package. For the others: the user data
        // plus 128 KiB.
        oversized = suffix == ".zv" ? pattern(6000, 3) : (userData + QByteArray(128 * 1024, 'x'));
        writeFile(thing, oversized);
    }

    HttpGet get;
    // With the package size known, a kept part larger than it cannot belong to the package.
    get.setPackageSize(package.size());
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    get.download(9, url);
    QTRY_VERIFY_WITH_TIMEOUT(done.count() + failed.count() > 0, kTimeout);
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "the download waited for a writer of the FIFO");
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.at(0).at(1).toString(), downloadPath(at));
    QCOMPARE(readAll(downloadPath(at)), package);
    QCOMPARE(readAll(downloadPath(at + ".zv.src")), url.toUtf8());

    // Nothing read from the thing reached the server; no kept part was used.
    for (const HttpFixture::Request& request : m_server->requests()) {
        // No request carries the user's validator, and none asks for a range, even where the
        // download stays at "tool.exe" and starts over.
        QVERIFY(!request.header("If-Range").contains("secret"));
        QVERIFY(!request.hasHeader("Range"));
    }
    // In the one row that keeps the name, the oversized part has been replaced, so there is
    // nothing left to compare.
    if (at == "tool.exe")
        return;
    if (kind == "link") {
        QCOMPARE(QFileInfo(thing).symLinkTarget(), userFile);
        QCOMPARE(readAll(userFile), userData);
    } else if (kind == "hard link") {
        QVERIFY(QFileInfo(thing).isFile());
        QCOMPARE(readAll(userFile), userData);
    } else if (kind == "fifo") {
        QVERIFY(isFifo(thing));
    } else if (kind == "folder") {
        QVERIFY(QFileInfo(thing).isDir());
    } else {
        QCOMPARE(readAll(thing), oversized);
    }
    // The interrupted download's files stay as they were, beside the thing.
    if (suffix != ".zv")
        QCOMPARE(readAll(downloadPath("tool.exe.zv")), package.left(1000));
}

// A continue reads the URL from the task file: only from one of its own.
void TestHttpGet::resumeReadsOnlyItsOwnTaskFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a file naming another URL") << "link";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a file too large for a URL") << "oversized";
}

void TestHttpGet::resumeReadsOnlyItsOwnTaskFile()
{
    QFETCH(QString, kind);
    const QByteArray package = pattern(60000);
    m_server->setContent("/pkg/tool.exe", package);
    m_server->setContent("/other/tool.exe", pattern(60000, 4));
    // Each reply is held after 1000 bytes so the download can be paused in the middle.
    m_server->setStallAfter(1000);
    const QString url = m_server->url("/pkg/tool.exe");

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(5, url);
    // A count of 1 means the first reply is being held.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    get.pause();
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);
    m_server->setStallAfter(-1);
    // The stall is lifted before the held reply is released, so the resume runs to the end.
    m_server->releaseStalls();

    const QString task = downloadPath("tool.exe.zv.td");
    // The task file is replaced by something that is not the download's own.
    QVERIFY(QFile::remove(task));
    std::unique_ptr<FifoWatchdog> watchdog;
    if (kind == "link") {
        const QString userFile = m_programDir->path() + "/user.txt";
        writeFile(userFile, m_server->url("/other/tool.exe").toUtf8());
        QVERIFY(QFile::link(userFile, task));
    } else if (kind == "fifo") {
        if (!makeFifo(task))
            QSKIP("mkfifo is not available");
        watchdog.reset(new FifoWatchdog(task));
    } else {
        // The other URL followed by 128 KiB of spaces.
        writeFile(task, m_server->url("/other/tool.exe").toUtf8() + QByteArray(128 * 1024, ' '));
    }

    get.resume();
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "continue waited for a writer of the FIFO");
    QVERIFY(done.wait(kTimeout));
    // The download's own URL; a task file not of its own is left alone.
    QCOMPARE(readAll(done.at(0).at(1).toString()), package);
    for (const HttpFixture::Request& request : m_server->requests())
        QCOMPARE(request.path, QByteArray("/pkg/tool.exe"));
    if (kind == "link")
        QVERIFY(QFileInfo(task).isSymLink());
    else if (kind == "fifo")
        QVERIFY(isFifo(task));
}

void TestHttpGet::whatCountsAsFinished_data()
{
    QTest::addColumn<QString>("there");    // what stands at Download/setup.exe
    QTest::addColumn<QString>("source");   // what setup.exe.zv.src holds: this, other or none
    QTest::addColumn<QString>("recorded"); // the finished list's file for the entry: this, other or none
    QTest::addColumn<bool>("finishedAtOnce");

    QTest::newRow("URL kept beside it") << "file" << "this" << "none" << true;
    QTest::newRow("another URL kept beside it") << "file" << "other" << "none" << false;
    QTest::newRow("another URL kept, recorded for the entry") << "file" << "other" << "this" << false;
    QTest::newRow("nothing kept: an older version's or a user's file") << "file" << "none" << "none" << false;
    QTest::newRow("nothing kept, recorded for the entry") << "file" << "none" << "this" << true;
    QTest::newRow("nothing kept, the entry's record names another file") << "file" << "none" << "other" << false;
    QTest::newRow("a folder") << "folder" << "this" << "this" << false;
    // The installer would get the user's file.
    QTest::newRow("a link to a user's file, URL kept") << "link" << "this" << "this" << false;
    QTest::newRow("a second name of a user's file, URL kept") << "hard link" << "this" << "this" << false;
}

// Two vendors' "setup.exe": a file under the name is this download's only
// when it is known to come from this URL; otherwise the package goes to
// "setup (2).exe" and the file there is left alone.
void TestHttpGet::whatCountsAsFinished()
{
    QFETCH(QString, there);
    QFETCH(QString, source);
    QFETCH(QString, recorded);
    QFETCH(bool, finishedAtOnce);

    const QByteArray package = pattern(5000);
    m_server->setContent("/vendor-b/setup.exe", package);
    const QString url = m_server->url("/vendor-b/setup.exe");
    const QString taken = downloadPath("setup.exe");
    const QString userFile = m_programDir->path() + "/user.exe";
    // Puts a folder, a plain file, or a link of either kind to a user's file at the name the
    // package would take.
    if (there == "folder") {
        QVERIFY(QDir().mkpath(taken));
    } else if (there == "file") {
        writeFile(taken, "vendor A's installer");
    } else {
        writeFile(userFile, "vendor A's installer");
        if (there == "link")
            QVERIFY(QFile::link(userFile, taken));
        else
            QCOMPARE(QProcess::execute("ln", {userFile, taken}), 0);
    }
    if (source != "none")
        writeFile(taken + ".zv.src", (source == "this" ? url : m_server->url("/vendor-a/setup.exe")).toUtf8());
    // Another URL's kept part under the name stays as it is.
    writeFile(downloadPath("setup.exe.zv"), "kept");
    writeFile(downloadPath("setup.exe.zv.td"), m_server->url("/vendor-a/setup.exe").toUtf8());

    HttpGet get;
    // setRecordedFile gives the finished-list record for this entry: this name or another file.
    if (recorded != "none")
        get.setRecordedFile(recorded == "this" ? taken : downloadPath("other.exe"));
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(1, url);

    // A file known to be this URL's finishes inside download(), with no request, and another URL's
    // kept part is left alone.
    if (finishedAtOnce) {
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0), (QVariantList{1, taken}));
        QVERIFY(!get.isDownloading());
        QCOMPARE(m_server->requestCount(), 0);
        QCOMPARE(readAll(downloadPath("setup.exe.zv")), QByteArray("kept"));
        return;
    }
    // Otherwise finished comes later, after a real transfer under "setup (2).exe".
    QCOMPARE(done.count(), 0);
    QVERIFY(done.wait(kTimeout));
    const QString own = downloadPath("setup (2).exe");
    QCOMPARE(done.at(0), (QVariantList{1, own}));
    QCOMPARE(readAll(own), package);
    QCOMPARE(readAll(own + ".zv.src"), url.toUtf8());
    if (there == "folder")
        QVERIFY(QFileInfo(taken).isDir());
    else
        QCOMPARE(readAll(taken), QByteArray("vendor A's installer"));
    if (there == "link")
        QCOMPARE(QFileInfo(taken).symLinkTarget(), userFile);
    QCOMPARE(readAll(downloadPath("setup.exe.zv")), QByteArray("kept"));
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), m_server->url("/vendor-a/setup.exe").toUtf8());

    // The next download of the URL finds its own package at once.
    HttpGet again;
    QSignalSpy againDone(&again, &HttpGet::finished);
    again.download(1, url);
    // The record under "setup (2).exe" makes the next download finish at once, with no new
    // request.
    QCOMPARE(againDone.count(), 1);
    QCOMPARE(againDone.at(0), (QVariantList{1, own}));
    QCOMPARE(m_server->requestCount(), 1);
}

void TestHttpGet::nameTakenDuringTheTransfer()
{
    const QByteArray package = pattern(100000);
    m_server->setContent("/pkg/setup.exe", package);
    // The reply is held after 1000 bytes while the user copies a file into the name.
    m_server->setStallAfter(1000);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(3, m_server->url("/pkg/setup.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    // The name is taken only after the transfer started. The download finishes under "setup
    // (2).exe" and the user's copy stays.
    writeFile(downloadPath("setup.exe"), "copied in by the user");

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup (2).exe"));
    QCOMPARE(readAll(downloadPath("setup (2).exe")), package);
    QCOMPARE(readAll(downloadPath("setup.exe")), QByteArray("copied in by the user"));
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files),
             (QStringList{"setup (2).exe", "setup (2).exe.zv.src", "setup.exe"}));
}

void TestHttpGet::resumeAfterFailureUsesHeldUrl()
{
    const QByteArray source = pattern(80000);
    // The first attempt gets a 404 and fails; the test expects it to be resumable.
    m_server->setStatus("/pkg/setup.exe", 404);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 5 .* failed"));
    get.download(5, m_server->url("/pkg/setup.exe"));
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);
    // The task file went astray meanwhile: the downloader still knows the URL.
    QVERIFY(QFile::remove(downloadPath("setup.exe.zv.td")));

    m_server->setContent("/pkg/setup.exe", source);
    get.resume();
    // Even with the task file gone, resume() starts a transfer again from the URL the downloader
    // holds.
    QVERIFY(get.isDownloading());
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(0).toInt(), 5);
    QCOMPARE(readAll(downloadPath("setup.exe")), source);

    // Nothing to go on with: nothing happens.
    HttpGet idle;
    idle.resume();
    QVERIFY(!idle.isDownloading());
    // Two requests: the 404 and the retry. The idle downloader sent none.
    QCOMPARE(m_server->requestCount(), 2);
}

void TestHttpGet::pauseAndResumeOutsideTheirStateDoNothing()
{
    const QByteArray source = pattern(60000);
    m_server->setContent("/pkg/setup.exe", source);
    m_server->setStallAfter(1000);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(5, m_server->url("/pkg/setup.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    // resume() while already downloading changes nothing; there is still only one request.
    get.resume();
    QVERIFY(get.isDownloading());

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    // pause() after finishing, even twice, neither emits anything nor removes the package.
    get.pause();
    get.pause();
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
}

void TestHttpGet::sameNameDownloadsTakeTheirOwnNames()
{
    const QByteArray first = pattern(200000, 1);
    const QByteArray second = pattern(200000, 2);
    const QByteArray third = pattern(1000, 3);
    m_server->setContent("/a/setup.exe", first);
    m_server->setContent("/b/setup.exe", second);
    m_server->setContent("/c/setup.exe", third);
    // Both replies are held after 50000 bytes.
    m_server->setStallAfter(50000);

    HttpGet a;
    HttpGet b;
    QSignalSpy aDone(&a, &HttpGet::finished);
    QSignalSpy bDone(&b, &HttpGet::finished);
    a.download(1, m_server->url("/a/setup.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("setup.exe.zv")), qint64(50000), kTimeout);
    // Paused, the first one still owns its name.
    a.pause();

    // The paused first download's task file still claims "setup.exe", so the second one takes
    // "setup (2).exe".
    b.download(2, m_server->url("/b/setup.exe"));
    QVERIFY(b.isDownloading());
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("setup (2).exe.zv")), qint64(50000), kTimeout);
    QCOMPARE(sizeOf(downloadPath("setup.exe.zv")), qint64(50000));
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), m_server->url("/a/setup.exe").toUtf8());

    m_server->setStallAfter(-1);
    m_server->releaseStalls();
    QVERIFY(bDone.wait(kTimeout));
    a.resume();
    QVERIFY(aDone.wait(kTimeout));
    QCOMPARE(aDone.at(0), (QVariantList{1, downloadPath("setup.exe")}));
    QCOMPARE(bDone.at(0), (QVariantList{2, downloadPath("setup (2).exe")}));
    QCOMPARE(readAll(downloadPath("setup.exe")), first);
    QCOMPARE(readAll(downloadPath("setup (2).exe")), second);

    // A third vendor's, and each one again: its own file, at once.
    HttpGet c;
    QSignalSpy cDone(&c, &HttpGet::finished);
    c.download(3, m_server->url("/c/setup.exe"));
    QVERIFY(cDone.wait(kTimeout));
    QCOMPARE(readAll(cDone.at(0).at(1).toString()), third);
    QCOMPARE(cDone.at(0).at(1).toString(), downloadPath("setup (3).exe"));
    const int requests = m_server->requestCount();
    // A fresh downloader for each URL finishes at once under its own name, found through the
    // ".zv.src" record.
    for (const auto& [id, path, file] : {std::make_tuple(1, "/a/setup.exe", "setup.exe"),
                                         std::make_tuple(2, "/b/setup.exe", "setup (2).exe"),
                                         std::make_tuple(3, "/c/setup.exe", "setup (3).exe")}) {
        HttpGet again;
        QSignalSpy againDone(&again, &HttpGet::finished);
        again.download(id, m_server->url(path));
        QCOMPARE(againDone.count(), 1);
        QCOMPARE(againDone.at(0).at(1).toString(), downloadPath(file));
    }
    // The repeated downloads sent no requests.
    QCOMPARE(m_server->requestCount(), requests);
}

// An entry whose URL ends in another download's data file name.
void TestHttpGet::anotherDownloadsDataFileIsNotFinished()
{
    const QByteArray running = pattern(200000, 1);
    const QByteArray other = pattern(3000, 2);
    m_server->setContent("/a/setup.exe", running);
    // This URL's file name equals the running download's data file name. The number then goes
    // before the last suffix, giving "setup.exe (2).zv".
    m_server->setContent("/b/setup.exe.zv", other);
    m_server->setStallAfter(50000);

    HttpGet a;
    a.download(1, m_server->url("/a/setup.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("setup.exe.zv")), qint64(50000), kTimeout);

    m_server->setStallAfter(-1);
    HttpGet b;
    QSignalSpy bDone(&b, &HttpGet::finished);
    b.download(2, m_server->url("/b/setup.exe.zv"));
    QCOMPARE(bDone.count(), 0);
    QVERIFY(bDone.wait(kTimeout));
    QCOMPARE(bDone.at(0), (QVariantList{2, downloadPath("setup.exe (2).zv")}));
    QCOMPARE(readAll(downloadPath("setup.exe (2).zv")), other);
    QCOMPARE(readAll(downloadPath("setup.exe.zv")), running.left(50000));
    // The running download is untouched and still under way.
    QVERIFY(a.isDownloading());
}

void TestHttpGet::progressCountsKeptPart()
{
    const int mb = 1024 * 1024;
    const QByteArray source = pattern(4 * mb);
    m_server->setContent("/pkg/big.exe", source);
    const QString url = m_server->url("/pkg/big.exe");
    writeFile(downloadPath("big.exe.zv"), source.left(mb));
    writeFile(downloadPath("big.exe.zv.td"), url.toUtf8());
    // The network library reports progress at most every 100 ms, and drops
    // reports that come sooner: hold the reply a few bytes short of half the
    // rest, then let single bytes through 150 ms apart until one is reported.
    const int held = 3 * mb / 2 - 8;
    m_server->setStallAfter(held);

    HttpGet get;
    // -1 before any download has started.
    QCOMPARE(get.progress(), -1);
    QSignalSpy progress(&get, &HttpGet::downloadProgress);
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(12, url);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    // A report counts once its received bytes pass the kept 1 MiB plus the held part, that is 2.5
    // MiB - 8.
    auto reportedAfterHold = [&] { return !progress.isEmpty() && progress.last().at(1).toLongLong() > mb + held; };
    for (int i = 0; i < 8 && !reportedAfterHold(); ++i) {
        QTest::qWait(150);
        // Lets one byte through; the reply is held again right after, as the next wait checks.
        m_server->releaseStalls(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
        QTest::qWait(50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(reportedAfterHold(), kTimeout);
    // At most 2.5 MiB, so the report is one of the released single bytes, not the rest of the
    // body.
    QVERIFY(progress.last().at(1).toLongLong() <= 5 * mb / 2);

    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(0).toInt(), 12);
    // The total is the whole 4 MiB, kept part included.
    QCOMPARE(last.at(2).toLongLong(), qint64(4 * mb));
    // About 2.5 MiB of 4 MiB is 62.5%, which truncates to 62.
    QCOMPARE(get.progress(), 62);
    // Every report counts the kept 1 MiB, even the first.
    for (const QList<QVariant>& step : qAsConst(progress))
        QVERIFY(step.at(1).toLongLong() >= mb);

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("big.exe")), source);
    QCOMPARE(get.progress(), 100);
}

void TestHttpGet::lateLastBytesAreReportedOnce()
{
    // Bytes that come after the network library's 100 ms between reports are
    // reported as they come, and again when the reply ends: as on a loaded
    // machine, the whole body comes late here.
    const QByteArray source = pattern(10000);
    m_server->setContent("/pkg/late.exe", source);
    // The reply is held before any body byte.
    m_server->setStallAfter(0);
    HttpGet get;
    QSignalSpy progress(&get, &HttpGet::downloadProgress);
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(12, m_server->url("/pkg/late.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    QTest::qWait(200);
    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    // Exactly one report of the full 10000 out of 10000.
    QCOMPARE(progress.count(QVariantList{12, qint64(10000), qint64(10000)}), 1);
    QCOMPARE(get.progress(), 100);
}

void TestHttpGet::iconsOneAtATimeInAscendingId()
{
    m_server->setContent("/icons/7.png", "seven");
    m_server->setContent("/icons/5.png", "five");
    m_server->setContent("/icons/old/3.png", "three, old");
    m_server->setContent("/icons/new/3.png", "three");
    // Each icon reply is held after 2 bytes, so the first icon stays in flight.
    m_server->setStallAfter(2);

    HttpGet icons;
    QList<int> order;
    QStringList contentsAtSignal;
    // Records each icon's id and its content at the moment of the signal; icons signal with the
    // ".zv" path, which must still be readable then.
    connect(&icons, &HttpGet::finished, this, [&](int id, const QString& file) {
        order << id;
        QVERIFY(file.endsWith(".zv"));
        contentsAtSignal << QString::fromUtf8(readAll(file));
    });

    icons.addIconTask(7, m_server->url("/icons/7.png"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    // softID gives the id of the icon in flight.
    QCOMPARE(icons.softID(), 7);
    // Adding the icon that is in flight again is ignored. A second task for id 3 replaces the
    // first one's URL.
    icons.addIconTask(7, m_server->url("/icons/7.png")); // in flight and alone
    icons.addIconTask(5, m_server->url("/icons/5.png"));
    icons.addIconTask(3, m_server->url("/icons/old/3.png"));
    icons.addIconTask(3, m_server->url("/icons/new/3.png"));
    QTest::qWait(100);
    // Only one request while the first is held: icons go one at a time.
    QCOMPARE(m_server->requestCount(), 1);

    m_server->setStallAfter(-1);
    m_server->releaseStalls();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, kTimeout);
    // After 7, which was in flight, the queue runs in ascending id: 3 before 5.
    QCOMPARE(order, QList<int>({7, 3, 5}));
    QCOMPARE(contentsAtSignal, QStringList({"seven", "three", "five"}));
    // 0 once the queue is empty.
    QCOMPARE(icons.softID(), 0);

    QStringList paths;
    for (const HttpFixture::Request& request : m_server->requests())
        paths << QString::fromLatin1(request.path);
    QCOMPARE(paths, QStringList({"/icons/7.png", "/icons/new/3.png", "/icons/5.png"}));
    QCOMPARE(readAll(iconPath("7.png")), QByteArray("seven"));
    QCOMPARE(readAll(iconPath("3.png")), QByteArray("three"));
    QCOMPARE(readAll(iconPath("5.png")), QByteArray("five"));
    // No ".zv" part is left in the icon folder.
    QCOMPARE(QDir(iconPath(QString())).entryList({"*.zv"}, QDir::Files), QStringList());
}

void TestHttpGet::failedIconLeavesNoFile()
{
    m_server->setStatus("/icons/9.png", 404);
    m_server->setContent("/icons/10.png", "ten");

    HttpGet icons;
    QSignalSpy done(&icons, &HttpGet::finished);
    icons.addIconTask(9, m_server->url("/icons/9.png"));
    icons.addIconTask(10, m_server->url("/icons/10.png"));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kTimeout);

    QCOMPARE(done.at(0).at(0).toInt(), 9);
    // A failed icon still signals finished with its ".zv" path, but no file is left there or under
    // the icon's name, and the queue goes on to 10.
    QCOMPARE(done.at(0).at(1).toString(), iconPath("9.png.zv"));
    QVERIFY(!QFile::exists(iconPath("9.png.zv")));
    QVERIFY(!QFile::exists(iconPath("9.png")));
    QCOMPARE(done.at(1).at(0).toInt(), 10);
    QCOMPARE(readAll(iconPath("10.png")), QByteArray("ten"));
}

void TestHttpGet::iconPartNotOursStays_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a user's file") << "link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

// Whatever lies under an icon's part name that is not a file of ours is
// neither written through, waited on nor deleted: that icon fails to the
// default (no file to read) and the queue goes on.
void TestHttpGet::iconPartNotOursStays()
{
    QFETCH(QString, kind);
    m_server->setContent("/icons/21.png", "twenty-one");
    m_server->setContent("/icons/22.png", "twenty-two");
    QVERIFY(QDir().mkpath(iconPath(QString())));
    const QString part = iconPath("21.png.zv");
    const QString userFile = m_programDir->path() + "/user.txt";
    std::unique_ptr<FifoWatchdog> watchdog;
    if (kind == "link") {
        writeFile(userFile, "the user's own file");
        QVERIFY(QFile::link(userFile, part));
    } else if (kind == "fifo") {
        if (!makeFifo(part))
            QSKIP("mkfifo is not available");
        watchdog.reset(new FifoWatchdog(part));
    } else {
        QVERIFY(QDir().mkdir(part));
    }

    HttpGet icons;
    QSignalSpy done(&icons, &HttpGet::finished);
    icons.addIconTask(21, m_server->url("/icons/21.png"));
    icons.addIconTask(22, m_server->url("/icons/22.png"));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kTimeout);
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "the queue waited for a writer of the FIFO");

    QCOMPARE(done.at(0).at(0).toInt(), 21);
    // An empty path for the icon that could not use its part name.
    QCOMPARE(done.at(0).at(1).toString(), QString());
    QVERIFY(!QFile::exists(iconPath("21.png")));
    const QFileInfo left(part);
    if (kind == "link") {
        QVERIFY(left.isSymLink());
        QCOMPARE(readAll(userFile), QByteArray("the user's own file"));
    } else if (kind == "folder") {
        QVERIFY(left.isDir());
    } else {
        // The FIFO is still there.
        QVERIFY(left.exists() && !left.isFile() && !left.isDir());
    }
    QCOMPARE(done.at(1).at(0).toInt(), 22);
    QCOMPARE(readAll(iconPath("22.png")), QByteArray("twenty-two"));
}

void TestHttpGet::iconsLeaveNoTemporaryFiles()
{
    m_server->setContent("/icons/1.png", "one, new");
    m_server->setContent("/icons/2.png", "two");
    QVERIFY(QDir().mkpath(iconPath(QString())));
    // An icon saved in an earlier run.
    writeFile(iconPath("1.png"), "one, from the last run");

    {
        HttpGet icons;
        QSignalSpy done(&icons, &HttpGet::finished);
        // An icon already there from an earlier run is replaced.
        icons.addIconTask(1, m_server->url("/icons/1.png"));
        QVERIFY(done.wait(kTimeout));
        QCOMPARE(readAll(iconPath("1.png")), QByteArray("one, new"));

        // The queue ends while an icon is in flight.
        m_server->setStallAfter(1);
        icons.addIconTask(2, m_server->url("/icons/2.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
        QVERIFY(QFile::exists(iconPath("2.png.zv")));
    }
    // Only the finished icon remains; the part of the icon in flight is removed when the
    // downloader goes.
    QCOMPARE(QDir(iconPath(QString())).entryList(QDir::Files), QStringList{"1.png"});
}

void TestHttpGet::oversizedIconLeavesNoFile_data()
{
    QTest::addColumn<bool>("endless");
    QTest::newRow("2 MiB announced") << false;
    QTest::newRow("a body without length that never ends") << true;
}

void TestHttpGet::oversizedIconLeavesNoFile()
{
    QFETCH(bool, endless);
    ScriptedSite site;
    QVERIFY(site.listen());
    if (endless)
        site.add(head200(), pattern(65536), true);
    else
        site.add(head200(2 * 1024 * 1024), pattern(2 * 1024 * 1024));
    site.add(head200(3), "ten");

    HttpGet icons;
    QList<qint64> sizesAtSignal;
    connect(&icons, &HttpGet::finished, this, [&](int, const QString& file) { sizesAtSignal << sizeOf(file); });
    // Icons are capped at 1048576 bytes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("icon of 9 from .* is larger than 1048576 bytes"));
    icons.addIconTask(9, site.url("/icons/9.png"));
    icons.addIconTask(10, site.url("/icons/10.png"));
    QTRY_COMPARE_WITH_TIMEOUT(sizesAtSignal.size(), 2, kTimeout);

    // Receivers find nothing to decode; nothing of it stays.
    QCOMPARE(sizesAtSignal.at(0), qint64(0));
    QVERIFY(!QFile::exists(iconPath("9.png.zv")));
    QVERIFY(!QFile::exists(iconPath("9.png")));
    QCOMPARE(readAll(iconPath("10.png")), QByteArray("ten"));
}

void TestHttpGet::iconHeldBackFailsInTime_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("no answer at all") << int(HoldingSite::Silent);
    QTest::newRow("head, then nothing") << int(HoldingSite::HeadOnly);
    QTest::newRow("a byte now and then") << int(HoldingSite::Trickle);
}

// One site that holds its icon back fails that icon in time: the default
// picture, and the next icon is fetched.
void TestHttpGet::iconHeldBackFailsInTime()
{
    QFETCH(int, mode);
    HoldingSite site(static_cast<HoldingSite::Mode>(mode));
    QVERIFY(site.listen());
    m_server->setContent("/icons/10.png", "ten");
    // A 600 ms limit for the held icon; cleanup restores the default.
    HttpGet::setTransferTimeout(600);

    HttpGet icons;
    QList<QPair<int, qint64>> seen; // id, size of the file at the signal
    connect(&icons, &HttpGet::finished, this,
            [&](int id, const QString& file) { seen << qMakePair(id, sizeOf(file)); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("icon of 9 from .* not whole within 600 ms"));
    icons.addIconTask(9, site.url("/icons/9.png"));
    icons.addIconTask(10, m_server->url("/icons/10.png"));
    // Ten seconds covers the 600 ms timeout and the second icon with room to spare.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 10000);

    // Icon 9 fails with no file, and icon 10 is still fetched.
    QCOMPARE(seen.at(0), qMakePair(9, qint64(0)));
    QVERIFY(!QFile::exists(iconPath("9.png.zv")));
    QVERIFY(!QFile::exists(iconPath("9.png")));
    QCOMPARE(seen.at(1).first, 10);
    QCOMPARE(readAll(iconPath("10.png")), QByteArray("ten"));
}

void TestHttpGet::compressedIconIsNotInflated_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("kept");
    QTest::newRow("gzip") << QByteArray("gzip") << gzip("nine") << false;
    // qCompress without its 4 size bytes is a zlib stream, which is what "deflate" sends.
    QTest::newRow("deflate") << QByteArray("deflate") << qCompress(QByteArray("nine")).mid(4) << false;
    // Inflated, 64 MiB from 64 KiB.
    QTest::newRow("gzip bomb") << QByteArray("gzip") << gzip(QByteArray(64 * 1024 * 1024, '\0')) << false;
    QTest::newRow("identity") << QByteArray("identity") << QByteArray("nine") << true;
}

// Icons are asked for as they are; an answer in another encoding is no
// picture and is never inflated.
void TestHttpGet::compressedIconIsNotInflated()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(bool, kept);
    // Keeps every body under the 1 MiB icon cap, so rejection comes from the encoding alone.
    QVERIFY(body.size() < 1024 * 1024);
    ScriptedSite site;
    QVERIFY(site.listen());
    site.add(head200(body.size()) + "Content-Encoding: " + encoding + "\r\n", body);
    site.add(head200(3), "ten");

    HttpGet icons;
    QList<QPair<int, QByteArray>> seen; // id, the file at the signal
    connect(&icons, &HttpGet::finished, this,
            [&](int id, const QString& file) { seen << qMakePair(id, readAll(file)); });
    if (!kept)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("icon of 9 from .* is sent as \\W*" + encoding));
    icons.addIconTask(9, site.url("/icons/9.png"));
    icons.addIconTask(10, site.url("/icons/10.png"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, kTimeout);

    QCOMPARE(site.requests.size(), 2);
    for (const QByteArray& request : qAsConst(site.requests)) {
        // Lowercased so that the header name's case does not matter; both requests ask for
        // identity.
        QVERIFY2(request.toLower().contains("\r\naccept-encoding: identity\r\n"), request.constData());
    }
    // Only the identity answer is kept. Compressed answers leave no file, and the queue still
    // fetches icon 10.
    QCOMPARE(seen.at(0), qMakePair(9, kept ? QByteArray("nine") : QByteArray()));
    QCOMPARE(readAll(iconPath("9.png")), kept ? QByteArray("nine") : QByteArray());
    QCOMPARE(QFile::exists(iconPath("9.png")), kept);
    QVERIFY(!QFile::exists(iconPath("9.png.zv")));
    QCOMPARE(readAll(iconPath("10.png")), QByteArray("ten"));
}

QTEST_MAIN(TestHttpGet)
#include "tst_httpget.moc"
