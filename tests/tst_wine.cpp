// With real Wine: a fresh 64-bit prefix, uninstall keys written by
// "wine reg add", the scan of what Wine wrote, and a real uninstall of a
// Windows program built with MinGW-w64 through the runner. Cases that read
// what the running server holds run with TMPDIR unset and set, which moves
// the server's socket.

#include "catalogue.h"
#include "softthread.h"
#include "uninstalltaskthread.h"

#include "platform/windowsrunner.h"
#include "platform/winereg.h"
#include "platform/winhelper.h"
#include "support/wineserverwait.h"
#include "softactionthread.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/configure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using ZVThread::SoftThread;

namespace {
const QString uninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
}

class TestWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanListsWhatWineWrote();
    void uninstallThroughWine_data();
    void uninstallThroughWine();
    void refreshListsWhatAnotherProgramInstalled_data();
    void refreshListsWhatAnotherProgramInstalled();
    void queueEndsWhileAnotherProgramRuns();
    void quitAfterAnInstallerEndsAtOnce();
    void quitWhileTheUninstallWaitsEndsAtOnce();
    void thirtyTwoBitProgramsRefusedOnlyWhereWineCannotRunThem();
    void cleanup();
    void cleanupTestCase();

private:
    // A Windows program of the prefix left open: the sample, sleeping.
    void openAnotherProgram(int ms);
    // The case's Wine runs with TMPDIR set to a folder of its own, until
    // cleanup(). Only with no server running: one started under another
    // TMPDIR is not found, and a second would start.
    void useOwnTmpdir();
    void addTmpdirColumn();
    bool wine(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment());
    bool regAdd(const QString& key, const QString& name, const QString& data, const QString& type = QStringLiteral("REG_SZ"),
                bool view32 = false);
    QStringList ours(const QList<Software*>& found) const;

    QString m_wine;
    QTemporaryDir m_dir;
    QString m_prefix;
    std::unique_ptr<QProcess> m_open;
    QByteArray m_oldTmpdir;
    bool m_ownTmpdir = false;
};

void TestWine::addTmpdirColumn()
{
    QTest::addColumn<bool>("ownTmpdir");
    QTest::newRow("TMPDIR unset") << false;
    QTest::newRow("TMPDIR set") << true;
}

void TestWine::useOwnTmpdir()
{
    QVERIFY(TestSupport::waitForWineServer(m_wine));
    const QString folder = m_dir.filePath(QStringLiteral("tmpdir"));
    QVERIFY(QDir().mkpath(folder));
    qputenv("TMPDIR", QFile::encodeName(folder));
    m_ownTmpdir = true;
}

void TestWine::openAnotherProgram(int ms)
{
    m_open.reset(new QProcess);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_CHILD_OF"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZV_SPAWN_CHILD"), QString::number(ms));
    m_open->setProcessEnvironment(env);
    m_open->setProcessChannelMode(QProcess::ForwardedChannels);
    m_open->start(m_wine, {QStringLiteral(ZV_SAMPLE_EXE)});
    QVERIFY(m_open->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Platform::wineServerRunning(), 60000);
    QTest::qWait(1000);
    QCOMPARE(m_open->state(), QProcess::Running);
}

void TestWine::cleanupTestCase()
{
    // What the tests left running ends by itself; the prefix goes after.
    if (!m_wine.isEmpty()) {
        TestSupport::waitForWineServer(m_wine);
        TestSupport::endWineServer(m_wine, m_prefix);
    }
}

void TestWine::cleanup()
{
    // Only the program this test started.
    if (m_open && m_open->state() != QProcess::NotRunning) {
        m_open->kill();
        m_open->waitForFinished(10000);
    }
    m_open.reset();
    if (m_ownTmpdir) {
        // Its server ends before the next case's Wine looks elsewhere.
        QVERIFY(TestSupport::waitForWineServer(m_wine));
        if (m_oldTmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmpdir);
        m_ownTmpdir = false;
    }
}

bool TestWine::wine(const QStringList& arguments, const QProcessEnvironment& extra)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), m_prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko installer dialogs in a fresh prefix.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_wine, arguments);
    if (!process.waitForFinished(600000))
        return false;
    process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool TestWine::regAdd(const QString& key, const QString& name, const QString& data, const QString& type, bool view32)
{
    QStringList arguments{QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name,
                          QStringLiteral("/t"), type, QStringLiteral("/d"), data, QStringLiteral("/f")};
    if (view32)
        arguments << QStringLiteral("/reg:32");
    return wine(arguments);
}

void TestWine::initTestCase()
{
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (m_wine.isEmpty())
        QSKIP("Wine is not installed (scripts/setup installs it)");
    QVERIFY(m_dir.isValid());
    m_prefix = m_dir.filePath(QStringLiteral("prefix"));
    m_oldTmpdir = qgetenv("TMPDIR");
    qRegisterMetaType<QList<Software*>>("QList<Software*>");
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
    qputenv("WINEDEBUG", "-all");
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cache")));
    // The helper and the registry copies go into a private folder of this test's own.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("runtime"))));
    ZVCore::Configure::setWindowsRunner(m_wine);
    QVERIFY2(wine({QStringLiteral("wineboot"), QStringLiteral("-i")}), "wineboot failed");
    TestSupport::waitForWineServer(m_wine);
    QVERIFY(ZVCore::CommonFunc::isWow64());
    // Everything Wine wrote reads to the end.
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        QFile file(m_prefix + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString problem;
        const Platform::WineRegistryTree tree = Platform::WineRegistryTree::parse(file.readAll(), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(QLatin1String(name) + QStringLiteral(": ") + problem));
        QVERIFY(tree.keyCount() > 1);
    }
}

QStringList TestWine::ours(const QList<Software*>& found) const
{
    QStringList list;
    for (const Software* software : found) {
        if (software->productCode().startsWith(QLatin1String("Zv")))
            list << software->productCode() + QLatin1Char('|') + software->name() + QLatin1Char('|') + software->version()
                    + QLatin1Char('|') + software->publisher() + QLatin1Char('|') + software->installDate() + QLatin1Char('|')
                    + QString::number(software->estimatedSize);
    }
    return list;
}

void TestWine::scanListsWhatWineWrote()
{
    SoftThread before;
    const QList<Software*> baseline = before.scanInstalledSoftware();

    const QString hklm = QStringLiteral("HKLM\\") + uninstallKey;
    const QString hkcu = QStringLiteral("HKCU\\") + uninstallKey;
    const QString uninst = QStringLiteral("C:\\Apps\\uninst.exe");
    QVERIFY(regAdd(hklm + "ZvChinese", "DisplayName", QStringLiteral("中文程序")));
    QVERIFY(regAdd(hklm + "ZvChinese", "UninstallString", uninst));
    QVERIFY(regAdd(hklm + "ZvChinese", "Publisher", QStringLiteral("某公司")));
    QVERIFY(regAdd(hklm + "ZvChinese", "DisplayVersion", "2.5"));
    QVERIFY(regAdd(hklm + "ZvChinese", "InstallDate", "20240131"));
    QVERIFY(regAdd(hklm + "ZvChinese", "EstimatedSize", "3000", "REG_DWORD"));
    QVERIFY(regAdd(hklm + "ZvThirtyTwo", "DisplayName", "Zv 32-bit"));
    QVERIFY(regAdd(hklm + "ZvThirtyTwo", "UninstallString", uninst, "REG_SZ", true));
    QVERIFY(regAdd(hklm + "ZvThirtyTwo", "DisplayName", "Zv 32-bit view", "REG_SZ", true));
    QVERIFY(regAdd(hkcu + "ZvUser", "DisplayName", "Zv user"));
    QVERIFY(regAdd(hkcu + "ZvUser", "UninstallString", uninst));
    QVERIFY(regAdd(hklm + "ZvSystem", "DisplayName", "Zv system"));
    QVERIFY(regAdd(hklm + "ZvSystem", "UninstallString", uninst));
    QVERIFY(regAdd(hklm + "ZvSystem", "SystemComponent", "1", "REG_DWORD"));
    QVERIFY(regAdd(hklm + "ZvUpdate", "DisplayName", "Zv update"));
    QVERIFY(regAdd(hklm + "ZvUpdate", "UninstallString", uninst));
    QVERIFY(regAdd(hklm + "ZvUpdate", "ReleaseType", "Update"));
    QVERIFY(regAdd(hklm + "ZvChild", "DisplayName", "Zv child"));
    QVERIFY(regAdd(hklm + "ZvChild", "UninstallString", uninst));
    QVERIFY(regAdd(hklm + "ZvChild", "ParentKeyName", "ZvChinese"));
    QVERIFY(regAdd(hklm + "ZvNoUninstall", "DisplayName", "Zv no uninstall"));
    TestSupport::waitForWineServer(m_wine);

    SoftThread after;
    const QList<Software*> found = after.scanInstalledSoftware();
    const QString unknown = QStringLiteral("未知");
    QCOMPARE(ours(found), QStringList({
                              "ZvUser|Zv user||" + unknown + "|" + unknown + "|0",
                              QStringLiteral("ZvChinese|中文程序|2.5|某公司|2024-01-31|3000"),
                              "ZvThirtyTwo|Zv 32-bit view||" + unknown + "|" + unknown + "|0",
                          }));
    QCOMPARE(found.size(), baseline.size() + 3);
    for (int i = 0; i < found.size(); ++i)
        QCOMPARE(found.at(i)->id, i + 1);
    // "Zv 32-bit" (the 64-bit view, no uninstall string) is not listed.
    qDeleteAll(baseline);
    qDeleteAll(found);
}

void TestWine::uninstallThroughWine_data()
{
    addTmpdirColumn();
}

void TestWine::uninstallThroughWine()
{
    QFETCH(bool, ownTmpdir);
    if (QByteArray(ZV_SAMPLE_EXE).isEmpty())
        QSKIP("MinGW-w64 is not installed (scripts/setup installs it)");
    if (ownTmpdir)
        useOwnTmpdir();
    const QString product = ownTmpdir ? QStringLiteral("ZvSampleT") : QStringLiteral("ZvSample");
    const QString folder = m_prefix + QStringLiteral("/drive_c/Program Files/") + product;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(ZV_SAMPLE_EXE), folder + QStringLiteral("/uninst.exe")));
    const QString key = QStringLiteral("HKLM\\") + uninstallKey + product;
    const QString program = QStringLiteral("C:\\Program Files\\") + product + QStringLiteral("\\uninst.exe");
    // Blanks doubled, a quoted argument, backslashes: the uninstaller gets
    // the text as the key holds it.
    const QString arguments = QStringLiteral("/S /log=C:\\t\\u.exe.log \"/D=C:\\a  b\" _?=C:\\Program  Files\\X");
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" ") + arguments;
    QVERIFY(regAdd(key, "DisplayName", "Zv sample"));
    QVERIFY(regAdd(key, "UninstallString", command));
    QVERIFY(regAdd(key, "DisplayIcon", QLatin1Char('"') + program + QStringLiteral("\",0")));
    QVERIFY(regAdd(key, "DisplayVersion", "0.1"));
    TestSupport::waitForWineServer(m_wine);

    // Icon and version come from the program itself.
    SoftThread scan;
    const QList<Software*> found = scan.scanInstalledSoftware();
    const Software* sample = nullptr;
    for (const Software* software : found) {
        if (software->productCode() == product)
            sample = software;
    }
    QVERIFY(sample);
    QCOMPARE(sample->icon(), program);
    QCOMPARE(sample->version(), QStringLiteral("1.2.3.4"));
    qDeleteAll(found);

    // Another Windows program stays open all along.
    openAnotherProgram(300000);

    // The uninstaller records its command line, deletes its key and leaves a
    // child running for 1.5 s.
    const QString record = m_dir.filePath(QStringLiteral("record.txt"));
    const QString childDone = m_dir.filePath(QStringLiteral("child.txt"));
    qputenv("ZV_RECORD", QFile::encodeName(QStringLiteral("Z:") + record));
    qputenv("ZV_CHILD_DONE", QFile::encodeName(QStringLiteral("Z:") + childDone));
    qputenv("ZV_SPAWN_CHILD", "1500");
    qputenv("ZV_DELETE_KEY", (uninstallKey + product).toUtf8());
    // A link to a user's file under the helper's name: the file keeps its
    // bytes and the helper runs all the same.
    const QString users = m_dir.filePath(QStringLiteral("users.txt"));
    QFile usersFile(users);
    QVERIFY(usersFile.open(QIODevice::WriteOnly));
    QCOMPARE(usersFile.write("the user's own bytes\n"), qint64(21));
    usersFile.close();
    const QString helperName = m_dir.filePath(QStringLiteral("runtime/zvwinhelper.exe"));
    QFile::remove(helperName);
    QVERIFY(QFile::link(users, helperName));
    UninstallTaskThread task(command);
    QSignalSpy finished(&task, &UninstallTaskThread::uninstallTaskFinished);
    QElapsedTimer timer;
    timer.start();
    task.start();
    QVERIFY(task.wait(600000));
    QCOMPARE(finished.count(), 1);
    // It ended with the child, long before the other program.
    qInfo("uninstall with another program open, %s: finished %lld ms after the start",
          ownTmpdir ? "TMPDIR set" : "TMPDIR unset", timer.elapsed());
    QVERIFY2(timer.elapsed() < 120000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_open->state(), QProcess::Running);
    // The child waited for is the copy the uninstaller started, found by its
    // Windows parent id.
    QVERIFY2(task.processEntry.exeFile.contains(QStringLiteral("uninst.exe"), Qt::CaseInsensitive),
             qPrintable(task.processEntry.exeFile));
    QVERIFY(task.processEntry.parentProcessId > 0);
    QVERIFY(usersFile.open(QIODevice::ReadOnly));
    QCOMPARE(usersFile.readAll(), QByteArray("the user's own bytes\n"));
    // The registry copy the finish made names the prefix's architecture
    // too: the helper's choice holds while reads take the copy.
    QFile copy(Platform::liveRegistryCopyPath(true));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(Platform::WineRegistryTree::parse(copy.readAll(), nullptr).arch(), QStringLiteral("win64"));
    QCOMPARE(QFileInfo(Platform::windowsHelperPath()).fileName(), QStringLiteral("zvwinhelper.exe"));
    qunsetenv("ZV_RECORD");
    qunsetenv("ZV_CHILD_DONE");
    qunsetenv("ZV_SPAWN_CHILD");
    qunsetenv("ZV_DELETE_KEY");

    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QString commandLine = QString::fromUtf8(recorded.readAll());
    QVERIFY2(commandLine.endsWith(QStringLiteral("uninst.exe\" ") + arguments), qPrintable(commandLine));
    QVERIFY2(commandLine.contains(QStringLiteral("uninst.exe")), qPrintable(commandLine));
    // The finish came after the child, and sees what the uninstaller did
    // though Wine has not written its files yet.
    QVERIFY(QFile::exists(childDone));
    const QString path = uninstallKey + product;
    QVERIFY(ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("DisplayName"), true).isNull());
}

void TestWine::refreshListsWhatAnotherProgramInstalled_data()
{
    addTmpdirColumn();
}

// A program installed outside the manager while another Windows program
// keeps the server up: Wine has not written its files yet, and the next
// refresh of the uninstall page and of the update page sees it.
void TestWine::refreshListsWhatAnotherProgramInstalled()
{
    QFETCH(bool, ownTmpdir);
    if (QByteArray(ZV_SAMPLE_EXE).isEmpty())
        QSKIP("MinGW-w64 is not installed (scripts/setup installs it)");
    if (ownTmpdir)
        useOwnTmpdir();
    openAnotherProgram(300000);
    const QString product = ownTmpdir ? QStringLiteral("ZvOutsideT") : QStringLiteral("ZvOutside");
    const QString key = QStringLiteral("HKLM\\") + uninstallKey + product;
    QVERIFY(regAdd(key, "DisplayName", "Zv outside " + product));
    QVERIFY(regAdd(key, "UninstallString", "C:\\Apps\\uninst.exe"));
    QVERIFY(regAdd(key, "DisplayVersion", "1.0"));

    QElapsedTimer timer;
    timer.start();
    SoftThread uninstallScan;
    QSignalSpy listed(&uninstallScan, &SoftThread::on_uninstllsoftlist_result);
    uninstallScan.startUninstallScan();
    QVERIFY(uninstallScan.wait(120000));
    // The list reaches the GUI thread through its event queue.
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
    const qint64 uninstallPage = timer.elapsed();
    const auto found = listed.at(0).at(0).value<QList<Software*>>();
    QStringList names;
    for (const Software* software : found)
        names << software->productCode();
    qDeleteAll(found);
    QVERIFY2(names.contains(product), qPrintable(names.join(QLatin1Char(','))));

    QObject owner;
    auto* newer = new Software(&owner);
    newer->setProductCode(product);
    newer->setVersion(QStringLiteral("2.0"));
    storeSoftwares = {newer};
    timer.restart();
    SoftThread updateScan;
    QSignalSpy offered(&updateScan, &SoftThread::on_updatesoftlist_result);
    updateScan.startUpdateScan();
    QVERIFY(updateScan.wait(120000));
    QTRY_COMPARE_WITH_TIMEOUT(offered.count(), 1, 10000);
    const qint64 updatePage = timer.elapsed();
    storeSoftwares.clear();
    const auto updates = offered.at(0).at(0).value<QList<Software*>>();
    QCOMPARE(updates, QList<Software*>({newer}));
    QCOMPARE(newer->oldVersion(), QStringLiteral("1.0"));
    qInfo("refresh with another program open, %s: uninstall page %lld ms, update page %lld ms",
          ownTmpdir ? "TMPDIR set" : "TMPDIR unset", uninstallPage, updatePage);
    QCOMPARE(m_open->state(), QProcess::Running);
}

void TestWine::queueEndsWhileAnotherProgramRuns()
{
    if (QByteArray(ZV_SAMPLE_EXE).isEmpty())
        QSKIP("MinGW-w64 is not installed (scripts/setup installs it)");
    const QString key = uninstallKey + QStringLiteral("ZvInstallerProbe");
    QVERIFY(regAdd(QStringLiteral("HKLM\\") + key, "DisplayName", "Zv probe"));
    TestSupport::waitForWineServer(m_wine);
    QCOMPARE(ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("DisplayName"), true),
             QStringLiteral("Zv probe"));
    openAnotherProgram(300000);

    // Two "installers": the first removes the key, as an uninstall-minded
    // installer would; each task ends when its installer ends.
    qputenv("ZV_DELETE_KEY", key.toUtf8());
    SoftActionThread queue;
    QList<int> started;
    QList<int> finished;
    QList<qint64> finishTimes;
    bool keyGoneAtFinish = false;
    QElapsedTimer timer;
    connect(&queue, &SoftActionThread::on_task_start, this, [&](int id) { started << id; });
    connect(&queue, &SoftActionThread::on_task_finlish, this, [&](int id) {
        finished << id;
        finishTimes << timer.elapsed();
        if (id == 1)
            keyGoneAtFinish = ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, key, QStringLiteral("DisplayName"), true).isNull();
    });
    timer.start();
    queue.addTask(1, QStringLiteral(ZV_SAMPLE_EXE));
    queue.addTask(2, QStringLiteral(ZV_SAMPLE_EXE));
    QTRY_COMPARE_WITH_TIMEOUT(finished, QList<int>({1, 2}), 120000);
    qunsetenv("ZV_DELETE_KEY");
    qInfo("queue with another program open: task 1 ended after %lld ms, task 2 after %lld ms", finishTimes.at(0),
          finishTimes.at(1));
    QCOMPARE(started, QList<int>({1, 2}));
    QCOMPARE(m_open->state(), QProcess::Running);
    // The row's check at the finish sees the key gone, while Wine has not
    // written its files.
    QVERIFY(keyGoneAtFinish);
}

void TestWine::quitAfterAnInstallerEndsAtOnce()
{
    if (QByteArray(ZV_SAMPLE_EXE).isEmpty())
        QSKIP("MinGW-w64 is not installed (scripts/setup installs it)");
    openAnotherProgram(300000);
    const QString record = m_dir.filePath(QStringLiteral("installer-ran.txt"));
    qputenv("ZV_RECORD", QFile::encodeName(QStringLiteral("Z:") + record));
    auto* queue = new SoftActionThread;
    queue->addTask(1, QStringLiteral(ZV_SAMPLE_EXE));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 120000);
    qunsetenv("ZV_RECORD");
    QTest::qWait(500);
    QElapsedTimer timer;
    timer.start();
    delete queue; // the program's quit
    qInfo("quit after an installer with another program open: %lld ms", timer.elapsed());
    // What is left after the installer (the registry copy) is abandoned:
    // seconds of room for a loaded machine, where the other program stays
    // open for five minutes.
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_open->state(), QProcess::Running);
}

void TestWine::quitWhileTheUninstallWaitsEndsAtOnce()
{
    if (QByteArray(ZV_SAMPLE_EXE).isEmpty())
        QSKIP("MinGW-w64 is not installed (scripts/setup installs it)");
    const QString folder = m_prefix + QStringLiteral("/drive_c/Program Files/ZvSlow");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(ZV_SAMPLE_EXE), folder + QStringLiteral("/uninst.exe")));
    const QString record = m_dir.filePath(QStringLiteral("slow-record.txt"));
    qputenv("ZV_RECORD", QFile::encodeName(QStringLiteral("Z:") + record));
    qputenv("ZV_SPAWN_CHILD", "20000"); // its copy stays 20 s
    auto* task = new UninstallTaskThread(QStringLiteral("\"C:\\Program Files\\ZvSlow\\uninst.exe\""));
    task->start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 120000);
    qunsetenv("ZV_RECORD");
    qunsetenv("ZV_SPAWN_CHILD");
    QTest::qWait(2000);
    QVERIFY(task->isRunning());
    QElapsedTimer timer;
    timer.start();
    task->abandon(); // what the page does when the program quits
    QVERIFY(task->wait(5000));
    qInfo("quit while the uninstall waits: %lld ms", timer.elapsed());
    delete task;
}

// The real probe against Wine itself: a 32-bit program is refused only
// where Wine cannot run it.
void TestWine::thirtyTwoBitProgramsRefusedOnlyWhereWineCannotRunThem()
{
    if (QByteArray(ZV_PE32_EXE).isEmpty())
        QSKIP("MinGW-w64 for i686 and x86_64 is not installed (scripts/setup installs both)");
    const auto exitCodeOf = [this](const QString& program) {
        QProcess process;
        process.start(m_wine, {program});
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    };
    QCOMPARE(exitCodeOf(QStringLiteral(ZV_PE64_EXE)), 42);
    const bool wineRuns32Bit = exitCodeOf(QStringLiteral(ZV_PE32_EXE)) == 42;
    const bool probeSays = Platform::windowsRunnerRuns32Bit(m_wine);
    qInfo("Wine runs 32-bit programs here: %d; the probe says: %d", wineRuns32Bit, probeSays);
    if (wineRuns32Bit)
        QVERIFY(probeSays);
    QCOMPARE(Platform::windowsRunnerCanRun(QStringLiteral(ZV_PE32_EXE), m_wine), probeSays);
    QVERIFY(Platform::windowsRunnerCanRun(QStringLiteral(ZV_PE64_EXE), m_wine));
}

QTEST_GUILESS_MAIN(TestWine)
#include "tst_wine.moc"
