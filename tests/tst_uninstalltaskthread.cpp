// The uninstall runner: how a command is split, what reaches the program,
// the wait for what it leaves behind, and that nothing is ever killed.

#include "uninstalltaskthread.h"
#include "support/files.h"
#include "support/stubuninstaller.h"

#include "platform/windowsrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>

// Each test sets the task up through the environment and the files in m_dir, then runs a real
// UninstallTaskThread against the programs that m_stub provides.
class TestUninstallTaskThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void splitCommand_data();
    void splitCommand();
    void argumentsReachTheProgramAsAList_data();
    void argumentsReachTheProgramAsAList();
    void waitsForTheChildLeftBehind();
    void runsPastTheTimeOutUnkilled();
    void nothingToStartFinishesAtOnce_data();
    void nothingToStartFinishesAtOnce();
    void abandonEndsEveryWait_data();
    void abandonEndsEveryWait();
    void helperReportSaysWhetherItStarted_data();
    void helperReportSaysWhetherItStarted();

private:
    // Runs the task to its end; *failure (when given) gets its startFailure().
    void runToEnd(UninstallTaskThread& task, QString* failure = nullptr);

    // Holds the config file, the program folder, the prefix and the runtime folder named in
    // initTestCase, and is the current directory. It lives as long as the test object, so those
    // paths stay valid for every test.
    QTemporaryDir m_dir;
    // Made once in initTestCase. init calls use() and reset() on it before each test function and
    // each data row.
    std::unique_ptr<StubUninstaller> m_stub;
};

void TestUninstallTaskThread::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The variables are set before any task exists, so every path the code under test takes from
    // them lies inside the temporary folder.
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    qputenv("WINEPREFIX", QFile::encodeName(m_dir.filePath(QStringLiteral("prefix"))));
    // The helper is written into a private folder of this test's own.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
    // Gives read, write and execute rights to the owner only, before XDG_RUNTIME_DIR is pointed at
    // this folder.
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("runtime"))));
    // Relative paths resolve in m_dir. This is where argumentsReachTheProgramAsAList looks for
    // files that shell-interpreted text would have created.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_stub.reset(new StubUninstaller(m_dir.path()));
}

void TestUninstallTaskThread::init()
{
    m_stub->use();
    m_stub->reset();
}

void TestUninstallTaskThread::runToEnd(UninstallTaskThread& task, QString* failure)
{
    // Counted on the worker thread: an atomic, since the thread's end is
    // seen through Qt, which the race checker does not look into.
    std::atomic<int> finished{0};
    // With a direct connection the lambda runs on the task's thread at the moment it emits. The
    // count can therefore be read right after wait() without running the event loop.
    const QMetaObject::Connection counting = connect(
        &task, &UninstallTaskThread::uninstallTaskFinished, &task, [&finished] { ++finished; }, Qt::DirectConnection);
    task.start();
    // wait(60000) returns false if the thread is still running after 60 s. Disconnecting before
    // QVERIFY makes sure the lambda, which captures the local counter, is gone even when the check
    // fails and returns early.
    const bool ended = task.wait(60000);
    disconnect(counting);
    QVERIFY(ended);
    // Exactly one finish per run: no finish fails this check, and so does a second one.
    QCOMPARE(finished.load(), 1);
    // What it said reaches this thread through its event queue, before a
    // queued finish would.
    QCoreApplication::processEvents();
    if (failure)
        *failure = task.startFailure();
}

void TestUninstallTaskThread::splitCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");

    // The part before the first .exe or RunDll32 is the program, with the extension dropped.
    // Whatever follows, after the blanks, is the arguments.
    QTest::newRow("msi") << "MsiExec.exe /X{6F1A-1}" << true << "MsiExec" << "/X{6F1A-1}";
    // RunDll32 is matched in any letter case and comes out spelled RunDll32. The run of two blanks
    // before the arguments is skipped.
    QTest::newRow("RunDll32.exe in any case") << "rUNdLL32.EXE  C:\\W\\a.dll,Remove x" << true << "RunDll32" << "C:\\W\\a.dll,Remove x";
    QTest::newRow("RunDll32") << "RunDll32 b.dll,Go" << true << "RunDll32" << "b.dll,Go";
    // Worked row: the program keeps its opening quote but loses .exe and the closing quote. The
    // text after the blank, /S /x, is the arguments.
    QTest::newRow("quoted program with arguments") << "\"C:\\P Q\\u.exe\" /S /x" << true << "\"C:\\P Q\\u" << "/S /x";
    QTest::newRow("quoted program alone: no lone quote") << "\"C:\\P\\u.exe\"" << true << "\"C:\\P\\u" << "";
    QTest::newRow("quoted program, no blank before the arguments") << "\"C:\\P\\u.exe\"/S" << true << "\"C:\\P\\u" << "/S";
    // Only the first .exe cuts the command, so the .exe inside the log path stays part of the
    // arguments.
    QTest::newRow("first .exe only") << "\"C:\\P\\u.exe\" /log=C:\\t\\u.exe.log" << true << "\"C:\\P\\u"
                                     << "/log=C:\\t\\u.exe.log";
    QTest::newRow("NSIS in place: backslashes as written") << "\"C:\\Program Files\\X\\uninstall.exe\" _?=C:\\Program Files\\X"
                                                           << true << "\"C:\\Program Files\\X\\uninstall"
                                                           << "_?=C:\\Program Files\\X";
    QTest::newRow("UNC path: a double backslash stays two") << "\\\\srv\\share\\u.exe /S" << true << "\\\\srv\\share\\u"
                                                            << "/S";
    // Blanks inside the command and at its end are dropped from the arguments.
    QTest::newRow("unquoted, .EXE in upper case") << "C:\\P\\U.EXE  /S  " << true << "C:\\P\\U" << "/S";
    // With neither marker present, the function returns false and leaves both outputs empty.
    // splitCommand compares the outputs in this case too.
    QTest::newRow("no .exe and no RunDll32") << "C:\\P\\remove.bat /S" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
}

void TestUninstallTaskThread::splitCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, split);
    QFETCH(QString, program);
    QFETCH(QString, arguments);

    QString gotProgram;
    QString gotArguments;
    QCOMPARE(UninstallTaskThread::splitCommand(command, &gotProgram, &gotArguments), split);
    QCOMPARE(gotProgram, program);
    QCOMPARE(gotArguments, arguments);
}

void TestUninstallTaskThread::argumentsReachTheProgramAsAList_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("received"); // what the runner is asked to start

    // Unlike splitCommand's program, the path the runner receives has its quotes removed and keeps
    // .exe.
    QTest::newRow("quoted program") << "\"C:\\Program Files\\App\\record.exe\" /S"
                                    << QStringList{"C:\\Program Files\\App\\record.exe", "/S"};
    // Unquoted text is split at every blank, so the NSIS path becomes two arguments here, while
    // splitCommand keeps it as one string.
    QTest::newRow("NSIS in place") << "\"C:\\Program Files\\App\\record.exe\" _?=C:\\Program Files\\App"
                                   << QStringList{"C:\\Program Files\\App\\record.exe", "_?=C:\\Program", "Files\\App"};
    // Shell characters arrive as separate literal arguments. Double quotes group "a b" into one
    // argument; single quotes group nothing and stay in the text.
    QTest::newRow("shell text stays text")
        << "C:\\A\\record.exe /S ; touch injected-1 $(touch injected-2) `touch injected-3` \"a b\" 'c d' | x > y & z"
        << QStringList{"C:\\A\\record.exe", "/S", ";", "touch", "injected-1", "$(touch", "injected-2)", "`touch",
                       "injected-3`", "a b", "'c", "d'", "|", "x", ">", "y", "&", "z"};
    QTest::newRow("quoted argument with a .exe") << "\"C:\\P\\record.exe\" \"/log=C:\\t x\\u.exe.log\""
                                                 << QStringList{"C:\\P\\record.exe", "/log=C:\\t x\\u.exe.log"};
    // MsiExec keeps its .exe in what the runner receives, whereas RunDll32 arrives without one.
    QTest::newRow("msi") << "MsiExec.exe /X{6F1A-1}" << QStringList{"MsiExec.exe", "/X{6F1A-1}"};
    QTest::newRow("RunDll32") << "RunDll32.exe C:\\W\\record.dll,Remove" << QStringList{"RunDll32", "C:\\W\\record.dll,Remove"};
}

void TestUninstallTaskThread::argumentsReachTheProgramAsAList()
{
    QFETCH(QString, command);
    QFETCH(QStringList, received);

    UninstallTaskThread task(command);
    runToEnd(task);
    QCOMPARE(m_stub->arguments(), received);
    QVERIFY(task.processEntry.processId > 0);
    // These are the files the row's shell text would create in the current directory, y through
    // the redirection. None of them existing shows that no shell read the command.
    for (const char* name : {"injected-1", "injected-2", "injected-3", "y"})
        QVERIFY2(!QFile::exists(m_dir.filePath(QLatin1String(name))), name);
}

void TestUninstallTaskThread::waitsForTheChildLeftBehind()
{
    // Removed first, so a file left by an earlier run cannot pass the check below.
    QFile::remove(m_stub->file(QStringLiteral("child-done")));
    UninstallTaskThread task(QStringLiteral("C:\\A\\spawn.exe /S"));
    runToEnd(task);
    // The runner exited at once; the finish came only after its child.
    QVERIFY(QFile::exists(m_stub->file(QStringLiteral("child-done"))));
    // The id the task reports is the child's, not that of the program it started.
    QCOMPARE(task.processEntry.processId, m_stub->number(QStringLiteral("child-pid")));
}

void TestUninstallTaskThread::runsPastTheTimeOutUnkilled()
{
    QFile::remove(m_stub->file(QStringLiteral("slow-pid")));
    UninstallTaskThread task(QStringLiteral("C:\\A\\slow.exe"));
    // The task stops waiting after 300 ms, so runToEnd returns while slow.exe may still be
    // running.
    task.waitTimeout = 300;
    runToEnd(task);
    // Past a 300 ms limit it may not have begun yet on a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_stub->file(QStringLiteral("slow-pid"))), 30000);
    const qint64 slow = m_stub->number(QStringLiteral("slow-pid"));
    QVERIFY(slow > 0);
    // Signal 0 delivers nothing; kill only checks that the process exists, and 0 means it does.
    QCOMPARE(::kill(static_cast<pid_t>(slow), 0), 0); // finished while it still runs
    // It ends by itself and is reaped: no zombie stays behind.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(slow)), 30000);
}

void TestUninstallTaskThread::nothingToStartFinishesAtOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("runner");
    QTest::addColumn<QString>("said"); // in the status bar

    // The message ends with the file name after the last backslash, with quotes dropped, whether
    // the command could not be split or the runner could not start.
    QTest::newRow("no .exe") << "C:\\A\\remove.bat" << "stub" << QStringLiteral("卸载程序启动失败: remove.bat");
    QTest::newRow("only .exe") << "\".exe\" /S" << "stub" << QStringLiteral("卸载程序启动失败: .exe");
    QTest::newRow("runner missing") << "C:\\A\\record.exe" << "/nonexistent/wine"
                                    << QStringLiteral("卸载程序启动失败: record.exe");
}

void TestUninstallTaskThread::nothingToStartFinishesAtOnce()
{
    QFETCH(QString, command);
    QFETCH(QString, runner);
    QFETCH(QString, said);

    if (runner != QLatin1String("stub"))
        ZVCore::Configure::setWindowsRunner(runner);
    UninstallTaskThread task(command);
    QString failure;
    runToEnd(task, &failure);
    // A task that starts nothing reports process id 0, and the stub records no start.
    QCOMPARE(task.processEntry.processId, qint64(0));
    QVERIFY(!m_stub->started());
    QCOMPARE(failure, said);
}

void TestUninstallTaskThread::abandonEndsEveryWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("running"); // the file that tells the wait has begun

    // running names the file whose appearance shows the wait has begun: args once the command
    // itself runs, child-pid once its child does.
    QTest::newRow("for the command") << "C:\\A\\gate.exe" << "args";
    QTest::newRow("for its child") << "C:\\A\\linger.exe" << "child-pid";
}

void TestUninstallTaskThread::abandonEndsEveryWait()
{
    QFETCH(QString, command);
    QFETCH(QString, running);

    // Both files are removed so that neither the wait at the QTRY check nor the child check reads
    // a file left by the other row.
    QFile::remove(m_stub->file(QStringLiteral("open")));
    QFile::remove(m_stub->file(QStringLiteral("child-pid")));
    UninstallTaskThread task(command);
    std::atomic<int> finished{0};
    connect(&task, &UninstallTaskThread::uninstallTaskFinished, &task, [&finished] { ++finished; }, Qt::DirectConnection);
    task.start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_stub->file(running)), 20000);
    // Gives the task time to move from starting the program into its wait, so abandon interrupts
    // the wait itself.
    QTest::qWait(300);
    QVERIFY(task.isRunning());
    QElapsedTimer timer;
    timer.start();
    task.abandon(); // the program quits
    // What it waits for runs a minute: seconds of room for a busy machine.
    QVERIFY(task.wait(15000));
    QCOMPARE(finished.load(), 1);
    // Elapsed time is measured from abandon, so a wait that ran to its full course would fail this
    // check even if wait() succeeded.
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    // What it started runs on until it ends by itself.
    const qint64 child = m_stub->number(QStringLiteral("child-pid"));
    if (child > 0)
        QCOMPARE(::kill(static_cast<pid_t>(child), 0), 0);
    QFile open(m_stub->file(QStringLiteral("open")));
    QVERIFY(open.open(QIODevice::WriteOnly));
}

void TestUninstallTaskThread::helperReportSaysWhetherItStarted_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("machine");         // of the uninstaller file in the prefix; 0: no file
    QTest::addColumn<int>("kernelRuns32Bit"); // the probe's answer
    QTest::addColumn<QString>("said");        // empty: started

    // The message names the uninstaller by the file name taken from the command.
    const QString cannotRun = QStringLiteral("u.exe 是32位Windows卸载程序，本系统不能运行32位Windows程序");
    // Double blanks and quotes in the arguments are checked at the end to reach the helper exactly
    // as written.
    QTest::newRow("started") << "C:\\A\\ok.exe /S  \"/D=C:\\a  b\" _?=C:\\P  Q\\" << 0 << 1 << QString();
    QTest::newRow("uninstaller missing") << "C:\\A\\missing.exe /S" << 0 << 1 << QStringLiteral("卸载程序启动失败: missing.exe");
    QTest::newRow("helper Wine cannot load") << "\"C:\\P Q\\unloadable.exe\"" << 0 << 1
                                             << QStringLiteral("卸载程序启动失败: unloadable.exe");
    QTest::newRow("helper says nothing") << "C:\\A\\silent.exe" << 0 << 1 << QStringLiteral("卸载程序启动失败: silent.exe");
    // The row names mark 0x014c as a 32-bit uninstaller and 0x8664 as a 64-bit one. A probe answer
    // of 0 means 32-bit programs cannot run.
    QTest::newRow("32-bit where only 64-bit programs run") << "\"C:\\P Q\\u.exe\" _?=C:\\P Q" << 0x014c << 0 << cannotRun;
    // The command's case differs from the file in the prefix, yet the file is still found. The
    // message keeps the command's U and writes .exe in lower case.
    QTest::newRow("32-bit, path in another letter case") << "c:\\p q\\U.EXE" << 0x014c << 0
                                                          << QStringLiteral("U.exe 是32位Windows卸载程序，本系统不能运行32位Windows程序");
    // A 32-bit file where the probe says 32-bit programs run starts normally.
    QTest::newRow("32-bit where 32-bit programs run") << "\"C:\\P Q\\u.exe\" _?=C:\\P Q" << 0x014c << 1 << QString();
    QTest::newRow("64-bit where only 64-bit programs run") << "\"C:\\P Q\\u.exe\" _?=C:\\P Q" << 0x8664 << 0 << QString();
}

// Under Wine the helper runs the command and reports; a stand-in for Wine
// answers as the helper would, or as Wine does when it cannot load it.
void TestUninstallTaskThread::helperReportSaysWhetherItStarted()
{
    QFETCH(QString, command);
    QFETCH(int, machine);
    QFETCH(int, kernelRuns32Bit);
    QFETCH(QString, said);

    const QString folder = m_dir.filePath(QStringLiteral("helper-wine"));
    // The folder takes the script written below and the text file that the script leaves next to
    // itself.
    QVERIFY(QDir().mkpath(folder));
    QFile wine(folder + QStringLiteral("/wine"));
    QVERIFY(wine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // $1 the helper, $2 "run", $3 the time-out, $4 the program, $5 the
    // arguments' text, which it keeps in "text".
    wine.write("#!/bin/sh\n"
               "printf '%s' \"$5\" > \"$(dirname \"$0\")/text\"\n"
               "case \"$4\" in\n"
               "  *missing.exe) echo 'error 2'; exit 2 ;;\n"
               "  *unloadable.exe) echo 'wine: Bad EXE format for Z:\\\\zvwinhelper.exe.' >&2; exit 193 ;;\n"
               "  *silent.exe) exit 0 ;;\n"
               "  *) echo 'started 4242'; exit 0 ;;\n"
               "esac\n");
    // Closing flushes the script to disk before the execute bit is added and the file is run.
    wine.close();
    QVERIFY(wine.setPermissions(wine.permissions() | QFileDevice::ExeOwner));
    // The task now starts this script. Its case statement picks an answer from the fourth
    // argument's file name: error 2, a load failure on stderr with exit 193, silence, or started
    // 4242.
    ZVCore::Configure::setWindowsRunner(wine.fileName());

    // The uninstaller's own file, which tells a 32-bit program.
    const QString prefix = QString::fromLocal8Bit(qgetenv("WINEPREFIX"));
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/drive_c/P Q")));
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/dosdevices")));
    QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"));
    QFile uninstaller(prefix + QStringLiteral("/drive_c/P Q/u.exe"));
    // Removed on every row, so a file written for an earlier row is never read. A machine value of
    // 0 leaves no file at all.
    QFile::remove(uninstaller.fileName());
    if (machine)
        QVERIFY(writeFile(uninstaller.fileName(), peHeaders(quint16(machine))));
    Platform::setKernelRuns32BitProgramsAnswer(kernelRuns32Bit);

    UninstallTaskThread task(command);
    QString failure;
    runToEnd(task, &failure);
    // Set back to -1 right after the run, before any check below can return early.
    Platform::setKernelRuns32BitProgramsAnswer(-1);
    QCOMPARE(failure, said);
    // 4242 is the pid the script prints in its started line. Every failure row expects 0.
    QCOMPARE(task.processEntry.processId, said.isEmpty() ? qint64(4242) : qint64(0));
    // The arguments reach the helper as the key's text has them after the
    // program, blanks and quotes included.
    if (said.isEmpty()) {
        QString program;
        QString arguments;
        // Since the task gives the helper splitCommand's arguments, the text the script saved must
        // match them byte for byte.
        QVERIFY(UninstallTaskThread::splitCommand(command, &program, &arguments));
        QCOMPARE(QString::fromUtf8(readFile(folder + QStringLiteral("/text"))), arguments);
    }
}

// No widgets here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestUninstallTaskThread)
#include "tst_uninstalltaskthread.moc"
