// The run scripts' Wine prefix on real Wine: the prefix made by wineboot,
// and a Windows program run in it while another program of the prefix stays
// open. The step waits for its own program only, and what the next step
// reads (the prefix's registry files) holds that program's changes when it
// returns.

#include "support/files.h"
#include "support/wineserverwait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file of this machine as Wine's drive Z: names it.
QString windowsPath(QString path)
{
    return QStringLiteral("Z:") + path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

class TestRunPrefix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowsProgramStepWaitsForItsProgramOnly();
    void failedWindowsProgramIsNotWaitedFor();
    void cleanupTestCase();

private:
    QProcessEnvironment wineEnvironment() const;
    // Runs the bash lines with the run's prefix functions sourced; -1 when
    // they did not end within the time.
    int runStep(const QString& lines, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_prefix;
    QString m_state;
    bool m_serverStarted = false;
};

QProcessEnvironment TestRunPrefix::wineEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko installer dialogs in a fresh prefix.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

int TestRunPrefix::runStep(const QString& lines, int timeoutMs)
{
    QProcess bash;
    bash.setProcessEnvironment(wineEnvironment());
    bash.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString script = QStringLiteral("set -euo pipefail\nstate=\"$1\"\nsource \"$2\"\n") + lines;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), m_state,
                                        QStringLiteral(ZV_SOURCE_DIR "/scripts/wineprefix.sh")});
    if (!bash.waitForFinished(timeoutMs)) {
        bash.kill();
        bash.waitForFinished(5000);
        return -1;
    }
    return bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -2;
}

void TestRunPrefix::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty())
        QSKIP("Wine is not installed (scripts/setup installs it)");
    QVERIFY(m_dir.isValid());
    m_prefix = m_dir.filePath(QStringLiteral("prefix"));
    m_state = m_dir.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(m_state));
    // The run's own way to make its prefix: wineboot, then its files.
    m_serverStarted = true;
    QCOMPARE(runStep(QStringLiteral("make_prefix\n"), 300000), 0);
    QVERIFY(QFileInfo(m_prefix + QStringLiteral("/system.reg")).isFile());
    QVERIFY(QFileInfo(m_prefix + QStringLiteral("/user.reg")).isFile());
}

void TestRunPrefix::windowsProgramStepWaitsForItsProgramOnly()
{
    if (QStringLiteral(ZV_SAMPLE_EXE).isEmpty())
        QSKIP("no MinGW-w64 to build the sample Windows program");
    // Another program of the prefix, open for ten minutes: the sample
    // starts a copy of itself that sleeps, as an installer's finish page
    // starts the program it installed.
    const QString started = m_dir.filePath(QStringLiteral("started.txt"));
    const QString ended = m_dir.filePath(QStringLiteral("ended.txt"));
    QProcess opener;
    QProcessEnvironment env = wineEnvironment();
    env.insert(QStringLiteral("ZV_RECORD"), windowsPath(started));
    env.insert(QStringLiteral("ZV_SPAWN_CHILD"), QStringLiteral("600000"));
    env.insert(QStringLiteral("ZV_CHILD_DONE"), windowsPath(ended));
    opener.setProcessEnvironment(env);
    opener.start(QStringLiteral("wine"), {QStringLiteral(ZV_SAMPLE_EXE)});
    QVERIFY(opener.waitForFinished(120000));
    QVERIFY(QFileInfo::exists(started));

    QCOMPARE(runStep(QStringLiteral("run_windows_program \"$state/step.log\" reg add 'HKLM\\Software\\ZvRunStep'"
                                    " /v Step /d done /f\n"),
                     120000),
             0);
    QVERIFY2(!QFileInfo::exists(ended), "the step waited for the other program");
    const QByteArray machine = readFile(m_prefix + QStringLiteral("/system.reg"));
    QVERIFY2(machine.contains("[Software\\\\ZvRunStep]"), "the registry file does not hold the step's key yet");
    QVERIFY(machine.contains("\"Step\"=\"done\""));
}

// A program that fails ends the step at once with its failure: nothing after
// it (the run's "once" marker) follows.
void TestRunPrefix::failedWindowsProgramIsNotWaitedFor()
{
    const int status = runStep(QStringLiteral("run_windows_program \"$state/failed.log\" 'C:\\no\\such\\program.exe'"
                                              " && echo done >\"$state/marker\"\n"),
                               60000);
    QVERIFY(status > 0);
    QVERIFY(!QFileInfo::exists(m_state + QStringLiteral("/marker")));
    QVERIFY(!readFile(m_state + QStringLiteral("/failed.log")).isEmpty());
}

void TestRunPrefix::cleanupTestCase()
{
    // Everything in this prefix is the test's own: the sleeping program goes
    // with its server before the folder does.
    if (m_serverStarted)
        TestSupport::endWineServer(QStringLiteral("wine"), m_prefix);
}

QTEST_GUILESS_MAIN(TestRunPrefix)
#include "tst_runprefix.moc"
