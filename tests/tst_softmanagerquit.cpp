// The software manager as a program of its own: closed from its header bar
// while an installer or an uninstall is being waited for, or while the
// uninstall page shows hostile icons, the process ends within seconds, what
// it started runs on, and a second start opens a window. The Windows-program runner is a script that sleeps for a minute.

#include "processtools.h"
#include "support/peiconfixture.h"
#include "support/registryfixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace TestTools;

namespace {

const int kStartTimeout = 40000;
// Until the probe has begun its waits and closes: it gives up after 120 s.
const int kBeginTimeout = 150000;
// Seconds, where the installer and the uninstallers run for a minute.
const int kQuitBound = 20000;
// A close while the uninstall page lists this many programs ends within
// this much more than a close of the same page with its list complete,
// measured just before in the same conditions: a process's start of room on
// a loaded machine. Listing them takes several seconds, many times more in
// a sanitizer's build; the probe itself fails a close that waited for it.
const int kManyPrograms = 20000;
const qint64 kFillQuitBound = 5000;

qint64 number(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Running, not a zombie.
bool alive(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

class TestSoftManagerQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void closingEndsEveryWait_data();
    void closingEndsEveryWait();
    void closingDuringTheFillEnds_data();
    void closingDuringTheFillEnds();
    void closingWithHostileIconsEnds_data();
    void closingWithHostileIconsEnds();
    void closingWhileScrollingEnds();

private:
    // Runs the probe until it has exited, at most kQuitBound after it
    // pressed the close button; its exit code, or -100 when it did not end.
    // With closeAtMs, the time is counted from closeAtMs after the probe
    // opened the uninstall page ("open:<closeAtMs>"), when it is to close.
    int runProbe(const QString& waits, qint64* quitMs, qint64 closeAtMs = -1);
    QString state(const QString& name) const { return m_state + QLatin1Char('/') + name; }
    // The registry of kManyPrograms programs, and the time a close of the
    // uninstall page takes with all of them listed; WINEPREFIX points at it.
    void useManyPrograms();

    QTemporaryDir m_dir;
    QString m_state;
    QString m_runtime;
    std::unique_ptr<RegistryFixture> m_registry;
    std::unique_ptr<RegistryFixture> m_manyPrograms;
    qint64 m_plainCloseMs = -1;
    QList<qint64> m_leftRunning;
};

void TestSoftManagerQuit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_state = m_dir.filePath(QStringLiteral("state"));
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_state));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Not named "wine...": the program then starts it as it is, with no
    // helper inside a prefix. Its output goes nowhere, so that nothing left
    // running holds the test's output open.
    const QString runner = m_dir.filePath(QStringLiteral("fake-runner"));
    QFile script(runner);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "exec </dev/null >/dev/null 2>&1\n"
                 "state='" + QFile::encodeName(m_state) + "'\n"
                 "printf '%s %s\\n' $$ \"$*\" >> \"$state/log\"\n"
                 "note() { echo \"$2\" > \"$state/$1.new\"; mv \"$state/$1.new\" \"$state/$1\"; }\n"
                 "case \"$1\" in\n"
                 "  *setup.exe) note installer-pid $$; exec sleep 60 ;;\n"
                 "  *hold.exe) note uninstaller-pid $$; exec sleep 60 ;;\n"
                 "  *leave.exe) sleep 60 & note child-pid $!; note leaver-pid $$ ;;\n"
                 "esac\n"
                 "exit 0\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    QFile setup(state(QStringLiteral("setup.exe")));
    QVERIFY(setup.open(QIODevice::WriteOnly));
    setup.close();

    QFile config(m_dir.filePath(QStringLiteral("zvcore.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[server]\nhost=\n[installer]\nwindowsRunner=" + QFile::encodeName(runner) + "\n");
    config.close();
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cache")));

    m_registry.reset(new RegistryFixture); // sets WINEPREFIX for the probes
    QVERIFY(m_registry->isValid());
    for (const QString& name : {QStringLiteral("Hold"), QStringLiteral("Leave")}) {
        const QString uninstall = QStringLiteral("C:\\App\\%1.exe").arg(name.toLower());
        m_registry->addUninstall(true, name, {{QStringLiteral("DisplayName"), RegistryFixture::str(name)},
                                              {QStringLiteral("UninstallString"), RegistryFixture::str(uninstall)}});
    }
    QVERIFY(m_registry->write());
}

void TestSoftManagerQuit::init()
{
    for (const QString& name : QDir(m_state).entryList({QStringLiteral("*-pid"), QStringLiteral("log"), QStringLiteral("page-opened")}, QDir::Files))
        QVERIFY(QFile::remove(state(name)));
}

void TestSoftManagerQuit::cleanup()
{
    for (qint64 pid : qAsConst(m_leftRunning)) {
        if (pid > 0)
            sendSignal(pid, "KILL");
    }
    m_leftRunning.clear();
}

int TestSoftManagerQuit::runProbe(const QString& waits, qint64* quitMs, qint64 closeAtMs)
{
    const QString closing = m_dir.filePath(QStringLiteral("closing"));
    QFile::remove(closing);
    QProcess probe;
    QProcessEnvironment env = childEnvironment(m_runtime);
    env.insert(QStringLiteral("ZV_CONFIG_FILE"), m_dir.filePath(QStringLiteral("zvcore.ini")));
    env.insert(QStringLiteral("ZV_PROGRAM_DIR"), m_dir.path());
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(m_dir.path());
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(PROBE_PATH), {waits, m_state, closing});
    if (!probe.waitForStarted(kStartTimeout))
        return -100;
    QElapsedTimer timer;
    timer.start();
    if (closeAtMs >= 0) {
        const QString opened = state(QStringLiteral("page-opened"));
        while (!QFile::exists(opened) && probe.state() != QProcess::NotRunning && timer.elapsed() < kStartTimeout)
            probe.waitForFinished(20);
        timer.restart();
        while (probe.state() != QProcess::NotRunning && timer.elapsed() < closeAtMs)
            probe.waitForFinished(qMax<qint64>(1, qMin<qint64>(20, closeAtMs - timer.elapsed())));
    } else {
        while (!QFile::exists(closing) && probe.state() != QProcess::NotRunning && timer.elapsed() < kBeginTimeout)
            probe.waitForFinished(20);
    }
    timer.restart();
    while (probe.state() != QProcess::NotRunning && timer.elapsed() < kQuitBound)
        probe.waitForFinished(20);
    *quitMs = timer.elapsed();
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
        return -100;
    }
    const int code = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -101;
    return code == 0 && !QFile::exists(closing) ? -102 : code; // -102: ended with no close
}

void TestSoftManagerQuit::closingEndsEveryWait_data()
{
    QTest::addColumn<QString>("waits");
    // What the fake runner notes, each a process that must run on.
    QTest::addColumn<QStringList>("started");
    QTest::newRow("installer queue") << "queue" << QStringList{"installer-pid"};
    QTest::newRow("uninstall command") << "command" << QStringList{"uninstaller-pid"};
    QTest::newRow("uninstall child") << "child" << QStringList{"child-pid"};
    QTest::newRow("all at once") << "queue,command,child" << QStringList{"installer-pid", "uninstaller-pid", "child-pid"};
}

void TestSoftManagerQuit::closingEndsEveryWait()
{
    QFETCH(QString, waits);
    QFETCH(QStringList, started);

    qint64 quitMs = 0;
    const int code = runProbe(waits, &quitMs);
    for (const QString& name : started)
        m_leftRunning << number(state(name));
    qInfo("closed with %s waiting: ended %lld ms after the close", qPrintable(waits), quitMs);
    QFile log(state(QStringLiteral("log")));
    log.open(QIODevice::ReadOnly);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("status %1, the runner's log:\n%2").arg(code).arg(QString::fromLocal8Bit(log.readAll()))));
    for (const QString& name : started)
        QVERIFY2(alive(number(state(name))), qPrintable(name));

    // -1 would be a start that found the program still running.
    QCOMPARE(runProbe(QString(), &quitMs), 0);
    for (const QString& name : started)
        QVERIFY2(alive(number(state(name))), qPrintable(name));
}

void TestSoftManagerQuit::closingDuringTheFillEnds_data()
{
    QTest::addColumn<int>("rows"); // bound when the window is closed
    QTest::newRow("first row") << 1;
    QTest::newRow("half") << kManyPrograms / 2;
    QTest::newRow("near the end") << kManyPrograms - 500;
}

void TestSoftManagerQuit::useManyPrograms()
{
    if (!m_manyPrograms) {
        m_manyPrograms.reset(new RegistryFixture);
        QVERIFY(m_manyPrograms->isValid());
        for (int i = 0; i < kManyPrograms; ++i) {
            const QString name = QStringLiteral("Program %1").arg(i, 5, 10, QLatin1Char('0'));
            m_manyPrograms->addUninstall(true, QStringLiteral("P%1").arg(i),
                                         {{QStringLiteral("DisplayName"), RegistryFixture::str(name)},
                                          {QStringLiteral("Publisher"), RegistryFixture::str(QStringLiteral("Maker"))},
                                          {QStringLiteral("UninstallString"), RegistryFixture::str(QStringLiteral("C:\\P\\u.exe"))}});
        }
        QVERIFY(m_manyPrograms->write());
    }
    qputenv("WINEPREFIX", QFile::encodeName(m_manyPrograms->prefix()));
    QCOMPARE(runProbe(QStringLiteral("full"), &m_plainCloseMs), 0);
}

void TestSoftManagerQuit::closingDuringTheFillEnds()
{
    QFETCH(int, rows);
    useManyPrograms();
    if (QTest::currentTestFailed())
        return;
    qint64 quitMs = 0;
    const int code = runProbe(QStringLiteral("fill:%1").arg(rows), &quitMs);
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
    qInfo("closed with %d of %d rows bound: ended %lld ms after the close (%lld ms with the list complete)", rows,
          kManyPrograms, quitMs, m_plainCloseMs);
    // 4: the list was complete before the close; 5: the close waited for it.
    QCOMPARE(code, 0);
    QVERIFY2(quitMs <= m_plainCloseMs + kFillQuitBound, qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
}

void TestSoftManagerQuit::closingWithHostileIconsEnds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("65,535 ids missing from a 3,900-image table") << "missing";
    QTest::newRow("one tiny image named 65,535 times") << "repeated";
    QTest::newRow("4000-pixel icons, a program each") << "large";
}

// 300 programs whose icons are hostile: the page answers while they are
// read, and a close a few seconds in ends the program within seconds.
void TestSoftManagerQuit::closingWithHostileIconsEnds()
{
    QFETCH(QString, kind);
    const int programs = 300;
    const qint64 closeAtMs = 3000;

    RegistryFixture registry;
    QVERIFY(registry.isValid());
    QByteArray program;
    if (kind == QLatin1String("missing"))
        program = PeIconFixture::missingIdsOverALargeTable().build();
    else if (kind == QLatin1String("repeated"))
        program = PeIconFixture::oneImageNamedOverAndOver().build();
    else
        program = PeIconFixture::onePng(4000, qRgb(0, 255, 0)).build();
    for (int i = 0; i < programs; ++i) {
        // One program file for all, or one each.
        const QString file = kind == QLatin1String("large") ? QStringLiteral("Icons/app%1.exe").arg(i) : QStringLiteral("Icons/app.exe");
        if (i == 0 || kind == QLatin1String("large"))
            QVERIFY(!registry.addFile(file, program).isEmpty());
        const QString name = QStringLiteral("Program %1").arg(i, 3, 10, QLatin1Char('0'));
        registry.addUninstall(true, QStringLiteral("P%1").arg(i),
                              {{QStringLiteral("DisplayName"), RegistryFixture::str(name)},
                               {QStringLiteral("DisplayIcon"), RegistryFixture::str(QStringLiteral("C:\\") + QString(file).replace(QLatin1Char('/'), QLatin1Char('\\')) + QStringLiteral(",0"))},
                               {QStringLiteral("UninstallString"), RegistryFixture::str(QStringLiteral("C:\\P\\u.exe"))}});
    }
    QVERIFY(registry.write());
    QCOMPARE(runProbe(QString(), &m_plainCloseMs), 0);
    qint64 quitMs = 0;
    const int code = runProbe(QStringLiteral("open:%1").arg(closeAtMs), &quitMs, closeAtMs);
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
    qInfo("closed %lld ms after the page opened, with %s icons: ended %lld ms after the close (%lld ms for a plain close)",
          closeAtMs, qPrintable(kind), quitMs, m_plainCloseMs);
    QCOMPARE(code, 0);
    QVERIFY2(quitMs <= m_plainCloseMs + kFillQuitBound, qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
}

void TestSoftManagerQuit::closingWhileScrollingEnds()
{
    // Each click brings rows into sight, which make their labels: what the
    // window has not yet taken of 3 s of fast wheel turning is done by the
    // close.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The clicks not yet taken grow with the build's slow-down, and so does
    // the close: only the plain build's figure says something.
    QSKIP("a sanitizer's slow-down queues up more clicks than a user's machine");
#endif
    useManyPrograms();
    if (QTest::currentTestFailed())
        return;
    qint64 quitMs = 0;
    const int code = runProbe(QStringLiteral("scroll:300"), &quitMs);
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
    qInfo("closed after 300 wheel clicks at 100/s over %d rows: ended %lld ms after the close (%lld ms with the list "
          "complete)", kManyPrograms, quitMs, m_plainCloseMs);
    QCOMPARE(code, 0);
    QVERIFY2(quitMs <= m_plainCloseMs + kFillQuitBound, qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
}

QTEST_GUILESS_MAIN(TestSoftManagerQuit)
#include "tst_softmanagerquit.moc"
