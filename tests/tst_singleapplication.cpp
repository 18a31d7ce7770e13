/*
 * Starts copies of a probe program to check the single-instance mechanism. The first copy prints
 * "primary"; a later copy of the same executable hands its argument to it and exits with 3, and a
 * copy that gets no answer exits with 4. Each test gets a fresh temporary folder with a private
 * runtime folder, passed to children through childEnvironment(). start() keeps long-running
 * children in m_processes until cleanup() kills them, while runSecond() waits for a short-lived
 * one. messageReader checks the length-prefixed message reader on its own.
 */
#include "common/qtsingleapplication.h"
#include "common/singleinstancemessage.h"
#include "processtools.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace TestTools;

// Lets the enum serve as a column type in messageReader_data().
Q_DECLARE_METATYPE(SingleInstanceMessage::Result)

namespace {

// Big-endian four-byte length word: 5 gives 00 00 00 05 and 0x01020304 gives 01 02 03 04. Each
// char keeps only the low eight bits of its shift.
QByteArray lengthWord(quint32 length)
{
    const char bytes[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return QByteArray(bytes, 4);
}

} // namespace

// Runs copies of a small probe program as child processes, each test in a
// runtime folder of its own.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondStartSendsToFirst();
    void identity_data();
    void identity();
    void lockOfKilledInstanceIsRecovered();
    void stoppedInstanceTimesOut();
    void garbageOnSocketIsIgnored();
    void noRuntimeFolderRunsAlone();
    void messageReader_data();
    void messageReader();

private:
    QProcess* start(const QString& program, const QStringList& args = {});
    int runSecond(const QString& program, const QStringList& args, QByteArray* output = nullptr);

    // Replaced in init() so every test starts with an empty folder; the previous one goes when
    // reset.
    QScopedPointer<QTemporaryDir> m_dir;
    // Private runtime folder handed to every child this test starts.
    QString m_runtime;
    // Children from start() and noRuntimeFolderRunsAlone(); cleanup() kills and frees them.
    QList<QProcess*> m_processes;
};

void TestSingleApplication::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_runtime = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    // Owner-only permissions, because noRuntimeFolderRunsAlone() shows that a folder others can
    // enter is not used.
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestSingleApplication::cleanup()
{
    for (QProcess* p : qAsConst(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            // Resumes a process left stopped by stoppedInstanceTimesOut() before killing it.
            sendSignal(p->processId(), "CONT");
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    m_processes.clear();
}

QProcess* TestSingleApplication::start(const QString& program, const QStringList& args)
{
    // Not waited for: the caller watches its output, and cleanup() ends it.
    auto* p = new QProcess;
    p->setProcessEnvironment(childEnvironment(m_runtime));
    p->start(program, args);
    m_processes.append(p);
    return p;
}

int TestSingleApplication::runSecond(const QString& program, const QStringList& args, QByteArray* output)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment(m_runtime));
    p.start(program, args);
    // Limited to 30 s. -100 is an exit code no probe run here produces, so a hung second start
    // shows up as a mismatch rather than a hang.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return -100;
    }
    // Output is read only once the process has finished.
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitCode();
}

void TestSingleApplication::secondStartSendsToFirst()
{
    const QString probe = copyExecutable(QStringLiteral(PROBE_PATH), m_dir->filePath(QStringLiteral("a")), QStringLiteral("probe"));
    QProcess* first = start(probe);
    QVERIFY(waitForOutput(*first, "primary"));

    QByteArray out;
    // Exit code 3 with "sent" means the second start delivered its argument and left; the first
    // prints it back as received:activate.
    QCOMPARE(runSecond(probe, {QStringLiteral("activate")}, &out), 3);
    QCOMPARE(out.trimmed(), QByteArray("sent"));
    QVERIFY(waitForOutput(*first, "received:activate"));

    // Non-ASCII text arrives unchanged.
    QCOMPARE(runSecond(probe, {QStringLiteral("激活")}), 3);
    QVERIFY(waitForOutput(*first, "received:激活"));

    // The quit argument makes the first instance end with exit code 0.
    QCOMPARE(runSecond(probe, {QStringLiteral("quit")}), 3);
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitCode(), 0);
}

void TestSingleApplication::identity_data()
{
    QTest::addColumn<QString>("firstPath");
    QTest::addColumn<QString>("secondPath");
    QTest::addColumn<bool>("sameInstance");

    // Identity is expected to ignore letter case in both folder and file name, and nothing else.
    // On a case-sensitive file system the case rows are two distinct files.
    QTest::newRow("same file") << "a/probe" << "a/probe" << true;
    QTest::newRow("name differs in case") << "a/probe" << "a/PROBE" << true;
    QTest::newRow("folder differs in case") << "a/probe" << "A/probe" << true;
    QTest::newRow("other folder") << "a/probe" << "b/probe" << false;
    QTest::newRow("other name") << "a/probe" << "a/probe2" << false;
}

void TestSingleApplication::identity()
{
    QFETCH(QString, firstPath);
    QFETCH(QString, secondPath);
    QFETCH(bool, sameInstance);

    // Splits the relative path into folder and file name for copyExecutable and returns the copy's
    // path; the check below treats an empty path as failure.
    auto place = [this](const QString& relative) {
        const QFileInfo info(m_dir->filePath(relative));
        return copyExecutable(QStringLiteral(PROBE_PATH), info.absolutePath(), info.fileName());
    };
    const QString first = place(firstPath);
    // Equal paths reuse the one copy instead of copying onto it again.
    const QString second = firstPath == secondPath ? first : place(secondPath);
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    QProcess* one = start(first);
    QVERIFY(waitForOutput(*one, "primary"));
    QProcess* two = start(second, {QStringLiteral("ping")});
    if (sameInstance) {
        QVERIFY(two->waitForFinished(30000));
        QCOMPARE(two->exitCode(), 3);
        QVERIFY(waitForOutput(*one, "received:ping"));
    } else {
        // A different executable becomes primary itself, and the first never sees a message.
        QVERIFY(waitForOutput(*two, "primary"));
        QVERIFY(!outputSoFar(*one).contains("received:"));
    }
}

void TestSingleApplication::lockOfKilledInstanceIsRecovered()
{
    const QString probe = copyExecutable(QStringLiteral(PROBE_PATH), m_dir->filePath(QStringLiteral("a")), QStringLiteral("probe"));
    QProcess* first = start(probe);
    QVERIFY(waitForOutput(*first, "primary"));
    first->kill(); // SIGKILL: lock file and socket stay behind
    QVERIFY(first->waitForFinished(10000));

    QProcess* next = start(probe);
    // The next start must take over what was left behind and become primary, not treat it as a
    // live instance.
    QVERIFY(waitForOutput(*next, "primary"));
    // And it really serves: a further start reaches it.
    QCOMPARE(runSecond(probe, {QStringLiteral("again")}), 3);
    QVERIFY(waitForOutput(*next, "received:again"));
}

void TestSingleApplication::stoppedInstanceTimesOut()
{
    const QString probe = copyExecutable(QStringLiteral(PROBE_PATH), m_dir->filePath(QStringLiteral("a")), QStringLiteral("probe"));
    QProcess* first = start(probe);
    QVERIFY(waitForOutput(*first, "primary"));
    // SIGSTOP keeps the process and its socket alive but unable to answer.
    sendSignal(first->processId(), "STOP");

    // A running instance that cannot answer still counts as running: the
    // second start gives up after its time-out instead of hanging.
    QByteArray out;
    QCOMPARE(runSecond(probe, {QStringLiteral("hello"), QStringLiteral("300")}, &out), 4);
    QCOMPARE(out.trimmed(), QByteArray("failed"));
    // Resumed so that the process can end normally when killed in cleanup().
    sendSignal(first->processId(), "CONT");
}

void TestSingleApplication::garbageOnSocketIsIgnored()
{
    const QString probe = copyExecutable(QStringLiteral(PROBE_PATH), m_dir->filePath(QStringLiteral("a")), QStringLiteral("probe"));
    QProcess* first = start(probe);
    QVERIFY(waitForOutput(*first, "primary"));

    // The server's socket lives in the runtime folder, under a name derived from the executable
    // path.
    const QString socketPath = m_runtime + QLatin1Char('/') + QtSingleApplication::idForExecutable(probe);
    {
        QLocalSocket huge;
        huge.connectToServer(socketPath);
        QVERIFY(huge.waitForConnected(5000));
        // A length word of all ones, which the reader rejects as TooLong (see
        // messageReader_data()), followed by 64 bytes.
        huge.write(QByteArray("\xff\xff\xff\xff", 4) + QByteArray(64, 'x'));
        huge.flush();
        // The server drops a client that announces more than it accepts.
        QVERIFY(huge.waitForDisconnected(5000));
    }
    QLocalSocket silent; // connects and never sends anything
    silent.connectToServer(socketPath);
    QVERIFY(silent.waitForConnected(5000));

    // While the silent client stays connected, a real second start must still get through: one
    // idle client does not block the server.
    QCOMPARE(runSecond(probe, {QStringLiteral("still-here")}), 3);
    QVERIFY(waitForOutput(*first, "received:still-here"));
    // The 64 bytes after the rejected length word were never taken as a message.
    QVERIFY(!outputSoFar(*first).contains("received:xxxx"));
}

void TestSingleApplication::noRuntimeFolderRunsAlone()
{
    // A runtime folder that others can enter is not used; the fallback under
    // the temp folder is then taken, which must also be private.
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString probe = copyExecutable(QStringLiteral(PROBE_PATH), m_dir->filePath(QStringLiteral("a")), QStringLiteral("probe"));
    QProcessEnvironment env = childEnvironment(m_runtime);
    // TMPDIR points the fallback into this test's folder so that it can be inspected.
    env.insert(QStringLiteral("TMPDIR"), m_dir->filePath(QStringLiteral("tmp")));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("tmp"))));

    // Started by hand because it needs the changed environment. It is added to m_processes first
    // so cleanup() ends it even if a check below fails.
    auto* first = new QProcess;
    m_processes.append(first);
    first->setProcessEnvironment(env);
    first->start(probe);
    QVERIFY(waitForOutput(*first, "primary"));
    // QDir::System makes sockets count too: nothing at all may be created in the rejected folder.
    QVERIFY(QDir(m_runtime).entryList(QDir::Files | QDir::System).isEmpty());
    const QDir fallback(m_dir->filePath(QStringLiteral("tmp")));
    // Exactly one fallback folder matching the pattern must be made, with no read permission for
    // group or others.
    const QStringList made = fallback.entryList({QStringLiteral("zevra-*")}, QDir::Dirs);
    QCOMPARE(made.size(), 1);
    QCOMPARE(QFileInfo(fallback.filePath(made.first())).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}


void TestSingleApplication::messageReader_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<SingleInstanceMessage::Result>("result");
    QTest::addColumn<QString>("message");

    using namespace SingleInstanceMessage;
    const QString withZero = QStringLiteral("open") + QChar(0) + QStringLiteral("激活");
    // frame() output must read back whole, the zero character and non-ASCII text included.
    QTest::newRow("zero byte inside") << frame(withZero) << Complete << withZero;
    QTest::newRow("empty") << lengthWord(0) << Complete << QString();
    // Two bytes are not yet a whole length word.
    QTest::newRow("no length yet") << QByteArray("\0\0", 2) << NeedMore << QString();
    // Length 5 with only three bytes so far.
    QTest::newRow("text cut short") << lengthWord(5) + "abc" << NeedMore << QString();
    QTest::newRow("longest") << lengthWord(MaxLength) + QByteArray(int(MaxLength), 'x') << Complete
                             << QString(int(MaxLength), QLatin1Char('x'));
    // One over the limit is refused from the length word alone, before any text arrives.
    QTest::newRow("one byte over") << lengthWord(MaxLength + 1) << TooLong << QString();
    QTest::newRow("largest length word") << lengthWord(0xffffffffu) + "x" << TooLong << QString();
    // Each invalid byte becomes one U+FFFD.
    QTest::newRow("invalid UTF-8 replaced") << lengthWord(2) + "\xff\xfe" << Complete
                                            << QString(2, QChar(QChar::ReplacementCharacter));
}

// The reader takes the declared length, zero bytes included, and waits for
// all of it.
void TestSingleApplication::messageReader()
{
    QFETCH(QByteArray, received);
    QFETCH(SingleInstanceMessage::Result, result);
    QFETCH(QString, message);

    QString read;
    QCOMPARE(SingleInstanceMessage::read(received, &read), result);
    // On NeedMore and TooLong the output string is not checked.
    if (result == SingleInstanceMessage::Complete)
        QCOMPARE(read, message);
}

QTEST_GUILESS_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
