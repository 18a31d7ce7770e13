/*
 * Drives IPCObject against a local service run as a child process, over the pipe named by
 * LocalServerPipeName. Each test starts the service and waits for its "listening" line. It then
 * connects and waits for "paired N", where N counts the connections the service has taken. Writes
 * are checked through the service's "line" output. Reads are checked by service commands such as
 * raw, send and sendfile, whose bytes reach Recorder through IPCObject's reader thread. Thread and
 * descriptor counts from /proc show when connect adds a reader and when close or a failure removes
 * it, and lastError shows which failure, if any, ended the link.
 */
#include "plugin/ipc/ipclistenerbase.h"
#include "plugin/ipc/ipcmessage.h"
#include "plugin/ipc/ipcobject.h"
#include "common/localserverpipename.h"
#include "plugin/ipc/textconv.h"
#include "servicefixture.h"

#include <QtTest>

#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Collects each line the reader hands over, with the thread it came on; the mutex is needed
// because receive runs on the reader thread while the test polls lines() and threads() from its
// own.
class Recorder : public IPCListenerBase
{
public:
    void receive(std::string line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << QByteArray::fromStdString(line);
        m_threads.push_back(std::this_thread::get_id());
    }
    QList<QByteArray> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    QList<QByteArray> m_lines;
    std::vector<std::thread::id> m_threads;
};

// The pipe name as UTF-8, because connect takes a narrow string.
const std::string kPipe = toNarrow(LocalServerPipeName);

// The bytes are base64 encoded so that any byte, newline and zero included, fits on the one
// command line sent to the service.
QString raw(const QByteArray& bytes)
{
    return "raw " + QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TestIpcObject : public QObject
{
    Q_OBJECT
private slots:
    void connectWithoutServiceFails();
    void writtenLinesReachTheService();
    void receivedChunksBecomeLines_data();
    void receivedChunksBecomeLines();
    void lineCompletedByALaterWriteComesOnce();
    void overlongLineIsDroppedAndReadingGoesOn();
    void serviceClosingItsReaderEndsTheReader();
    void writeAfterServiceClosedFailsAndCloses();
    void closeEndsABlockedReader();
    void secondConnectLeavesOneReader();
    void manyCyclesNeitherHangNorLeak();
    void writeToAServiceThatNeverReadsIsBounded();

private:
    // Gives this test object its own runtime folder, which each service child inherits.
    PrivateRuntimeDir m_runtime;
};

void TestIpcObject::connectWithoutServiceFails()
{
    Recorder recorder;
    IPCObject ipc(&recorder);
    // With no service, connect fails yet leaves lastError at 0; write on the unconnected object
    // fails the same way, and close may be called twice.
    QVERIFY(!ipc.connect(kPipe));
    QCOMPARE(ipc.lastError(), 0u);
    QVERIFY(!ipc.write(IPCMessage::line("x", IPCMessage::User)));
    QCOMPARE(ipc.lastError(), 0u);
    ipc.close();
    ipc.close();
}

void TestIpcObject::writtenLinesReachTheService()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    QVERIFY(ipc.connect(kPipe));
    // Waiting for the pairing makes sure the service has taken this connection before the writes
    // are checked against it.
    QVERIFY(service.waitForLine("paired 1"));
    QVERIFY(ipc.write(IPCMessage::line("first", IPCMessage::User)));
    QVERIFY(ipc.write(IPCMessage::line("1,2,3", IPCMessage::ProductIds)));
    QString line;
    // The service prints each line it gets, already decoded and prefixed with the connection
    // number; lines come in the order written.
    QVERIFY(service.waitForLine("line 1 ", &line));
    QCOMPARE(line, QString(R"(line 1 {"message":{"info":"first"},"type":5})"));
    QVERIFY(service.waitForLine("line 1 ", &line));
    QCOMPARE(line, QString(R"(line 1 {"message":{"info":"1,2,3"},"type":4})"));
}

void TestIpcObject::receivedChunksBecomeLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    const QByteArray a = QByteArray("{\"type\":1}");
    const QByteArray b = QByteArray("{\"type\":2}");
    QTest::newRow("two lines in one write") << a.toBase64() + '\n' + b.toBase64() + '\n' << QList<QByteArray> { a, b };
    QTest::newRow("CR LF") << a.toBase64() + "\r\n" << QList<QByteArray> { a };
    QTest::newRow("empty line") << QByteArray("\n") << QList<QByteArray> { "" };
    QTest::newRow("zero byte") << QByteArray("ab\0cd", 5).toBase64() + '\n' << QList<QByteArray> { "ab" };
    QTest::newRow("longer than one read") << QByteArray(5000, 'x').toBase64() + '\n'
                                          << QList<QByteArray> { QByteArray(5000, 'x') };
}

void TestIpcObject::receivedChunksBecomeLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 1"));
    // run waits for "done raw", so the bytes have been written before the test waits for them to
    // arrive.
    QVERIFY(service.run(raw(bytes)));
    QTRY_COMPARE(recorder.lines(), lines);
    // receive must run on the reader thread, never on the test's thread.
    for (std::thread::id id : recorder.threads())
        QVERIFY(id != std::this_thread::get_id());
}

void TestIpcObject::lineCompletedByALaterWriteComesOnce()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 1"));
    const QByteArray line = QByteArray("{\"type\":3}").toBase64() + '\n';
    // Five base64 characters make no complete line; after 100 ms nothing must have been delivered.
    QVERIFY(service.run(raw(line.left(5))));
    QTest::qWait(100);
    QVERIFY(recorder.lines().isEmpty());
    QVERIFY(service.run(raw(line.mid(5))));
    QTRY_COMPARE(recorder.lines(), QList<QByteArray> { "{\"type\":3}" });
    // The extra wait lets a second delivery of the line show up before the count is checked.
    QTest::qWait(50);
    QCOMPARE(recorder.lines().size(), 1);
}

void TestIpcObject::overlongLineIsDroppedAndReadingGoesOn()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 1"));
    QTemporaryFile file;
    QVERIFY(file.open());
    // sendfile sends each line framed: 800 KiB of text is over 1 MiB of base64.
    file.write("{\"type\":1}\n");
    file.write("{\"big\":\"" + QByteArray(800 * 1024, 'x') + "\"}\n");
    file.write("{\"type\":2}\n");
    file.close();
    QVERIFY(service.run("sendfile " + file.fileName()));
    QTRY_COMPARE(recorder.lines(), (QList<QByteArray> { "{\"type\":1}", "{\"type\":2}" }));
    // Dropping the long line is no error: lastError stays 0.
    QCOMPARE(ipc.lastError(), 0u);
}

void TestIpcObject::serviceClosingItsReaderEndsTheReader()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 1"));
    // Counted after pairing, so the count includes the reader thread.
    const int threads = runningThreads();
    QVERIFY(service.run("close-reader"));
    // End of file is the service going away, not an endless run of empty reads.
    QTRY_COMPARE(ipc.lastError(), uint(Platform::ErrorBrokenPipe));
    QTRY_COMPARE(runningThreads(), threads - 1);
    // The writer is still open, so writes still go out.
    QVERIFY(ipc.write(IPCMessage::line("still", IPCMessage::User)));
    QVERIFY(service.waitForLine("line 1 "));
}

void TestIpcObject::writeAfterServiceClosedFailsAndCloses()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 1"));
    const int threads = runningThreads();
    QVERIFY(service.run("close-writer"));
    // The failed write closes the whole connection, reader thread included, before it returns,
    // since the count below is checked without waiting.
    QVERIFY(!ipc.write(IPCMessage::line("x", IPCMessage::User)));
    QCOMPARE(ipc.lastError(), uint(Platform::ErrorNoData));
    // Closed: reader gone, and the next write fails without a new error.
    QCOMPARE(runningThreads(), threads - 1);
    QVERIFY(service.waitForLine("disconnected reader 1"));
    QVERIFY(!ipc.write(IPCMessage::line("y", IPCMessage::User)));
    QCOMPARE(ipc.lastError(), uint(Platform::ErrorNoData));
    // Reconnecting works and keeps the old error.
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 2"));
    QVERIFY(ipc.write(IPCMessage::line("z", IPCMessage::User)));
    QCOMPARE(ipc.lastError(), uint(Platform::ErrorNoData));
}

void TestIpcObject::closeEndsABlockedReader()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    // Counted before connect, so the reader thread is the +1 below.
    const int threads = runningThreads();
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(service.waitForLine("paired 1"));
    QCOMPARE(runningThreads(), threads + 1);
    QTest::qWait(50);
    // close must wake the reader blocked in its read and join it before returning, since the count
    // is checked right after without waiting; closing on request sets no error.
    ipc.close();
    QCOMPARE(runningThreads(), threads);
    QCOMPARE(ipc.lastError(), 0u);
    QVERIFY(service.waitForLine("disconnected"));
}

void TestIpcObject::secondConnectLeavesOneReader()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    const int threads = runningThreads();
    const int fds = openDescriptors();
    QVERIFY(ipc.connect(kPipe));
    // The second connect replaces the first: there is still only one reader thread.
    QVERIFY(ipc.connect(kPipe));
    QCOMPARE(runningThreads(), threads + 1);
    // Two connections, each with its wake-up descriptor.
    QCOMPARE(openDescriptors(), fds + 4);
    QVERIFY(service.waitForLine("paired 2"));
    QVERIFY(service.run("send {\"n\":1}"));
    // The service has taken two connections, yet the message reaches the recorder once, so only
    // one reader is delivering.
    QTRY_COMPARE(recorder.lines(), QList<QByteArray> { "{\"n\":1}" });
}

void TestIpcObject::manyCyclesNeitherHangNorLeak()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Recorder recorder;
    IPCObject ipc(&recorder);
    const int threads = runningThreads();
    const int fds = openDescriptors();
    // Closing at once races the new reader to its first read.
    for (int i = 1; i <= 1000; ++i) {
        QVERIFY(ipc.connect(kPipe));
        ipc.close();
        // Keep to the service's pace, or its backlog fills (a busy pipe).
        if (i % 10 == 0)
            QVERIFY(service.waitForLine("paired " + QString::number(i)));
    }
    // After 1000 connect and close pairs, thread and descriptor counts are back where they
    // started, even when close lands before the reader's first read.
    QCOMPARE(runningThreads(), threads);
    QCOMPARE(openDescriptors(), fds);
    QCOMPARE(ipc.lastError(), 0u);
}

void TestIpcObject::writeToAServiceThatNeverReadsIsBounded()
{
    // The service runs with --never-accept, so the write below finds nobody reading on the other
    // side.
    LocalServiceProcess service({ "--never-accept" });
    QVERIFY(service.started());
    Recorder recorder;
    // The second argument, 200 ms here, bounds how long a write may wait.
    IPCObject ipc(&recorder, 200ms);
    const int threads = runningThreads();
    QVERIFY(ipc.connect(kPipe));
    QVERIFY(!ipc.write(IPCMessage::line("nobody reads this", IPCMessage::User)));
    // The timed-out write reports ErrorSemTimeout and closes the connection with its reader, so
    // the thread count is back to its value before connect.
    QCOMPARE(ipc.lastError(), uint(Platform::ErrorSemTimeout));
    QCOMPARE(runningThreads(), threads);
    // Once closed by the timeout, the object fails further writes.
    QVERIFY(!ipc.write(IPCMessage::line("closed now", IPCMessage::User)));
}

QTEST_GUILESS_MAIN(TestIpcObject)
#include "tst_ipcobject.moc"
