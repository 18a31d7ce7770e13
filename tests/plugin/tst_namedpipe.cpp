/*
 * Checks the platform named-pipe layer against a local service process that each test starts for
 * itself. The cases cover how a pipe name maps to a socket path, open errors, and the errors seen
 * after the service closes one side. They also cover cancelled reads, writes and flushes bounded
 * by a deadline, a full accept backlog, and refusal of a socket another user owns. Every failure
 * is read back through Platform::lastError and compared as an unsigned code. Pipe handles sit in a
 * small owning wrapper, so they close on every exit path, including the early return of a failed
 * QVERIFY.
 */
#include "platform/namedpipe.h"
#include "platform/namedpipepath.h"
#include "platform/userpaths.h"
#include "common/localserverpipename.h"
#include "servicefixture.h"

#include <QStandardPaths>
#include <QtTest>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The pipe name as a std::wstring, the form openPipe and pipeSocketPath take.
const std::wstring kPipe = LocalServerPipeName;

// Turns a relative timeout into the absolute steady-clock deadline that the write and flush calls
// take. It is evaluated as the call's argument, so in(2000ms) ends two seconds after that call
// starts.
Platform::PipeDeadline in(std::chrono::milliseconds ms)
{
    return std::chrono::steady_clock::now() + ms;
}

// Owns one pipe handle and closes it when the test leaves scope. A default-constructed wrapper
// holds InvalidPipeHandle.
struct Handle {
    explicit Handle(Platform::PipeHandle h = Platform::InvalidPipeHandle) : h(h) {}
    ~Handle()
    {
        if (h)
            Platform::closePipe(h);
    }
    Platform::PipeHandle h;
};

} // namespace

class TestNamedPipe : public QObject
{
    Q_OBJECT
private slots:
    void pathIsTheSameForQtAndNativeCode_data();
    void pathIsTheSameForQtAndNativeCode();
    void openFailures_data();
    void openFailures();
    void readSeesServiceClosingAsBrokenPipe();
    void writeAfterServiceClosedFailsWithoutSignal();
    void cancelIsKeptUntilTheRead();
    void cancelWakesABlockedRead();
    void writeAndFlushAreBounded();
    void fullBacklogIsABusyPipe();
    void serverOfAnotherUserIsRefused();

private:
    // Built with the test object, so it is in place before any test slot runs.
    PrivateRuntimeDir m_runtime;
};

// Two rows: a runtime folder only its owner may enter, and one that others may also read and
// enter.
void TestNamedPipe::pathIsTheSameForQtAndNativeCode_data()
{
    QTest::addColumn<bool>("privateXdg");
    QTest::newRow("private XDG_RUNTIME_DIR") << true;
    QTest::newRow("XDG_RUNTIME_DIR open to others") << false;
}

// Points XDG_RUNTIME_DIR and TMPDIR at fresh temporary folders and computes the socket path with
// both the Qt helper and the native helper, which must agree. With a private runtime folder the
// path lies inside it. With one open to others, the path falls back to a prefixed folder under
// TMPDIR.
void TestNamedPipe::pathIsTheSameForQtAndNativeCode()
{
    QFETCH(bool, privateXdg);
    // Saved so the environment can be put back before any check runs.
    const QByteArray savedXdg = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    QTemporaryDir xdg;
    QTemporaryDir tmp;
    QFile::setPermissions(xdg.path(), privateXdg ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther);
    // Odd spellings that both sides must clean the same way.
    qputenv("XDG_RUNTIME_DIR", (xdg.path() + "//").toUtf8());
    // A trailing "/./" or "//" must collapse, or the startsWith check below fails even when both
    // sides agree.
    qputenv("TMPDIR", (tmp.path() + "/./").toUtf8());

    const QString name = QString::fromWCharArray(LocalServerPipeName);
    const QString qtPath = Platform::namedPipePath(name);
    const QString nativePath = QString::fromStdString(Platform::pipeSocketPath(kPipe));
    // Restored before the checks, because a failing QVERIFY returns at once and would leave the
    // odd values in place for later tests.
    qputenv("XDG_RUNTIME_DIR", savedXdg);
    qputenv("TMPDIR", savedTmp);

    QVERIFY(!qtPath.isEmpty());
    QCOMPARE(nativePath, qtPath);
    // Only the open-to-others row takes the TMPDIR fallback, which adds its own prefixed
    // subfolder.
    QVERIFY(qtPath.startsWith(privateXdg ? xdg.path() : tmp.path() + "/zevra-"));
    QVERIFY(qtPath.endsWith("/Zevra_LocalServer_7feb2a7f-c227-4be8-9669-4400f1c2bf8a"));
}

// Each row gives a name and the error openPipe must leave in lastError. The first row is a valid
// name with no service started. The others are malformed names: a path outside the pipe prefix, an
// empty leaf, leaves that climb out with .. or separators, and a 200-character leaf.
void TestNamedPipe::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("error");
    QTest::newRow("no service") << QString::fromWCharArray(LocalServerPipeName) << uint(Platform::ErrorFileNotFound);
    QTest::newRow("not a pipe name") << "C:\\file.txt" << uint(Platform::ErrorBadPathname);
    QTest::newRow("pipe prefix alone") << "\\\\.\\pipe\\" << uint(Platform::ErrorBadPathname);
    QTest::newRow("leaf leaves the folder") << "\\\\.\\pipe\\..\\..\\x/../y" << uint(Platform::ErrorBadPathname);
    QTest::newRow("leaf is ..") << "\\\\.\\pipe\\.." << uint(Platform::ErrorBadPathname);
    QTest::newRow("too long") << "\\\\.\\pipe\\" + QString(200, 'x') << uint(Platform::ErrorFilenameExcedRange);
}

void TestNamedPipe::openFailures()
{
    QFETCH(QString, name);
    QFETCH(uint, error);
    Handle h(Platform::openPipe(name.toStdWString(), Platform::PipeAccess::Write));
    QVERIFY(h.h == Platform::InvalidPipeHandle);
    QCOMPARE(uint(Platform::lastError()), error);
}

// After both ends are paired, a line the service sends arrives as base64 plus a newline. Once the
// service runs close-reader, every read on our reader fails with ErrorBrokenPipe and zero bytes.
void TestNamedPipe::readSeesServiceClosingAsBrokenPipe()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Handle writer(Platform::openPipe(kPipe, Platform::PipeAccess::Write));
    Handle reader(Platform::openPipe(kPipe, Platform::PipeAccess::Read));
    QVERIFY(writer.h && reader.h);
    // Both ends are opened before waiting, since the service prints its "paired " line only for a
    // complete pair.
    QVERIFY(service.waitForLine("paired "));

    QVERIFY(service.run("send {\"type\":1}"));
    char buf[64];
    std::uint32_t got = 0;
    QVERIFY(Platform::readPipe(reader.h, buf, sizeof(buf), &got));
    // For example, {"type":1} is 10 bytes, its base64 form is 16 characters, and with the newline
    // that is 17 bytes, which one read into the 64-byte buffer returns whole.
    QCOMPARE(QByteArray(buf, int(got)), QByteArray("{\"type\":1}").toBase64() + '\n');

    QVERIFY(service.run("close-reader"));
    QVERIFY(!Platform::readPipe(reader.h, buf, sizeof(buf), &got));
    QCOMPARE(got, 0u);
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorBrokenPipe));
    // And again: end of file stays an error, it never reads as 0 bytes.
    QVERIFY(!Platform::readPipe(reader.h, buf, sizeof(buf), &got));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorBrokenPipe));
}

// Once the service runs close-writer, each write on our writer fails with ErrorNoData within its
// two-second deadline, and a second attempt fails the same way.
void TestNamedPipe::writeAfterServiceClosedFailsWithoutSignal()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Handle writer(Platform::openPipe(kPipe, Platform::PipeAccess::Write));
    Handle reader(Platform::openPipe(kPipe, Platform::PipeAccess::Read));
    QVERIFY(service.waitForLine("paired "));
    QVERIFY(service.run("close-writer"));

    const QByteArray line = QByteArray("{}").toBase64() + '\n';
    std::uint32_t written = 0;
    // This process would die of SIGPIPE here if the write raised it.
    QVERIFY(!Platform::writePipe(writer.h, line.constData(), line.size(), &written, in(2000ms)));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorNoData));
    QVERIFY(!Platform::writePipe(writer.h, line.constData(), line.size(), &written, in(2000ms)));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorNoData));
}

void TestNamedPipe::cancelIsKeptUntilTheRead()
{
    // A cancel that comes before the reader has entered its read must not be
    // lost, or the reader blocks for ever.
    LocalServiceProcess service;
    QVERIFY(service.started());
    Handle reader(Platform::openPipe(kPipe, Platform::PipeAccess::Read));
    QVERIFY(reader.h);
    // The cancel is issued while no read is in progress. Both later reads must fail with
    // ErrorOperationAborted, so the cancelled state outlasts the first read.
    Platform::cancelPipeIo(reader.h);
    char buf[16];
    std::uint32_t got = 0;
    QVERIFY(!Platform::readPipe(reader.h, buf, sizeof(buf), &got));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorOperationAborted));
    QVERIFY(!Platform::readPipe(reader.h, buf, sizeof(buf), &got));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorOperationAborted));
}

// A second thread blocks in a read that has nothing to read. The main thread cancels it, and the
// read must return false with ErrorOperationAborted.
void TestNamedPipe::cancelWakesABlockedRead()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Handle reader(Platform::openPipe(kPipe, Platform::PipeAccess::Read));
    QVERIFY(reader.h);
    // Written only by the thread and read only after join, which orders the accesses.
    std::uint32_t error = 0;
    bool ok = true;
    std::thread t([&]() {
        char buf[16];
        std::uint32_t got = 0;
        ok = Platform::readPipe(reader.h, buf, sizeof(buf), &got);
        // Read on the reading thread, right after its own call.
        error = Platform::lastError();
    });
    // Gives the thread time to block in the read. If the cancel still comes first, the previous
    // test shows the read fails the same way.
    std::this_thread::sleep_for(50ms);
    Platform::cancelPipeIo(reader.h);
    t.join();
    QVERIFY(!ok);
    QCOMPARE(uint(error), uint(Platform::ErrorOperationAborted));
}

void TestNamedPipe::writeAndFlushAreBounded()
{
    // A service that never reads: the write goes into the socket buffer,
    // but the flush, which waits for the service to read it, gives up.
    LocalServiceProcess service({ "--never-accept" });
    QVERIFY(service.started());
    Handle writer(Platform::openPipe(kPipe, Platform::PipeAccess::Write));
    QVERIFY(writer.h);
    const QByteArray line = QByteArray("{}").toBase64() + '\n';
    std::uint32_t written = 0;
    // The short line fits the socket buffer, so the write completes in full before its deadline.
    QVERIFY(Platform::writePipe(writer.h, line.constData(), line.size(), &written, in(1000ms)));
    QCOMPARE(written, uint(line.size()));
    // With no reader the flush cannot finish, so it gives up at its 100 ms deadline with
    // ErrorSemTimeout.
    QVERIFY(!Platform::flushPipe(writer.h, in(100ms)));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorSemTimeout));

    // More than the socket can hold: the write itself runs out of time.
    const QByteArray big(16 * 1024 * 1024, 'A');
    QVERIFY(!Platform::writePipe(writer.h, big.constData(), big.size(), &written, in(100ms)));
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorSemTimeout));
    // written holds the partial count, which must be below the 16777216 bytes asked for.
    QVERIFY(written < uint(big.size()));
}

// With a service that never accepts, connections pile up in its backlog until an open fails, and
// that first failure must be ErrorPipeBusy. The bound of 2000 opens ends the loop if no failure
// comes.
void TestNamedPipe::fullBacklogIsABusyPipe()
{
    LocalServiceProcess service({ "--never-accept" });
    QVERIFY(service.started());
    // Every handle, the failed one too, stays open until the test ends, so the backlog stays full.
    std::vector<std::unique_ptr<Handle>> open;
    std::uint32_t error = 0;
    for (int i = 0; i < 2000 && !error; ++i) {
        auto h = std::make_unique<Handle>(Platform::openPipe(kPipe, Platform::PipeAccess::Write));
        if (!h->h)
            error = Platform::lastError();
        open.push_back(std::move(h));
    }
    QCOMPARE(uint(error), uint(Platform::ErrorPipeBusy));
}

// Needs root and setpriv. It starts a service as another user in a folder under /tmp and links
// that service's socket to the path a pipe name maps to. openPipe on that name must then be
// refused with ErrorAccessDenied.
void TestNamedPipe::serverOfAnotherUserIsRefused()
{
    // Any key other than "0" skips the test, as the message says, for want of root.
    if (Platform::currentUserKey() != "0")
        QSKIP("needs root to start a service as another user");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");

    // The other user's service lives in a folder of its own; a link puts it
    // where our pipe name points, as a rogue owner of the name would. Our
    // temporary folder may be private (TMPDIR of a login): the other user's
    // is made in the system's, which every user can enter.
    QTemporaryDir shared(QStringLiteral("/tmp/zvpipe-XXXXXX"));
    QVERIFY2(shared.isValid(), qPrintable(shared.errorString()));
    // Others may only enter the shared folder, not list it. The service folder inside gets the
    // wider permissions set below.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                     | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const QString others = shared.filePath(QStringLiteral("nobody"));
    QVERIFY(QDir().mkdir(others));
    QVERIFY(QFile::setPermissions(others, QFileDevice::Permissions(0x7777)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without XDG_RUNTIME_DIR the service falls back to TMPDIR, as the path test shows, so its
    // socket lands in the folder made for it.
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", others);
    LocalServiceProcess rogue({ "--reuid=65534", "--regid=65534", "--clear-groups", ZV_LOCALSERVICE_PATH }, env,
                              setpriv);
    QString listening;
    QVERIFY(rogue.waitForLine("listening ", &listening));
    // The service prints its socket path after "listening ", and that prefix is cut off by its
    // length.
    const QString rogueSocket = listening.mid(int(strlen("listening ")));
    QVERIFY(rogueSocket.startsWith(shared.path()));
    // The link sits at the path \\.\pipe\rogue maps to, so opening that name reaches the other
    // user's socket.
    QVERIFY(QFile::link(rogueSocket, Platform::namedPipePath("\\\\.\\pipe\\rogue")));

    Handle h(Platform::openPipe(L"\\\\.\\pipe\\rogue", Platform::PipeAccess::Write));
    // The open must fail with access denied rather than file not found.
    QVERIFY(h.h == Platform::InvalidPipeHandle);
    QCOMPARE(uint(Platform::lastError()), uint(Platform::ErrorAccessDenied));
}

QTEST_GUILESS_MAIN(TestNamedPipe)
#include "tst_namedpipe.moc"
