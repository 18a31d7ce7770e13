// How the driver tool starts devcon: a Windows program through the
// Windows-program runner, anything else as it is.
#include "devconprocess.h"
#include "support/files.h"
#include "platform/winhelper.h"
#include "platform/wineserver.h"
#include "support/privateruntime.h"
#include "support/standinwineserver.h"
#include "zvcore/core/configure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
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

// One devcon run, abandoned from another thread once abandonWhen() holds
// (asked every 20 ms; never when it is empty), so that what is abandoned
// has started however slowly the machine starts processes. How long the run
// took, from the abandon when there was one.
qint64 timedRun(DevconProcess& process, const QString& devcon, const QStringList& arguments,
                const std::function<bool()>& abandonWhen, DevconRun* run)
{
    std::thread abandoner;
    std::atomic<bool> done{false};
    QElapsedTimer elapsed;
    elapsed.start();
    std::atomic<qint64> abandonedAt{-1};
    if (abandonWhen) {
        abandoner = std::thread([&] {
            while (!done && !abandonWhen())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!done) {
                abandonedAt = elapsed.elapsed();
                process.abandon();
            }
        });
    }
    *run = process.run(devcon, arguments);
    const qint64 took = elapsed.elapsed();
    done = true;
    if (abandoner.joinable())
        abandoner.join();
    return abandonedAt >= 0 ? took - abandonedAt : took;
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
    // Our helper and the registry copies go there.
    PrivateRuntimeDir m_runtime;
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
    QTest::addColumn<bool>("abandon");
    QTest::newRow("past the time limit") << 300 << false;
    QTest::newRow("abandoned from another thread") << 60000 << true;
}

// A devcon that does not end: the wait ends on its own terms, and devcon,
// never ended by us, finishes its work later. It runs 8 s: a wait that
// ended well before, with room for a slow start, did not wait for it.
void TestDevconProcess::waitEndsAndDevconRunsOn()
{
    QFETCH(int, timeLimit);
    QFETCH(bool, abandon);

    const QString state = m_dir.filePath(QStringLiteral("slow"));
    QDir(state).removeRecursively();
    QVERIFY(QDir().mkpath(state));
    const QString started = state + QStringLiteral("/started");
    const QString ended = state + QStringLiteral("/ended");
    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QVERIFY(writeProgram(devcon, "#!/bin/sh\nprintf 'listing\\r\\n'\n: > '" + QFile::encodeName(started)
                                     + "'\nsleep 8\n: > '" + QFile::encodeName(ended) + "'\n"));

    const int before = DevconProcess::timeLimitMs();
    DevconProcess::setTimeLimitMs(timeLimit);
    DevconProcess process;
    DevconRun run;
    std::function<bool()> abandonWhen;
    if (abandon)
        abandonWhen = [started] { return QFile::exists(started); };
    const qint64 took = timedRun(process, devcon, {QStringLiteral("update"), QStringLiteral("x.inf"), QStringLiteral("ROOT\\X")},
                                 abandonWhen, &run);
    DevconProcess::setTimeLimitMs(before);

    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QVERIFY(run.started);
    QVERIFY(run.timedOut);
    QVERIFY(!run.endedNormally());
    QCOMPARE(run.exitCode, devconTimedOutCode);
    // Past a 300 ms limit devcon may not have begun yet on a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 30000);
    QVERIFY(!QFile::exists(ended));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 30000);

    // Once given up on, the process waits for no later devcon either.
    if (abandon) {
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(process.run(devcon, {QStringLiteral("driverfiles"), QStringLiteral("ROOT\\X")}).timedOut);
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
    }
}

void TestDevconProcess::registryCopiedAfterAnUpdate_data()
{
    QTest::addColumn<bool>("serverRunning");
    QTest::addColumn<bool>("slowCopy");
    QTest::addColumn<bool>("abandon");
    QTest::newRow("no server: the files are current") << false << false << false;
    QTest::newRow("another program keeps the server up") << true << false << false;
    QTest::newRow("quit while the registry is copied") << true << true << true;
}

// After an update through Wine, the registry is copied as the running
// server holds it by our own helper: never a wait for the prefix's other
// Windows programs ("wineserver -w"), and a quit ends the copy's wait.
void TestDevconProcess::registryCopiedAfterAnUpdate()
{
    QFETCH(bool, serverRunning);
    QFETCH(bool, slowCopy);
    QFETCH(bool, abandon);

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

    // A prefix whose server runs: its socket where Wine keeps it.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(prefix.path()));
    TestSupport::StandInWineServer server;
    if (serverRunning) {
        QString why;
        QVERIFY2(server.listen(prefix.path(), &why), qPrintable(why));
        QVERIFY(Platform::wineServerRunning());
    }

    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QVERIFY(writeProgram(devcon, peHeaders(0x8664)));
    DevconProcess process;
    DevconRun run;
    // The quit comes once the copy has started.
    std::function<bool()> abandonWhen;
    if (abandon)
        abandonWhen = [log] {
            QFile file(QFile::decodeName(log));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(" save ");
        };
    const qint64 took = timedRun(process, devcon, {QStringLiteral("update"), QStringLiteral("C:\\b\\x.inf"), QStringLiteral("ROOT\\X")},
                                 abandonWhen, &run);
    server.stop();
    qputenv("WINEPREFIX", oldPrefix);

    // Waiting for the 20 s of the other program or of the slow copy would
    // miss this by far; the starts of devcon and the copy have seconds.
    QVERIFY2(took < 12000, qPrintable(QString::number(took)));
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
