// The run script's starts of a program (scripts/instance.sh): a start that
// finds the program running says so and ends with 0, where the program
// itself ends with -1; a pid file leads a second start straight to the
// running program, never to another process.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Each row runs bash lines with the instance script sourced and compares stderr, stdout, exit
// status and the platform the fake program noted.
class TestRunInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsSayWhatHappened_data();
    void startsSayWhatHappened();

private:
    // Holds the fake program, the running copy, the pid file and the noted platform, and goes away
    // with the test object.
    QTemporaryDir m_dir;
    QString m_fake;
    QString m_running; // a copy of sleep, as the program that runs
    // The long-running process whose pid each row writes into the pid file.
    QProcess m_instance;
};

void TestRunInstance::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Ends with the status given (-1 without), noting the platform Qt would use.
    m_fake = m_dir.filePath(QStringLiteral("program"));
    QFile fake(m_fake);
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // Exit 255 is the byte a -1 exit leaves; the noted platform goes to a file beside the script
    // named after itself.
    fake.write("#!/bin/sh\necho \"${QT_QPA_PLATFORM:-none}\" >\"$0.platform\"\nexit \"${1:-255}\"\n");
    fake.close();
    QVERIFY(fake.setPermissions(fake.permissions() | QFile::ExeOwner));
    m_running = m_dir.filePath(QStringLiteral("running"));
    // A copy in the test's folder gives the running process a path of its own, apart from any
    // other sleep.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_running));
    QVERIFY(QFile::setPermissions(m_running, QFile::permissions(m_running) | QFile::ExeOwner));
    // Sleeps for 600 seconds, longer than the test, until cleanupTestCase kills it.
    m_instance.start(m_running, {QStringLiteral("600")});
    QVERIFY(m_instance.waitForStarted());
}

void TestRunInstance::cleanupTestCase()
{
    m_instance.kill();
    m_instance.waitForFinished();
}

void TestRunInstance::startsSayWhatHappened_data()
{
    QTest::addColumn<QString>("lines"); // $fake, $running and $pidfile set
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("platform"); // the one the program was started with
    const QString front = QStringLiteral("The tool already runs: its window was brought to the front.\n");
    // The fake's status decides the outcome: 255 gives the front message and 0, 0 passes through
    // silently, and 3 passes through as 3.
    QTest::newRow("another instance runs") << "run_program 'The tool' \"$fake\" 255" << 0 << front << "none";
    QTest::newRow("ran and ended") << "run_program 'The tool' \"$fake\" 0" << 0 << QString() << "none";
    QTest::newRow("failed") << "run_program 'The tool' \"$fake\" 3" << 3 << QString() << "none";
    // The second start itself, without a display.
    QTest::newRow("pid file of the running program")
        << "pid=\"$(running_instance \"$pidfile\" \"$running\")\"\n"
           "to_running_instance 'The tool' \"$pid\" \"$fake\""
        << 0 << QStringLiteral("The tool (process %1) already runs: its window was brought to the front.\n") << "offscreen";
    // The pid file names the sleeping copy while the fake's path is asked for, so the lookup
    // fails; an empty platform means the fake never ran.
    QTest::newRow("pid file of another program")
        << "running_instance \"$pidfile\" \"$fake\" || exit 9" << 9 << QString() << QString();
    QTest::newRow("pid file of a process gone")
        << "echo 999999999 >\"$pidfile\"\nrunning_instance \"$pidfile\" \"$running\" || exit 9" << 9 << QString()
        << QString();
    QTest::newRow("no pid file") << "rm \"$pidfile\"\nrunning_instance \"$pidfile\" \"$running\" || exit 9" << 9
                                 << QString() << QString();
}

void TestRunInstance::startsSayWhatHappened()
{
    QFETCH(QString, lines);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(QString, platform);
    // The pid file is rewritten before every row, because the rows "pid file of a process gone"
    // and "no pid file" change or remove it.
    const QString pidFile = m_dir.filePath(QStringLiteral("program.pid"));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::WriteOnly));
    pid.write(QByteArray::number(m_instance.processId()) + '\n');
    pid.close();
    // A stale note from an earlier row would otherwise pass for this row's platform.
    QFile::remove(m_fake + QStringLiteral(".platform"));

    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both removed, any platform the fake notes comes from the script itself, e.g.
    // "offscreen" in the pid file row.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bash.setProcessEnvironment(env);
    // The final exit 8 is a status no row expects, so every row's lines must end the shell
    // themselves or the row fails.
    const QString script = QStringLiteral("set -euo pipefail\nsource \"$1\"\nfake=\"$2\" running=\"$3\" pidfile=\"$4\"\n")
                           + lines + QStringLiteral("\nexit 8\n");
    // "bash" becomes $0, so the script path, fake, running copy and pid file arrive as $1 to $4.
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"),
                                        QStringLiteral(ZV_SOURCE_DIR "/scripts/instance.sh"), m_fake, m_running, pidFile});
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.readAllStandardError(), QByteArray());
    // A "%1" in the expected text is filled with the sleeping process's pid.
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), said.contains(QLatin1String("%1")) ? said.arg(m_instance.processId()) : said);
    QCOMPARE(bash.exitCode(), status);
    QFile noted(m_fake + QStringLiteral(".platform"));
    // A missing or unreadable note compares as an empty string.
    QCOMPARE(noted.open(QIODevice::ReadOnly) ? QString::fromUtf8(noted.readAll()).trimmed() : QString(), platform);
}

QTEST_GUILESS_MAIN(TestRunInstance)
#include "tst_runinstance.moc"
