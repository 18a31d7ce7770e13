/*
 * Tests Platform::ProcessRunner and the helpers that turn a Windows program or installer into a
 * Command. Each test function gets a fresh temporary folder that holds a "with spaces" subfolder,
 * where small sh scripts are written as the children to run. run blocks until the child ends and
 * returns Exited with its exit code, or FailedToStart with the system's reason. abandon, called
 * from another thread, makes a blocked run return Abandoned while the child keeps going. The
 * Windows helpers split command lines by Windows rules and route programs through a named runner.
 */
#include "platform/processrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestProcessRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void runWaitsAndReportsWhyNothingStarted_data();
    void runWaitsAndReportsWhyNothingStarted();
    void abandonLeavesChildRunning();
    void splitWindowsCommandLine_data();
    void splitWindowsCommandLine();
    void windowsProgramsGoThroughTheRunner();

private:
    QString script(const QString& name, const QByteArray& body, bool executable = true);
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestProcessRunner::init()
{
    // QtTest calls init before every test function, so each one starts in a new, empty folder.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The space in this folder name checks that a path reaches the child as one argument.
    QVERIFY(QDir().mkpath(m_dir->path() + "/with spaces"));
}

QString TestProcessRunner::script(const QString& name, const QByteArray& body, bool executable)
{
    // Every script goes into the "with spaces" folder. Leaving executable false gives a file
    // without the owner-execute bit, which is what the "not executable" row needs.
    const QString path = m_dir->path() + "/with spaces/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The shebang comes first and a newline follows the body, so the body is run by sh.
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    return path;
}

void TestProcessRunner::runWaitsAndReportsWhyNothingStarted_data()
{
    QTest::addColumn<QString>("program"); // %1 is the test's folder with spaces
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("why");

    // exit.sh exits 3 only when it gets exactly the two arguments "a b" and "&|;", and only after
    // sleeping 0.2 s; in every other case it exits 1.
    QTest::newRow("exit code comes back") << "%1/exit.sh" << QStringList({"a b", "&|;"})
                                          << int(Platform::ProcessRunner::Exited) << 3 << QString();
    QTest::newRow("name is looked up on the PATH") << "true" << QStringList() << int(Platform::ProcessRunner::Exited) << 0
                                                   << QString();
    // For rows that fail to start, the exitCode column is not compared. The reason must contain
    // the system's error text.
    QTest::newRow("missing program") << "%1/missing.exe" << QStringList() << int(Platform::ProcessRunner::FailedToStart)
                                     << -1 << "No such file or directory";
    QTest::newRow("not executable") << "%1/plain.sh" << QStringList() << int(Platform::ProcessRunner::FailedToStart) << -1
                                    << "Permission denied";
}

void TestProcessRunner::runWaitsAndReportsWhyNothingStarted()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(int, exitCode);
    QFETCH(QString, why);

    const QString folder = m_dir->path() + "/with spaces";
    // Arguments arrive one by one, untouched by any shell.
    script("exit.sh", "[ \"$#\" = 2 ] && [ \"$1\" = 'a b' ] && [ \"$2\" = '&|;' ] && sleep 0.2 && exit 3; exit 1");
    // plain.sh stays non-executable, so starting it must fail with "Permission denied".
    script("plain.sh", "exit 0", false);

    Platform::ProcessRunner runner;
    QString reason;
    QElapsedTimer timer;
    timer.start();
    const QString path = program.contains("%1") ? program.arg(folder) : program;
    QCOMPARE(int(runner.run({path, arguments}, &reason)), result);
    if (result == Platform::ProcessRunner::Exited) {
        QCOMPARE(runner.exitCode(), exitCode);
        // Only the exit.sh row sleeps, and 200 ms elapsed shows that run waited for the child to
        // end.
        if (exitCode == 3)
            QVERIFY(timer.elapsed() >= 200);
    } else {
        QVERIFY2(reason.contains(why), qPrintable(reason));
    }
}

void TestProcessRunner::abandonLeavesChildRunning()
{
    // $0 is the script's own path, so the marker files sit beside it. The child writes .started,
    // polls every 20 ms until .go exists, then writes .out.
    const QString child = script("child.sh", ": > \"$0.started\"; while [ ! -e \"$0.go\" ]; do sleep 0.02; done; echo done > \"$0.out\"");

    Platform::ProcessRunner runner;
    Platform::ProcessRunner::Result result = Platform::ProcessRunner::Exited;
    // run blocks, so it runs on its own thread. result is captured by reference and is read only
    // after wait returns.
    QScopedPointer<QThread> waiter(QThread::create([&] { result = runner.run({child, {}}); }));
    waiter->start();
    // The child runs before the abandon, however slowly it starts.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(child + ".started"), 30000);
    // The thread must still be inside run here, because the child is waiting for .go.
    QVERIFY(waiter->isRunning());

    runner.abandon();
    // After abandon, run has to return within 5 s even though the child is still running.
    QVERIFY(waiter->wait(5000));
    QCOMPARE(int(result), int(Platform::ProcessRunner::Abandoned));

    // Creating .go releases the child. The .out file appearing afterwards shows the child survived
    // the abandon.
    QFile go(child + ".go");
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(child + ".out"), 10000);
}

void TestProcessRunner::splitWindowsCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("arguments");

    // Blanks and tabs separate arguments, and leading and trailing blanks give no empty arguments.
    QTest::newRow("blanks separate") << "  /S\t/x  y " << QStringList{"/S", "/x", "y"};
    QTest::newRow("quotes group") << "\"a b\" c\"d e\"f" << QStringList{"a b", "cd ef"};
    QTest::newRow("backslashes stay before other text") << "C:\\\\P\\u.exe" << QStringList{"C:\\\\P\\u.exe"};
    QTest::newRow("escaped quote") << "a\\\"b" << QStringList{"a\"b"};
    QTest::newRow("two backslashes, then a quote") << "\"C:\\P\\\\\" x" << QStringList{"C:\\P\\", "x"};
    // Inside quotes, "" gives one literal quote, so "say ""hi""" becomes say "hi".
    QTest::newRow("doubled quote inside quotes") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
    QTest::newRow("empty quoted argument") << "a \"\" b" << QStringList{"a", "", "b"};
    QTest::newRow("unclosed quote runs to the end") << "\"a b" << QStringList{"a b"};
    QTest::newRow("shell text is text") << "; rm -rf $(x) `y` | z" << QStringList{";", "rm", "-rf", "$(x)", "`y`", "|", "z"};
    QTest::newRow("nothing") << "   " << QStringList();
}

void TestProcessRunner::splitWindowsCommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, arguments);
    QCOMPARE(Platform::splitWindowsCommandLine(commandLine), arguments);
}

void TestProcessRunner::windowsProgramsGoThroughTheRunner()
{
    Platform::Command command;
    QString why;
    // The runner's surrounding blanks are trimmed. The runner becomes the program, the Windows
    // program's path becomes the first argument, and the split arguments follow it.
    QVERIFY(Platform::windowsProgramCommand("C:\\A\\u.exe", "/S \"x y\"", " /usr/bin/wine ", &command, &why));
    QCOMPARE(command.program, QStringLiteral("/usr/bin/wine"));
    QCOMPARE(command.arguments, QStringList({"C:\\A\\u.exe", "/S", "x y"}));
    QVERIFY(command.throughWindowsRunner);
    // With an empty runner no command can be built, and why explains the reason.
    QVERIFY(!Platform::windowsProgramCommand("C:\\A\\u.exe", "/S", "", &command, &why));
    QVERIFY2(why.contains("no Windows-program runner"), qPrintable(why));
    // Installers through the runner are marked the same way; native ones not.
    QVERIFY(Platform::installerCommand(m_dir->path() + "/setup.exe", "wine", &command, &why));
    QVERIFY(command.throughWindowsRunner);
    QVERIFY(Platform::installerCommand(m_dir->path() + "/setup.sh", "wine", &command, &why));
    QVERIFY(!command.throughWindowsRunner);
}

QTEST_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
