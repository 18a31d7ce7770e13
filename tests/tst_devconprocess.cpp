// How the driver tool starts devcon: a Windows program through the
// Windows-program runner, anything else as it is.
#include "devconprocess.h"
#include "support/files.h"
#include "platform/winhelper.h"
#include "zvcore/core/configure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

namespace {

bool writeProgram(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

DevconRun runDevcon(const QString& program, const QStringList& arguments)
{
    DevconProcess devcon;
    return devcon.run(program, arguments);
}

// One devcon run, abandoned from another thread after abandonAfter ms
// (-1: never); how long the run took.
qint64 timedRun(DevconProcess& process, const QString& devcon, const QStringList& arguments, int abandonAfter,
                DevconRun* run)
{
    std::thread abandoner;
    if (abandonAfter >= 0) {
        abandoner = std::thread([&process, abandonAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(abandonAfter));
            process.abandon();
        });
    }
    QElapsedTimer elapsed;
    elapsed.start();
    *run = process.run(devcon, arguments);
    const qint64 took = elapsed.elapsed();
    if (abandoner.joinable())
        abandoner.join();
    return took;
}

} // namespace

class TestDevconProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsDevcon_data();
    void startsDevcon();
    void waitEndsAndDevconRunsOn_data();
    void waitEndsAndDevconRunsOn();
    void registryCopiedAfterAnUpdate_data();
    void registryCopiedAfterAnUpdate();

private:
    QTemporaryDir m_dir;
};

void TestDevconProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    // A runner that prints the arguments it was given, one a line.
    QVERIFY(writeProgram(m_dir.filePath(QStringLiteral("runner")), "#!/bin/sh\nprintf 'runner:%s\\r\\n' \"$@\"\nexit 5\n"));
}

void TestDevconProcess::startsDevcon_data()
{
    QTest::addColumn<QByteArray>("program"); // devcon.exe's content
    QTest::addColumn<QString>("runner");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    const QString runner = m_dir.filePath(QStringLiteral("runner"));
    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    const QStringList throughRunner{QStringLiteral("runner:") + devcon, QStringLiteral("runner:driverfiles"),
                                    QStringLiteral("runner:ROOT\\NET & more"), QString()};
    QTest::newRow("Windows program through the runner") << peHeaders(0x8664) << runner << true << 5 << throughRunner;
    QTest::newRow("32-bit Windows program through the runner") << peHeaders(0x014c) << runner << true << 5 << throughRunner;
    QTest::newRow("native program as it is")
        << QByteArray("#!/bin/sh\nprintf 'native:%s\\r\\n' \"$@\"\n") << runner << true << 0
        << QStringList({QStringLiteral("native:driverfiles"), QStringLiteral("native:ROOT\\NET & more"), QString()});
    // "MZ" alone is no Windows program: started as it is, which fails.
    QTest::newRow("MZ without a PE header") << QByteArray("MZ\x90\0\3\0\0\0", 8) << runner << false << -2
                                            << QStringList(QString());
    QTest::newRow("runner missing") << peHeaders(0x8664) << m_dir.filePath(QStringLiteral("no-such-runner"))
                                    << false << -2 << QStringList(QString());
}

void TestDevconProcess::startsDevcon()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, runner);
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);

    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QVERIFY(writeProgram(devcon, program));
    ZVCore::Configure::setWindowsRunner(runner);

    const DevconRun run = runDevcon(devcon, {QStringLiteral("driverfiles"), QStringLiteral("ROOT\\NET & more")});
    QCOMPARE(run.started, started);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(run.output).split(QStringLiteral("\r\n")), lines);
}

void TestDevconProcess::waitEndsAndDevconRunsOn_data()
{
    QTest::addColumn<int>("timeLimit");
    QTest::addColumn<int>("abandonAfter"); // -1: never
    QTest::newRow("past the time limit") << 300 << -1;
    QTest::newRow("abandoned from another thread") << 60000 << 300;
}

// A devcon that does not end: the wait ends on its own terms, and devcon,
// never ended by us, finishes its work later.
void TestDevconProcess::waitEndsAndDevconRunsOn()
{
    QFETCH(int, timeLimit);
    QFETCH(int, abandonAfter);

    const QString state = m_dir.filePath(QStringLiteral("slow"));
    QDir(state).removeRecursively();
    QVERIFY(QDir().mkpath(state));
    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QVERIFY(writeProgram(devcon, "#!/bin/sh\nprintf 'listing\\r\\n'\n: > '" + QFile::encodeName(state)
                                     + "/started'\nsleep 3\n: > '" + QFile::encodeName(state) + "/ended'\n"));

    const int before = DevconProcess::timeLimitMs();
    DevconProcess::setTimeLimitMs(timeLimit);
    DevconProcess process;
    DevconRun run;
    const qint64 took = timedRun(process, devcon, {QStringLiteral("update"), QStringLiteral("x.inf"), QStringLiteral("ROOT\\X")},
                                 abandonAfter, &run);
    DevconProcess::setTimeLimitMs(before);

    QVERIFY2(took < 2500, qPrintable(QString::number(took)));
    QVERIFY(run.started);
    QVERIFY(run.timedOut);
    QVERIFY(!run.endedNormally());
    QCOMPARE(run.exitCode, devconTimedOutCode);
    QVERIFY(QFile::exists(state + QStringLiteral("/started")));
    QVERIFY(!QFile::exists(state + QStringLiteral("/ended")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(state + QStringLiteral("/ended")), 10000);

    // Once given up on, the process waits for no later devcon either.
    if (abandonAfter >= 0) {
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(process.run(devcon, {QStringLiteral("driverfiles"), QStringLiteral("ROOT\\X")}).timedOut);
        QVERIFY(elapsed.elapsed() < 1000);
    }
}

void TestDevconProcess::registryCopiedAfterAnUpdate_data()
{
    QTest::addColumn<bool>("serverRunning");
    QTest::addColumn<bool>("slowCopy");
    QTest::addColumn<int>("abandonAfter"); // -1: never
    QTest::newRow("no server: the files are current") << false << false << -1;
    QTest::newRow("another program keeps the server up") << true << false << -1;
    QTest::newRow("quit while the registry is copied") << true << true << 500;
}

// After an update through Wine, the registry is copied as the running
// server holds it by our own helper: never a wait for the prefix's other
// Windows programs ("wineserver -w"), and a quit ends the copy's wait.
void TestDevconProcess::registryCopiedAfterAnUpdate()
{
    QFETCH(bool, serverRunning);
    QFETCH(bool, slowCopy);
    QFETCH(int, abandonAfter);

    const QString bin = m_dir.filePath(QStringLiteral("winebin"));
    QDir(bin).removeRecursively();
    QVERIFY(QDir().mkpath(bin));
    const QByteArray log = QFile::encodeName(bin + QStringLiteral("/log"));
    // devcon answers 1 (restart needed); the helper's copy answers 0, after
    // 20 s when slow.
    QVERIFY(writeProgram(bin + QStringLiteral("/wine"),
                         "#!/bin/sh\nprintf 'wine %s\\n' \"$*\" >> '" + log + "'\ncase \"$2\" in save) "
                             + QByteArray(slowCopy ? "exec >/dev/null 2>&1; sleep 20;" : "") + " exit 0;; esac\nexit 1\n"));
    // Another Windows program of the prefix keeps the server up for 20 s.
    QVERIFY(writeProgram(bin + QStringLiteral("/wineserver"),
                         "#!/bin/sh\nexec >/dev/null 2>&1\nprintf 'wineserver %s\\n' \"$*\" >> '" + log + "'\nsleep 20\n"));
    ZVCore::Configure::setWindowsRunner(bin + QStringLiteral("/wine"));

    // A prefix whose server runs: its socket where Wine keeps it, in the
    // folder the prefix's "wineserver" file names.
    QTemporaryDir prefix;
    QTemporaryDir socketRoot(QStringLiteral("/tmp/zvtest-XXXXXX"));
    QVERIFY(prefix.isValid() && socketRoot.isValid());
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(prefix.path()));
    QLocalServer server;
    if (serverRunning) {
        QFile named(prefix.filePath(QStringLiteral("wineserver")));
        QVERIFY(named.open(QIODevice::WriteOnly));
        named.write(QFile::encodeName(QFileInfo(socketRoot.path()).fileName()) + "\n");
        named.close();
        const QString socket = Platform::wineServerSockets().value(1);
        QVERIFY(socket.startsWith(socketRoot.path() + QLatin1Char('/')));
        const QString folder = QFileInfo(socket).path();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(server.listen(socket));
    }

    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QVERIFY(writeProgram(devcon, peHeaders(0x8664)));
    DevconProcess process;
    DevconRun run;
    const qint64 took = timedRun(process, devcon, {QStringLiteral("update"), QStringLiteral("C:\\b\\x.inf"), QStringLiteral("ROOT\\X")},
                                 abandonAfter, &run);
    server.close();
    qputenv("WINEPREFIX", oldPrefix);

    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    // devcon's own answer stands.
    QVERIFY(run.endedNormally());
    QCOMPARE(run.exitCode, 1);
    QFile logFile(QFile::decodeName(log));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty() && lines.first() == QStringLiteral("wine ") + devcon + QStringLiteral(" update C:\\b\\x.inf ROOT\\X"),
             qPrintable(lines.join(QLatin1Char('|'))));
    QCOMPARE(lines.filter(QStringLiteral("wineserver")), QStringList());
    QCOMPARE(lines.filter(QStringLiteral(" save ")).size(), serverRunning ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestDevconProcess)
#include "tst_devconprocess.moc"
