// The installed-software scan against registry fixtures in Wine's format:
// the filter rules, the values, the merge order, the diagnostic list and the
// update match.

#include "catalogue.h"
#include "softthread.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/occupant.h"
#include "support/registryfixture.h"
#include "support/privateruntime.h"
#include "support/standinwineserver.h"

#include "platform/winhelper.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/configure.h"

#include <QDate>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using ZVThread::SoftThread;
using Values = RegistryFixture::Values;

namespace {

// Shorthand for RegistryFixture::str. Every text value the fixtures below write goes through it.
QByteArray s(const QString& text)
{
    return RegistryFixture::str(text);
}

// Programs each filter rule keeps or drops, in three hives.
void fillMachine(RegistryFixture& registry)
{
    // The uninstall command most entries share. An entry whose icon cannot be resolved is expected
    // to report its uninstall string as its icon, so many expected rows show this path in the icon
    // column.
    const QByteArray uninst = s(QStringLiteral("C:\\Apps\\uninst.exe"));
    // The first argument picks the hive: false for UserApp alone, true for the rest. UserApp
    // shares its display name with the machine's Duplicate entry, and only UserApp appears in the
    // expected scan, as its first row.
    registry.addUninstall(false, QStringLiteral("UserApp"), {{"DisplayName", s("Shared Name")}, {"UninstallString", s("C:\\u\\user.exe")},
                                                             {"Publisher", s("User Corp")}, {"DisplayVersion", s("9.0")}});
    // Exercises the kept values: a UTF-8 name, a publisher holding the list's '|' separator, an
    // InstallDate of 20230415 expected back as 2023-04-15, and an EstimatedSize dword of 2048
    // expected as the size.
    registry.addUninstall(true, QStringLiteral("zeta"), {{"DisplayName", s(QStringLiteral("中文软件"))}, {"UninstallString", uninst},
                                                          {"Publisher", s("Zeta|Corp")}, {"InstallDate", s("20230415")},
                                                          {"EstimatedSize", RegistryFixture::dword(2048)}, {"DisplayVersion", s("1.2")}});
    // Of the entries from here on, the expected scan lacks SecurityUpdate, Update, Minor0, NoName,
    // EmptyName, NoUninstall, System1, Child and Duplicate. UpdateOtherCase, whose ReleaseType
    // differs from Update's only in case, is kept.
    registry.addUninstall(true, QStringLiteral("SecurityUpdate"), {{"DisplayName", s("KB1")}, {"UninstallString", uninst}, {"ReleaseType", s("Security Update")}});
    registry.addUninstall(true, QStringLiteral("Update"), {{"DisplayName", s("KB2")}, {"UninstallString", uninst}, {"ReleaseType", s("Update")}});
    registry.addUninstall(true, QStringLiteral("UpdateOtherCase"), {{"DisplayName", s("Update other case")}, {"UninstallString", uninst}, {"ReleaseType", s("update")}});
    registry.addUninstall(true, QStringLiteral("Minor0"), {{"DisplayName", s("Minor 0")}, {"UninstallString", uninst}, {"IsMinorUpgrade", s("0")}});
    registry.addUninstall(true, QStringLiteral("Minor1"), {{"DisplayName", s("Minor 1")}, {"UninstallString", uninst}, {"IsMinorUpgrade", s("1")}});
    registry.addUninstall(true, QStringLiteral("NoName"), {{"UninstallString", uninst}});
    registry.addUninstall(true, QStringLiteral("EmptyName"), {{"DisplayName", s("")}, {"UninstallString", uninst}});
    registry.addUninstall(true, QStringLiteral("NoUninstall"), {{"DisplayName", s("No uninstall")}});
    registry.addUninstall(true, QStringLiteral("System1"), {{"DisplayName", s("System 1")}, {"UninstallString", uninst}, {"SystemComponent", RegistryFixture::dword(1)}});
    registry.addUninstall(true, QStringLiteral("System0"), {{"DisplayName", s("System 0")}, {"UninstallString", uninst}, {"SystemComponent", RegistryFixture::dword(0)}});
    registry.addUninstall(true, QStringLiteral("Child"), {{"DisplayName", s("Child")}, {"UninstallString", uninst}, {"ParentKeyName", s("zeta")}});
    registry.addUninstall(true, QStringLiteral("Duplicate"), {{"DisplayName", s("Shared Name")}, {"UninstallString", uninst}});
    // Month 13 makes the date invalid, and the expected row has an empty date rather than the
    // unknown marker that entries without an InstallDate get.
    registry.addUninstall(true, QStringLiteral("BadDate"), {{"DisplayName", s("Bad date")}, {"UninstallString", uninst}, {"InstallDate", s("20231301")}});
    // The key is the product code, and the MSI product icon is sought under Installer\Products.
    // There AAAA names another code, BBBB names this code with quotes and ",0", and CCCC names a
    // file the scan test never creates. The expected icon is BBBB's path, stripped.
    registry.addUninstall(true, QStringLiteral("{6F1A-MSI}"), {{"DisplayName", s("Msi Product")}, {"UninstallString", s("MsiExec.exe /X{6F1A-MSI}")}, {"DisplayVersion", s("3.0")}});
    registry.addUninstall(true, QStringLiteral("WithIcon"), {{"DisplayName", s("With icon")}, {"UninstallString", uninst},
                                                              {"DisplayIcon", s("\"c:\\program files\\app\\APP.exe\",0")}, {"DisplayVersion", s("4.0")}});
    registry.addUninstall(true, QStringLiteral("MissingIcon"), {{"DisplayName", s("Missing icon")}, {"UninstallString", s("\"C:\\Gone\\u.exe\" /S")}});
    // The trailing true places this entry where the win32 prefix test no longer finds it: that
    // test expects 9 programs instead of 10. Its empty Publisher is expected as the unknown
    // marker.
    registry.addUninstall(true, QStringLiteral("Wow32"), {{"DisplayName", s("Old 32-bit tool")}, {"UninstallString", uninst}, {"Publisher", s("")}}, true);
    registry.addKey(true, QStringLiteral("Software\\Classes\\Installer\\Products\\AAAA"), {{"ProductIcon", s("C:\\Windows\\Installer\\{OTHER}\\x.ico")}});
    registry.addKey(true, QStringLiteral("Software\\Classes\\Installer\\Products\\BBBB"), {{"ProductIcon", s("\"C:\\Windows\\Installer\\{6F1A-MSI}\\icon.ico\",0")}});
    registry.addKey(true, QStringLiteral("Software\\Classes\\Installer\\Products\\CCCC"), {{"ProductIcon", s("C:\\Windows\\Installer\\{6F1A-MSI}\\later.ico")}});
}

// One expected scan result, field for field in the order the comparison loop checks them.
struct Row
{
    QString name, code, version, publisher, date, icon;
    int size;
};

// The date the scan is expected to report for an entry whose icon resolves to a file: the birth
// time where the filesystem records one, else the last modification, as yyyy-MM-dd.
QString fileDate(const QString& path)
{
    const QFileInfo info(path);
    return (info.birthTime().isValid() ? info.birthTime() : info.lastModified()).toString(QStringLiteral("yyyy-MM-dd"));
}

// Builds a program or catalogue entry from a code and a version only. The name is "code version",
// and the parent deletes it, so callers need no qDeleteAll.
Software* catalogueEntry(const QString& code, const QString& version, QObject* parent)
{
    auto* entry = new Software(parent);
    entry->setProductCode(code);
    entry->setVersion(version);
    entry->setName(code + QLatin1Char(' ') + version);
    return entry;
}

} // namespace

class TestSoftThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanListsWhatTheRulesKeep();
    void thirtyTwoBitPrefixHasNoWow64Scan();
    void emptyRegistryGivesHeaderAlone();
    void listNeverWrittenThroughALink_data();
    void listNeverWrittenThroughALink();
    void oddTextsInTheListAsTheirUtf8();
    void uninstallScanSignalsFromItsThread();
    void scanReadsWhatTheRunningServerHolds_data();
    void scanReadsWhatTheRunningServerHolds();
    void iconThatIsNoRegularFileDoesNotStallTheScan();
    void iconAfterAMissingOneInItsFolder();
    void updateMatch_data();
    void updateMatch();
    void updateScanUsesTheCatalogue();

private:
    // Stands in as the program directory for every test: the scan's cache/installedlist is read
    // back from it.
    QTemporaryDir m_programDir;
    // Our helper and the registry copies go there.
    PrivateRuntimeDir m_runtime;
};

void TestSoftThread::initTestCase()
{
    // QSignalSpy must store the list carried by the result signals, which needs the type
    // registered under this name.
    qRegisterMetaType<QList<Software*>>("QList<Software*>");
    QVERIFY(m_programDir.isValid());
    // Set before any SoftThread is made, so every scan writes its list under the temporary
    // directory.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    // The list is written into cache, so the folder must exist before the first scan.
    QVERIFY(QDir(m_programDir.path()).mkpath(QStringLiteral("cache")));
}

void TestSoftThread::scanListsWhatTheRulesKeep()
{
    RegistryFixture registry;
    fillMachine(registry);
    QVERIFY(registry.write());
    // A file at the host path of the prefix's drive, in different case from the registry's
    // "c:\program files\app\APP.exe". Its contents are not a PE file, so WithIcon keeps the
    // registry's version 4.0 while taking the file's date.
    const QString appFile = registry.addFile(QStringLiteral("Program Files/App/app.exe"), "not a PE file");
    const QString msiIcon = registry.addFile(QStringLiteral("windows/installer/{6F1A-MSI}/icon.ico"), "icon");
    QVERIFY(!appFile.isEmpty() && !msiIcon.isEmpty());

    SoftThread thread;
    // The caller owns the returned objects, hence the qDeleteAll at the end.
    const QList<Software*> found = thread.scanInstalledSoftware();
    const QString unknown = QStringLiteral("未知");
    // The order checked is the user hive's entry first, then the machine entries by key name in
    // character-code order ("zeta" and "{6F1A-MSI}" after the capitalised keys), then the 32-bit
    // view's entry. Absent values become the unknown marker for publisher and date, and empty for
    // version.
    const QList<Row> expected = {
        {"Shared Name", "UserApp", "9.0", "User Corp", unknown, "C:\\u\\user.exe", 0},
        {"Bad date", "BadDate", "", unknown, "", "C:\\Apps\\uninst.exe", 0},
        {"Minor 1", "Minor1", "", unknown, unknown, "C:\\Apps\\uninst.exe", 0},
        {"Missing icon", "MissingIcon", "", unknown, unknown, "\"C:\\Gone\\u.exe\" /S", 0},
        {"System 0", "System0", "", unknown, unknown, "C:\\Apps\\uninst.exe", 0},
        {"Update other case", "UpdateOtherCase", "", unknown, unknown, "C:\\Apps\\uninst.exe", 0},
        {"With icon", "WithIcon", "4.0", unknown, fileDate(appFile), "c:\\program files\\app\\APP.exe", 0},
        {QStringLiteral("中文软件"), "zeta", "1.2", "Zeta|Corp", "2023-04-15", "C:\\Apps\\uninst.exe", 2048},
        {"Msi Product", "{6F1A-MSI}", "3.0", unknown, fileDate(msiIcon), "C:\\Windows\\Installer\\{6F1A-MSI}\\icon.ico", 0},
        {"Old 32-bit tool", "Wow32", "", unknown, unknown, "C:\\Apps\\uninst.exe", 0},
    };
    QStringList names;
    for (const Software* software : found)
        names << software->name();
    QCOMPARE(found.size(), expected.size());
    for (int i = 0; i < found.size(); ++i) {
        const Software* software = found.at(i);
        const Row& row = expected.at(i);
        // Ids are the 1-based positions in the returned order.
        QCOMPARE(software->id, i + 1);
        QCOMPARE(software->name(), row.name);
        QCOMPARE(software->productCode(), row.code);
        QCOMPARE(software->version(), row.version);
        QCOMPARE(software->publisher(), row.publisher);
        QCOMPARE(software->installDate(), row.date);
        QCOMPARE(software->icon(), row.icon);
        QCOMPARE(software->estimatedSize, row.size);
    }
    // The uninstall string is kept verbatim, alongside its use as the icon fallback.
    QCOMPARE(found.first()->uninstallString(), QStringLiteral("C:\\u\\user.exe"));

    QFile list(m_programDir.path() + QStringLiteral("/cache/installedlist"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QByteArray text = list.readAll();
    // The list starts with a header line of 34 '+' and a space, with CRLF line ends.
    QVERIFY(text.startsWith(QByteArray(34, '+') + " \r\n"));
    // Each program line is name|code|version in UTF-8. Only those three fields are written, so
    // zeta's publisher "Zeta|Corp" never reaches the list.
    QVERIFY(text.contains(QStringLiteral("中文软件|zeta|1.2\r\n").toUtf8()));
    QVERIFY(text.endsWith("Old 32-bit tool|Wow32|\r\n"));
    // One line per program plus the header: 11 lines for the 10 programs.
    QCOMPARE(text.count("\r\n"), found.size() + 1);
    qDeleteAll(found);
}

void TestSoftThread::thirtyTwoBitPrefixHasNoWow64Scan()
{
    RegistryFixture registry;
    fillMachine(registry);
    // Writes the fixture as a 32-bit prefix.
    QVERIFY(registry.write("win32"));
    SoftThread thread;
    // Called directly, the 32-bit view's scan yields nothing, and the full scan drops the Wow32
    // entry: 10 becomes 9, and Msi Product becomes last.
    QVERIFY(thread.scanWow64UninstallKey(QStringList()).isEmpty());
    const QList<Software*> found = thread.scanInstalledSoftware();
    QCOMPARE(found.size(), 9);
    QCOMPARE(found.last()->name(), QStringLiteral("Msi Product"));
    qDeleteAll(found);
}

void TestSoftThread::emptyRegistryGivesHeaderAlone()
{
    RegistryFixture registry; // no registry files at all
    SoftThread thread;
    // With no registry files the scan returns nothing, yet the list is still written with its
    // header alone.
    QVERIFY(thread.scanInstalledSoftware().isEmpty());
    QFile list(m_programDir.path() + QStringLiteral("/cache/installedlist"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), QByteArray(34, '+') + " \r\n");
}

void TestSoftThread::listNeverWrittenThroughALink_data()
{
    // Rows come from the shared occupant table. Each names what placeOccupant puts at the list's
    // path or at its folder, one of them being "folder link".
    addOccupantRows();
}

// The list is written only into a file of ours in a folder of ours: the
// user's file that stood under either name keeps every byte.
void TestSoftThread::listNeverWrittenThroughALink()
{
    QFETCH(QString, occupant);
    RegistryFixture registry;
    fillMachine(registry);
    QVERIFY(registry.write());
    const QString folder = m_programDir.path() + QStringLiteral("/cache");
    const QString path = folder + QStringLiteral("/installedlist");
    QTemporaryDir users;
    QVERIFY(users.isValid());
    const QString usersFile = users.filePath(QStringLiteral("installedlist"));
    const QByteArray userBytes = "the user's own bytes";
    QVERIFY(writeFile(usersFile, userBytes));
    // Removes the previous list so that the occupant can take its place.
    QFile::remove(path);
    if (occupant == QLatin1String("folder link"))
        QVERIFY(QDir(m_programDir.path()).rename(QStringLiteral("cache"), QStringLiteral("cache.kept")));
    std::unique_ptr<FifoWatchdog> watchdog;
    // The watchdog is filled only for occupants that need one. When it is, it lets the test end
    // even if the scan blocks on that occupant.
    QVERIFY(placeOccupant(occupant, path, usersFile, &watchdog));

    SoftThread thread;
    const QList<Software*> found = thread.scanInstalledSoftware();
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "waited on the FIFO");
    // Read before the cleanup below removes the link.
    const bool folderLinked = QFileInfo(folder).isSymLink();
    if (occupant == QLatin1String("folder link")) {
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir(m_programDir.path()).rename(QStringLiteral("cache.kept"), QStringLiteral("cache")));
    }
    // Whatever stands at the path, the scan still returns all ten programs.
    QCOMPARE(found.size(), 10);
    qDeleteAll(found);
    QCOMPARE(readFile(usersFile), userBytes);
    // Nothing else, not even a leftover temporary file, appears in the user's folder.
    QCOMPARE(QDir(users.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("installedlist")});
    if (occupant == QLatin1String("folder link")) {
        QVERIFY(folderLinked); // not ours: neither it nor its target changes
    } else {
        // For the other occupants, the list at the path is a regular file holding the header the
        // scan writes.
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile list(path);
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().startsWith(QByteArray(34, '+') + " \r\n"));
    }
}

void TestSoftThread::oddTextsInTheListAsTheirUtf8()
{
    // A lone surrogate has no UTF-8: the list has what toUtf8 gives for it,
    // and the name still differs from the one with "?" in its place.
    const QString lone = QStringLiteral("Odd") + QChar(0xd800) + QStringLiteral("x");
    // A lone low surrogate in the version, alongside the lone high surrogate in the name.
    const QString version = QStringLiteral("1.") + QChar(0xdc00);
    RegistryFixture registry;
    const QByteArray uninst = s(QStringLiteral("C:\\Apps\\uninst.exe"));
    registry.addUninstall(true, QStringLiteral("Lone"), {{"DisplayName", s(lone)}, {"UninstallString", uninst}, {"DisplayVersion", s(version)}});
    // A name with a literal '?' where Lone has its surrogate. After toUtf8 both list lines begin
    // "Odd?x|", so only their codes tell them apart.
    registry.addUninstall(true, QStringLiteral("Mark"), {{"DisplayName", s(QStringLiteral("Odd?x"))}, {"UninstallString", uninst}});
    registry.addUninstall(true, QStringLiteral("Pair"), {{"DisplayName", s(QStringLiteral("笑 \U0001F600"))}, {"UninstallString", uninst},
                                                          {"DisplayVersion", s(QStringLiteral("2\u00e9"))}});
    QVERIFY(registry.write());
    SoftThread thread;
    const QList<Software*> found = thread.scanInstalledSoftware();
    QStringList names;
    // The expected list is built with the same toUtf8 conversion, in the order the scan returned.
    // Comparing the whole file checks both the header and the conversion of each field.
    QByteArray expected = QByteArray(34, '+') + " \r\n";
    for (const Software* software : found) {
        names << software->name();
        expected += (software->name() + QLatin1Char('|') + software->productCode() + QLatin1Char('|') + software->version()).toUtf8() + "\r\n";
    }
    names.sort();
    // Sorted, "Odd?x" precedes the lone-surrogate name, since '?' is below U+D800. The name itself
    // keeps the surrogate.
    QCOMPARE(names, QStringList({QStringLiteral("Odd?x"), lone, QStringLiteral("笑 \U0001F600")}));
    // The line for Lone, as toUtf8 produces it, shows '?' for each lone surrogate.
    QVERIFY(expected.contains("Odd?x|Lone|1.?\r\n"));
    QFile list(m_programDir.path() + QStringLiteral("/cache/installedlist"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), expected);
    qDeleteAll(found);
}

void TestSoftThread::uninstallScanSignalsFromItsThread()
{
    RegistryFixture registry;
    fillMachine(registry);
    QVERIFY(registry.write());
    SoftThread thread;
    QSignalSpy spy(&thread, &SoftThread::on_uninstllsoftlist_result);
    // Records the task as the uninstall scan (taskType 2) and runs it on the thread.
    thread.startUninstallScan();
    QCOMPARE(thread.taskType, 2);
    // The wait covers the thread's run. The spy comparison then spins the event loop, so a queued
    // emission can still be delivered.
    QVERIFY(thread.wait(60000));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    // The receiver of the signal owns the programs it carries.
    const auto found = spy.at(0).at(0).value<QList<Software*>>();
    QCOMPARE(found.size(), 10);
    qDeleteAll(found);
}

void TestSoftThread::scanReadsWhatTheRunningServerHolds_data()
{
    QTest::addColumn<bool>("slow");
    QTest::addColumn<bool>("linkedFolder"); // the copy's folder a link to a user's folder
    QTest::newRow("the copy made") << false << false;
    QTest::newRow("a slow copy abandoned") << true << false;
    QTest::newRow("the copy's folder a link to a user's folder") << false << true;
}

// While the prefix's server runs, the scan first has the helper copy the
// registry it holds (here a stand-in for wine answers the helper's "save"
// with a copy holding one more program) and lists what the copy holds; a
// copy that does not come is no longer waited for once the scan is
// abandoned, as the pages do when the window closes, and the files are read.
void TestSoftThread::scanReadsWhatTheRunningServerHolds()
{
    QFETCH(bool, slow);
    QFETCH(bool, linkedFolder);
    if (Platform::windowsHelperPath().isEmpty())
        QSKIP("this build carries no Windows helper (MinGW-w64 is not installed)");
    RegistryFixture registry;
    fillMachine(registry);
    QVERIFY(registry.write());
    // Keeps the 10-program system.reg bytes from before Live is added.
    QFile plain(registry.prefix() + QStringLiteral("/system.reg"));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    const QByteArray files = plain.readAll();
    plain.close();
    registry.addUninstall(true, QStringLiteral("Live"), {{"DisplayName", s("Held by the server")}, {"UninstallString", s("C:\\u.exe")}});
    QVERIFY(registry.write());
    QTemporaryDir staged;
    QVERIFY(staged.isValid());
    QVERIFY(QFile::copy(registry.prefix() + QStringLiteral("/system.reg"), staged.filePath(QStringLiteral("system.reg"))));
    QVERIFY(QFile::copy(registry.prefix() + QStringLiteral("/user.reg"), staged.filePath(QStringLiteral("user.reg"))));
    QVERIFY(registry.writeFile(QStringLiteral("system.reg"), files));

    const QString wine = staged.filePath(QStringLiteral("wine"));
    QFile script(wine);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n[ \"$2\" = save ] || exit 1\n");
    const QString copying = staged.filePath(QStringLiteral("copying"));
    // In the slow case it first creates the "copying" marker the test waits on, then silences its
    // output and sleeps before exiting without copying.
    if (slow)
        script.write(": > '" + QFile::encodeName(copying) + "'\nexec >/dev/null 2>&1\nsleep 20\nexit 0\n");
    // Turns the Windows paths in arguments 3 and 4 into host paths by dropping "Z:" and turning
    // backslashes into slashes. It then copies the staged files there.
    script.write("hostpath() { printf '%s' \"$1\" | sed -e 's/^Z://' -e 's|\\\\|/|g'; }\n"
                 "cp '" + QFile::encodeName(staged.filePath(QStringLiteral("system.reg"))) + "' \"$(hostpath \"$3\")\" && cp '"
                 + QFile::encodeName(staged.filePath(QStringLiteral("user.reg"))) + "' \"$(hostpath \"$4\")\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The configured runner is global, so it is restored right after the wait, before any check
    // can end the test.
    const QString oldRunner = ZVCore::Configure::getWindowsRunner();
    ZVCore::Configure::setWindowsRunner(wine);

    // The prefix's server runs: its socket where Wine keeps it.
    TestSupport::StandInWineServer server;
    QString why;
    QVERIFY2(server.listen(registry.prefix(), &why), qPrintable(why));
    QVERIFY(Platform::wineServerRunning());

    // A user's folder with files under the copy's names: never written, never read.
    const QString copyFolder = QFileInfo(Platform::liveRegistryCopyPath(true)).path();
    QTemporaryDir users;
    QVERIFY(users.isValid());
    const QByteArray userBytes = "the user's own bytes";
    if (linkedFolder) {
        for (const char* name : {"system.reg", "user.reg"})
            QVERIFY(writeFile(users.filePath(QLatin1String(name)), userBytes));
        // The link stands where the copy's folder would be, so any write there would reach the
        // user's files.
        QVERIFY(QFile::link(users.path(), copyFolder));
    }

    SoftThread thread;
    QSignalSpy spy(&thread, &SoftThread::on_uninstllsoftlist_result);
    thread.startUninstallScan();
    QElapsedTimer timer;
    if (slow) {
        // The quit comes while the copy runs, however slowly it started.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copying), 30000);
        QVERIFY(thread.isRunning());
        timer.start();
        thread.abandon();
    }
    const bool ended = thread.wait(slow ? 15000 : 60000);
    const qint64 afterAbandon = slow ? timer.elapsed() : 0;
    ZVCore::Configure::setWindowsRunner(oldRunner);
    if (linkedFolder) {
        const bool stillLinked = QFileInfo(copyFolder).isSymLink();
        // The link is removed before the check so a failure leaves no link behind. The test
        // expects the scan to have left no link there.
        if (stillLinked)
            QFile::remove(copyFolder);
        QVERIFY(!stillLinked);
        for (const char* name : {"system.reg", "user.reg"}) {
            QFile file(users.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), userBytes);
        }
    }
    QVERIFY(ended);
    // Well short of the copy's 20 s, with room for a busy machine.
    QVERIFY2(afterAbandon < 10000, qPrintable(QString::number(afterAbandon)));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    const auto found = spy.at(0).at(0).value<QList<Software*>>();
    QStringList names;
    for (const Software* software : found)
        names << software->name();
    qDeleteAll(found);
    // The slow case falls back to the files (10 programs). The other two read the copy with Live
    // (11), so the link does not stop the copy from being made.
    QCOMPARE(names.size(), slow ? 10 : 11);
    QCOMPARE(names.contains(QStringLiteral("Held by the server")), !slow);
}

void TestSoftThread::iconThatIsNoRegularFileDoesNotStallTheScan()
{
    RegistryFixture registry;
    // A FIFO at the host path of C:\pipe.exe, which the Piped entry names as its icon.
    const QString fifo = registry.prefix() + QStringLiteral("/drive_c/pipe.exe");
    if (!makeFifo(fifo))
        QSKIP("mkfifo is not available");
    // A directory whose name looks like a program, named as Folder's icon.
    QDir(registry.prefix()).mkpath(QStringLiteral("drive_c/folder.exe"));
    registry.addUninstall(true, QStringLiteral("Piped"), {{"DisplayName", s("Piped")}, {"UninstallString", s("C:\\u.exe")},
                                                           {"DisplayIcon", s("\"C:\\pipe.exe\",0")}, {"DisplayVersion", s("2.0")}});
    registry.addUninstall(true, QStringLiteral("Folder"), {{"DisplayName", s("Folder")}, {"UninstallString", s("C:\\u.exe")},
                                                            {"DisplayIcon", s("C:\\folder.exe")}, {"InstallDate", s("")}});
    QVERIFY(registry.write());

    SoftThread thread;
    QSignalSpy spy(&thread, &SoftThread::on_uninstllsoftlist_result);
    thread.startUninstallScan();
    // A scan that opens the FIFO would block here until a writer comes.
    const bool finished = thread.wait(10000);
    if (!finished) {
        // Stuck opening the FIFO: give it a writer so the test can end.
        releaseFifo(fifo);
        thread.wait();
    }
    QVERIFY2(finished, "the scan waited for a writer of the FIFO its icon text names");
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    const auto found = spy.at(0).at(0).value<QList<Software*>>();
    QCOMPARE(found.size(), 2);
    // Neither is an icon file: the icon text stays, the version is the
    // registry's, the date unknown.
    QCOMPARE(found.at(0)->name(), QStringLiteral("Folder"));
    QCOMPARE(found.at(0)->icon(), QStringLiteral("C:\\folder.exe"));
    QCOMPARE(found.at(0)->installDate(), QStringLiteral("未知"));
    QCOMPARE(found.at(1)->icon(), QStringLiteral("\"C:\\pipe.exe\",0"));
    QCOMPARE(found.at(1)->version(), QStringLiteral("2.0"));
    qDeleteAll(found);
}

void TestSoftThread::iconAfterAMissingOneInItsFolder()
{
    // The first icon named in a folder is not there; the next one in the
    // same folder is, and gives the entry its icon path and date.
    RegistryFixture registry;
    QVERIFY(QDir(registry.prefix()).mkpath(QStringLiteral("drive_c/Tools")));
    const QString there = registry.prefix() + QStringLiteral("/drive_c/Tools/there.exe");
    QFile file(there);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("MZ") == 2);
    file.close();
    // Key names make AGone's icon the first looked up in C:\Tools. Its file does not exist, so it
    // keeps the raw icon text and the unknown date.
    registry.addUninstall(true, QStringLiteral("AGone"), {{"DisplayName", s("Gone")}, {"UninstallString", s("C:\\u.exe")},
                                                           {"DisplayIcon", s("C:\\Tools\\gone.exe,0")}});
    registry.addUninstall(true, QStringLiteral("BThere"), {{"DisplayName", s("There")}, {"UninstallString", s("C:\\u.exe")},
                                                            {"DisplayIcon", s("C:\\Tools\\There.exe,0")}});
    QVERIFY(registry.write());

    SoftThread thread;
    const QList<Software*> found = thread.scanInstalledSoftware();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0)->icon(), QStringLiteral("C:\\Tools\\gone.exe,0"));
    QCOMPARE(found.at(0)->installDate(), QStringLiteral("未知"));
    // The next lookup in the same folder still finds there.exe despite the different case. The
    // path keeps the registry's case, drops ",0", and takes the file's date.
    QCOMPARE(found.at(1)->icon(), QStringLiteral("C:\\Tools\\There.exe"));
    QCOMPARE(found.at(1)->installDate(), fileDate(there));
    qDeleteAll(found);
}

void TestSoftThread::updateMatch_data()
{
    QTest::addColumn<QStringList>("installed"); // "code version"
    QTest::addColumn<QStringList>("catalogue"); // "code version"
    QTest::addColumn<QStringList>("expected");  // "code version old"

    QTest::newRow("newer, code contained without regard to case")
        << QStringList{"{ABC-123}_is1 1.0"} << QStringList{"abc-123 2.0"} << QStringList{"abc-123 2.0 1.0"};
    QTest::newRow("not newer") << QStringList{"ABC 2.0"} << QStringList{"ABC 2.0"} << QStringList();
    // The catalogue entry with an empty code matches nothing; the second entry still matches.
    QTest::newRow("empty catalogue code never matches")
        << QStringList{"Unrelated 1.0"} << QStringList{" 5.0", "Unrelated 1.5"} << QStringList{"Unrelated 1.5 1.0"};
    // 0.5 is not newer than 1.0 and is skipped. 2.0 is taken even though 3.0 is newer.
    QTest::newRow("first catalogue entry that fits")
        << QStringList{"App 1.0"} << QStringList{"App 0.5", "App 2.0", "App 3.0"} << QStringList{"App 2.0 1.0"};
    // Both installed codes contain "App", yet the entry is reported once, with AppA's 1.0.
    QTest::newRow("matched once, with the first program's version")
        << QStringList{"AppA 1.0", "AppB 1.5"} << QStringList{"App 2.0"} << QStringList{"App 2.0 1.0"};
    // "App" does not contain "AppX", so nothing matches.
    QTest::newRow("installed code must be the longer one") << QStringList{"App 1.0"} << QStringList{"AppX 2.0"} << QStringList();
}

void TestSoftThread::updateMatch()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, catalogue);
    QFETCH(QStringList, expected);

    QObject owner;
    QList<Software*> programs;
    QList<Software*> entries;
    for (const QString& item : installed)
        programs << catalogueEntry(item.section(QLatin1Char(' '), 0, 0), item.section(QLatin1Char(' '), 1, 1), &owner);
    for (const QString& item : catalogue)
        entries << catalogueEntry(item.section(QLatin1Char(' '), 0, 0), item.section(QLatin1Char(' '), 1, 1), &owner);
    QStringList got;
    // matchUpdates returns catalogue entries themselves, with oldVersion filled in from the
    // matched program.
    for (const Software* entry : SoftThread::matchUpdates(programs, entries))
        got << entry->productCode() + QLatin1Char(' ') + entry->version() + QLatin1Char(' ') + entry->oldVersion();
    QCOMPARE(got, expected);
}

void TestSoftThread::updateScanUsesTheCatalogue()
{
    RegistryFixture registry;
    fillMachine(registry);
    QVERIFY(registry.write());
    QObject owner;
    // storeSoftwares is the catalogue the update scan reads. The empty-code entry must not match,
    // and ZETA must match the installed "zeta" 1.2 despite the case.
    storeSoftwares = {catalogueEntry(QString(), QStringLiteral("99.0"), &owner), catalogueEntry(QStringLiteral("ZETA"), QStringLiteral("1.3"), &owner)};
    SoftThread thread;
    QSignalSpy spy(&thread, &SoftThread::on_updatesoftlist_result);
    thread.startUpdateScan();
    QVERIFY(thread.wait(60000));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    const auto found = spy.at(0).at(0).value<QList<Software*>>();
    QCOMPARE(found.size(), 1);
    // The very catalogue object is returned, not a copy.
    QCOMPARE(found.first(), storeSoftwares.at(1));
    QCOMPARE(found.first()->oldVersion(), QStringLiteral("1.2"));
    // Cleared so no later code sees entries that die with owner at the end of this function.
    storeSoftwares.clear();
}

QTEST_MAIN(TestSoftThread)
#include "tst_softthread.moc"
