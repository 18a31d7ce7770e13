/*
 * Drives SoftActionThread, the queue that runs installers one by one on a worker thread and
 * reports each task through on_task_start and on_task_finlish. Installers are shell scripts
 * written by writeScript() into a per-test folder. Each logs to a shared file that logLines()
 * reads back, and blocking ones wait for a release file made by release(). Windows installers go
 * to the runner set in Configure, here a script that logs its arguments. Failures to start show up
 * as warnings and as status bar text.
 */
#include "softactionthread.h"
#include "statusbar.h"

#include "platform/windowsrunner.h"
#include "zvcore/core/configure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Milliseconds for each polled wait and for the semaphore wait in
// taskAddedAsWorkerEndsStillRuns().
const int kTimeout = 20000;

// Collects a queue's signals on the test's thread. (QSignalSpy would record
// them on the worker thread, racing with the test reading them.)
class Recorder : public QObject
{
public:
    explicit Recorder(SoftActionThread* queue)
    {
        connect(queue, &SoftActionThread::on_task_start, this, [this](int id) { started << id; });
        connect(queue, &SoftActionThread::on_task_finlish, this, [this](int id) { finished << id; });
    }
    // Ids in the order the signals were handled on the test's thread.
    QList<int> started;
    QList<int> finished;
};

} // namespace

// Stub installers are shell scripts in a folder whose name has spaces. Each
// one notes its start and end in a shared log; a blocking one waits for its
// release file.
class TestSoftActionThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsQueuedInstallersInAscendingId();
    void duplicateTaskIsDropped();
    void windowsProgramsGoThroughTheRunner_data();
    void windowsProgramsGoThroughTheRunner();
    void installerThatCannotStartIsSaid_data();
    void installerThatCannotStartIsSaid();
    void destroyingOwnerLeavesInstallerRunning();
    void taskAddedAsWorkerEndsStillRuns();
    void runnerSettingDefaultsToWineOnPath();
    void thirtyTwoBitInstallers_data();
    void thirtyTwoBitInstallers();
    void windowsInstallerEndsWhenItExits();
    void quitAfterAWindowsInstallerEndsAtOnce();

private:
    QString folder() const { return m_dir->path() + "/installers with spaces"; }
    QString writeScript(const QString& name, const QString& body);
    QString blockingInstaller(const QString& name, const QString& tag);
    void release(const QString& tag);
    QStringList logLines() const;
    QString fakeWine();

    // Lives for the whole run and holds the Wine prefix and the program folder.
    QTemporaryDir m_base;
    // Made anew for each test.
    QScopedPointer<QTemporaryDir> m_dir;
    // PATH as the run began, put back after each test.
    QByteArray m_path;
};

void TestSoftActionThread::initTestCase()
{
    QVERIFY(m_base.isValid());
    // A prefix of the test's own, whose server never runs.
    qputenv("WINEPREFIX", QFile::encodeName(m_base.path() + "/prefix"));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_base.path()));
    m_path = qgetenv("PATH");
}

void TestSoftActionThread::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folder()));
    // A config file per test, so a runner set by one test does not reach the next.
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->path() + "/zvcore.ini"));
}

void TestSoftActionThread::cleanup()
{
    // Puts the 32-bit answer back to -1 after thirtyTwoBitInstallers() forced 0 or 1.
    Platform::setKernelRuns32BitProgramsAnswer(-1);
    qputenv("PATH", m_path);
    m_dir.reset(); // blocked stubs end when their folder goes
}

QString TestSoftActionThread::writeScript(const QString& name, const QString& body)
{
    const QString path = folder() + "/" + name;
    QFile f(path);
    // Returns an empty path when the file cannot be made.
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    // dir is in single quotes so that spaces in the folder survive; the folder path must hold no
    // single quote.
    f.write("#!/bin/sh\ndir='" + QFile::encodeName(folder()) + "'\n" + body.toUtf8() + "\n");
    f.close();
    // Executable for everyone, so the queue can start it directly.
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return path;
}

QString TestSoftActionThread::blockingInstaller(const QString& name, const QString& tag)
{
    // For tag "9" the script logs "start 9", polls every 20 ms until "release 9" exists or the
    // folder is gone, then logs "end 9".
    return writeScript(name,
                       QString("echo \"start %1\" >> \"$dir/log\"\n"
                               "while [ ! -e \"$dir/release %1\" ] && [ -d \"$dir\" ]; do sleep 0.02; done\n"
                               "echo \"end %1\" >> \"$dir/log\"")
                           .arg(tag));
}

void TestSoftActionThread::release(const QString& tag)
{
    // An empty file is enough; opening creates it, and it is closed when it goes out of scope.
    QFile f(folder() + "/release " + tag);
    f.open(QIODevice::WriteOnly);
}

QStringList TestSoftActionThread::logLines() const
{
    QFile f(folder() + "/log");
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    // A missing log reads as no lines; SkipEmptyParts drops the empty piece after the final
    // newline.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestSoftActionThread::runsQueuedInstallersInAscendingId()
{
    SoftActionThread queue;
    Recorder record(&queue);
    QList<int> finished;
    QList<bool> hasTaskAtFinish;
    // hasTask() is read as each finish signal is handled, to show the task no longer counts by
    // then.
    connect(&queue, &SoftActionThread::on_task_finlish, this, [&](int id) {
        finished << id;
        hasTaskAtFinish << queue.hasTask(id);
    });

    QVERIFY(!queue.hasTask(9));
    queue.addTask(9, blockingInstaller("setup 9.sh", "9"));
    QVERIFY(queue.hasTask(9));
    // 9 is running before 12 and 5 are added.
    QTRY_COMPARE_WITH_TIMEOUT(logLines(), QStringList({"start 9"}), kTimeout);
    queue.addTask(12, blockingInstaller("setup 12.sh", "12"));
    queue.addTask(5, blockingInstaller("setup 5.sh", "5"));
    QVERIFY(queue.hasTask(9));
    QVERIFY(queue.hasTask(12));
    QVERIFY(queue.hasTask(5));

    release("9");
    // After 9, the lowest waiting id runs next: 5 before 12, though 12 was added first.
    QTRY_COMPARE_WITH_TIMEOUT(logLines(), QStringList({"start 9", "end 9", "start 5"}), kTimeout);
    QVERIFY(queue.hasTask(5));
    QVERIFY(queue.hasTask(12));
    // Releasing 12 early means its script ends as soon as it starts.
    release("12");
    release("5");
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, kTimeout);

    QCOMPARE(logLines(), QStringList({"start 9", "end 9", "start 5", "end 5", "start 12", "end 12"}));
    QCOMPARE(finished, QList<int>({9, 5, 12}));
    QCOMPARE(hasTaskAtFinish, QList<bool>({false, false, false}));
    QCOMPARE(record.started, QList<int>({9, 5, 12}));
    // With the queue empty, the worker thread ends.
    QTRY_VERIFY_WITH_TIMEOUT(queue.isFinished(), kTimeout);
}

void TestSoftActionThread::duplicateTaskIsDropped()
{
    SoftActionThread queue;
    Recorder record(&queue);
    queue.addTask(9, blockingInstaller("first.sh", "first"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines(), QStringList({"start first"}), kTimeout);
    // The same id while 9 runs is dropped, so second.sh never starts.
    queue.addTask(9, blockingInstaller("second.sh", "second"));
    release("first");
    QTRY_COMPARE_WITH_TIMEOUT(record.finished.size(), 1, kTimeout);
    QTest::qWait(100);
    QCOMPARE(record.finished, QList<int>({9}));
    QCOMPARE(logLines(), QStringList({"start first", "end first"}));

    // Once it has ended, the same id may be queued again.
    release("second");
    queue.addTask(9, blockingInstaller("second.sh", "second"));
    QTRY_COMPARE_WITH_TIMEOUT(record.finished.size(), 2, kTimeout);
    QCOMPARE(logLines(), QStringList({"start first", "end first", "start second", "end second"}));
}

void TestSoftActionThread::windowsProgramsGoThroughTheRunner_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected"); // %1 is the file's full path

    // Extensions match without regard to case, and each argument stays whole, spaces included. For
    // example, package 2.msi is logged as runner [msiexec] [/i] [<folder>/package 2.msi].
    QTest::newRow("exe") << "setup 1.exe" << "runner [%1]";
    QTest::newRow("EXE in capitals") << "SETUP.EXE" << "runner [%1]";
    QTest::newRow("msi goes to msiexec /i") << "package 2.msi" << "runner [msiexec] [/i] [%1]";
    QTest::newRow("msiexec.exe goes to cmd.exe /c") << "msiexec.exe" << "runner [cmd.exe] [/c] [%1]";
}

void TestSoftActionThread::windowsProgramsGoThroughTheRunner()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);

    // The runner logs "runner" and each argument in brackets, one line per call.
    const QString runner = writeScript("runner stub.sh",
                                       "{ printf runner; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> \"$dir/log\"");
    ZVCore::Configure::setWindowsRunner(runner);
    const QString path = folder() + "/" + file;
    QFile installer(path);
    QVERIFY(installer.open(QIODevice::WriteOnly)); // never run itself
    installer.write("MZ");
    installer.close();

    SoftActionThread queue;
    Recorder record(&queue);
    queue.addTask(3, path);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, QList<int>({3}), kTimeout);
    QCOMPARE(logLines(), QStringList({expected.arg(path)}));
}

void TestSoftActionThread::installerThatCannotStartIsSaid_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("runner"); // "none": no runner and no wine on the PATH
    QTest::addColumn<QString>("why");

    // Each row's pattern must match the warning: a runner path that does not exist, no runner at
    // all, a native file without the execute bit, and a cmd.exe call whose path contains &.
    QTest::newRow("runner missing") << "setup.exe" << "/nonexistent/wine" << "cannot start installer .* No such file";
    QTest::newRow("no runner") << "setup.exe" << "none" << "cannot run installer: .* no Windows-program runner";
    QTest::newRow("native file not executable") << "setup" << "" << "cannot start installer .* Permission denied";
    QTest::newRow("cmd.exe would split the path") << "a&b/msiexec.exe" << "wine" << "cannot run installer: .* cmd.exe";
}

void TestSoftActionThread::installerThatCannotStartIsSaid()
{
    QFETCH(QString, file);
    QFETCH(QString, runner);
    QFETCH(QString, why);

    // With an empty PATH folder no wine is found, and an empty runner setting falls back on that
    // lookup, as runnerSettingDefaultsToWineOnPath() shows.
    if (runner == "none") {
        qputenv("PATH", QFile::encodeName(m_dir->path()));
        runner.clear();
    }
    ZVCore::Configure::setWindowsRunner(runner);
    const QString path = folder() + "/" + file;
    // The a&b row needs its subfolder.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile installer(path);
    QVERIFY(installer.open(QIODevice::WriteOnly));
    // If the file ever ran, it would log "ran"; the empty log below shows it never did.
    installer.write("#!/bin/sh\necho ran >> \"" + QFile::encodeName(folder()) + "/log\"\n");
    installer.close();

    // Created before the task, so its text can show the failure.
    StatusBar bar;
    SoftActionThread queue;
    Recorder record(&queue);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(why));
    queue.addTask(4, path);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, QList<int>({4}), kTimeout);
    QVERIFY(!queue.hasTask(4));
    QCOMPARE(logLines(), QStringList());
    // The row goes back to its install button: the user is told why.
    QTRY_COMPARE(bar.text(), QStringLiteral("安装程序启动失败: ") + QFileInfo(path).fileName());
    // The installer file is left in place.
    QVERIFY(QFileInfo(path).isFile());
}

void TestSoftActionThread::destroyingOwnerLeavesInstallerRunning()
{
    QObject* owner = new QObject;
    // The queue is a child of owner, so deleting owner destroys it.
    SoftActionThread* queue = new SoftActionThread(owner);
    queue->addTask(1, blockingInstaller("long 1.sh", "1"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines(), QStringList({"start 1"}), kTimeout);
    queue->addTask(2, blockingInstaller("long 2.sh", "2"));
    // Task 2 is queued and already released: if it ever ran, it would log both its lines at once.
    release("2");

    delete owner; // must neither abort the program nor wait for the installer
    // Right after the delete, task 2 has not started.
    QCOMPARE(logLines(), QStringList({"start 1"}));

    // The installer was left running: it still finishes its work.
    release("1");
    QTRY_COMPARE_WITH_TIMEOUT(logLines(), QStringList({"start 1", "end 1"}), kTimeout);
    QTest::qWait(100);
    // Task 2 still never runs after task 1 ends.
    QCOMPARE(logLines(), QStringList({"start 1", "end 1"}));
}

void TestSoftActionThread::taskAddedAsWorkerEndsStillRuns()
{
    // Holds the worker thread between the end of the queue's loop and the
    // thread's end, where QThread::start() would do nothing.
    class SlowEndingQueue : public SoftActionThread
    {
    public:
        QSemaphore loopEnded;

    protected:
        void run() override
        {
            // Runs the real loop, then signals and sleeps 200 ms, so the thread is still running
            // when the test adds the next task.
            SoftActionThread::run();
            loopEnded.release();
            QThread::msleep(200);
        }
    };

    const QString quick = writeScript("quick.sh", "echo ran >> \"$dir/log\"");
    SlowEndingQueue queue;
    Recorder record(&queue);
    queue.addTask(1, quick);
    QVERIFY(queue.loopEnded.tryAcquire(1, kTimeout));
    // The worker is past its loop but still running: this is the window under test.
    QVERIFY(queue.isRunning());

    // Added in that window, task 2 must still run.
    queue.addTask(2, quick);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, QList<int>({1, 2}), kTimeout);
    QCOMPARE(logLines(), QStringList({"ran", "ran"}));
}

void TestSoftActionThread::runnerSettingDefaultsToWineOnPath()
{
    const QString bin = m_dir->path() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    qputenv("PATH", QFile::encodeName(bin));
    // With no wine on PATH and nothing set, there is no runner.
    QCOMPARE(ZVCore::Configure::getWindowsRunner(), QString());

    QFile wine(bin + "/wine");
    QVERIFY(wine.open(QIODevice::WriteOnly));
    wine.close();
    // An empty executable file named wine is enough; the setting then gives the bare name, not its
    // path.
    wine.setPermissions(wine.permissions() | QFile::ExeOwner);
    QCOMPARE(ZVCore::Configure::getWindowsRunner(), QString("wine"));

    ZVCore::Configure::setWindowsRunner("/opt/runner/bin/run-windows");
    // An explicit setting takes precedence over the PATH lookup.
    QCOMPARE(ZVCore::Configure::getWindowsRunner(), QString("/opt/runner/bin/run-windows"));
}

void TestSoftActionThread::thirtyTwoBitInstallers_data()
{
    QTest::addColumn<QString>("package"); // pe32, pe64 or msi
    QTest::addColumn<QString>("runnerName");
    QTest::addColumn<int>("kernelRuns32Bit");
    QTest::addColumn<QString>("status"); // empty: the installer runs

    const QString said = QStringLiteral("setup 32.exe 是32位Windows安装程序，本系统不能运行32位Windows程序，安装包仍保留在下载目录中");
    // Only a 32-bit PE under a runner named wine, with the forced answer 0, is refused. A 64-bit
    // PE, an MSI or another runner name goes ahead.
    QTest::newRow("32-bit where Wine cannot run it") << "pe32" << "wine" << 0 << said;
    QTest::newRow("32-bit where Wine runs it") << "pe32" << "wine" << 1 << "";
    QTest::newRow("64-bit") << "pe64" << "wine" << 0 << "";
    QTest::newRow("MSI, through the 64-bit msiexec") << "msi" << "wine" << 0 << "";
    QTest::newRow("32-bit, another runner") << "pe32" << "run-windows" << 0 << "";
}

// The installer's PE header decides: a 32-bit one that the runner cannot
// run here is said in the status bar and stays where it was downloaded.
void TestSoftActionThread::thirtyTwoBitInstallers()
{
    QFETCH(QString, package);
    QFETCH(QString, runnerName);
    QFETCH(int, kernelRuns32Bit);
    QFETCH(QString, status);
    // An empty ZV_PE32_EXE skips the test, as the message says.
    if (QByteArray(ZV_PE32_EXE).isEmpty())
        QSKIP("MinGW-w64 for i686 and x86_64 is not installed (scripts/setup installs both)");

    StatusBar bar;
    Platform::setKernelRuns32BitProgramsAnswer(kernelRuns32Bit);
    // The runner script's file name is the row's runner name, so the check can see whether it is
    // called wine.
    const QString runner = writeScript(runnerName,
                                       "{ printf runner; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> \"$dir/log\"");
    ZVCore::Configure::setWindowsRunner(runner);
    const QString path = folder() + (package == "msi" ? "/setup.msi" : package == "pe32" ? "/setup 32.exe" : "/setup 64.exe");
    if (package == "msi") {
        QFile msi(path);
        QVERIFY(msi.open(QIODevice::WriteOnly));
        // Eight fixed header bytes; the file is never run itself.
        msi.write(QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
    } else {
        QVERIFY(QFile::copy(package == "pe32" ? ZV_PE32_EXE : ZV_PE64_EXE, path));
    }

    SoftActionThread queue;
    Recorder record(&queue);
    queue.addTask(6, path);
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, QList<int>({6}), kTimeout);
    Platform::setKernelRuns32BitProgramsAnswer(-1);

    QCOMPARE(bar.text(), status);
    // One log line when the runner was called, none when the installer was refused.
    QCOMPARE(logLines().size(), status.isEmpty() ? 1 : 0);
    if (!status.isEmpty())
        QVERIFY(QFileInfo(path).isFile());
}

// A "wine" that runs nothing beside a "wineserver" whose "-w" stands for
// other Windows programs of the prefix still running: it returns only when
// released, or after 15 s.
QString TestSoftActionThread::fakeWine()
{
    // Logs the installer's base name and returns at once.
    const QString wine = writeScript("wine", "echo \"installer $(basename \"$1\")\" >> \"$dir/log\"");
    // With -w it waits for "release server", for the folder's removal, or for 750 rounds of 20 ms,
    // which is 15 s in all. Any other argument exits 0 at once.
    writeScript("wineserver", "[ \"$1\" = -w ] || exit 0\n"
                              "i=0; while [ ! -e \"$dir/release server\" ] && [ -d \"$dir\" ] && [ $i -lt 750 ]; do\n"
                              "  sleep 0.02; i=$((i+1)); done\n"
                              "echo \"server ended\" >> \"$dir/log\"");
    // Two installer files of two bytes each; returns an empty path if either cannot be written.
    for (const char* name : {"a.exe", "b.exe"}) {
        QFile installer(folder() + "/" + name);
        if (!installer.open(QIODevice::WriteOnly))
            return QString();
        installer.write("MZ");
    }
    return wine;
}

void TestSoftActionThread::windowsInstallerEndsWhenItExits()
{
    ZVCore::Configure::setWindowsRunner(fakeWine());
    SoftActionThread queue;
    Recorder record(&queue);
    QElapsedTimer timer;
    timer.start();
    queue.addTask(1, folder() + "/a.exe");
    queue.addTask(2, folder() + "/b.exe");
    // Each installer's end is its task's end, and the next one starts at
    // once: nothing waits for the prefix's other programs.
    QTRY_COMPARE_WITH_TIMEOUT(record.finished, QList<int>({1, 2}), 10000);
    // Under 10 s, below the 15 s that an unreleased wineserver -w takes, so neither task waited
    // for it.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(logLines(), QStringList({"installer a.exe", "installer b.exe"}));
    // Lets any waiting wineserver -w end now.
    release("server");
}

void TestSoftActionThread::quitAfterAWindowsInstallerEndsAtOnce()
{
    ZVCore::Configure::setWindowsRunner(fakeWine());
    auto* queue = new SoftActionThread;
    queue->addTask(1, folder() + "/a.exe");
    QTRY_COMPARE_WITH_TIMEOUT(logLines(), QStringList({"installer a.exe"}), kTimeout);
    // The installer has already ended before the queue is deleted.
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    delete queue; // the program's quit
    // Under 5 s, well below 15 s, so destroying the queue does not wait on the unreleased
    // wineserver -w.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Lets any waiting wineserver -w end before the folder is removed.
    release("server");
}

QTEST_MAIN(TestSoftActionThread)
#include "tst_softactionthread.moc"
