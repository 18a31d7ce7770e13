// The backup and restore worker against a Wine prefix of the test's own and
// the stand-in devcon (carried as resources, written out by the worker and
// answering from a fixture file).

#include "backupwidget.h"
#include "driverfolder.h"
#include "driverthread.h"
#include "platform/wow64.h"
#include "support/devconscript.h"
#include "support/fifo.h"
#include "support/wineboot.h"
#include "support/wineprefix.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <memory>

using TestSupport::WinebootPrefix;
using TestSupport::WinePrefix;

namespace {

// Bounds, in milliseconds, every wait for a worker result, a worker's end or a devcon log line.
// Tests whose work takes longer pass a wider limit of their own.
const int kTimeout = 30000;

// Collects the worker's signals on the test's thread.
class Recorder : public QObject
{
public:
    // Each connection uses Qt's automatic type and targets the recorder, so results emitted on the
    // worker's thread are queued. The lists grow only while the test's event loop spins, which is
    // why every check of them goes through QTRY_* or qWaitFor.
    explicit Recorder(DriverThread* worker)
    {
        // Backup results are kept in the order they arrive. A test can then check both the order
        // of drivers within one task and the ok flag of each.
        connect(worker, &DriverThread::driverTaskfinlished, this,
                [this](DriverInfo* d, bool ok) { backups << qMakePair(d, ok); });
        // A restore result also carries devcon's code. Per restoreResults, that is devcon's exit
        // code, -1 when it crashed, -2 when it was missing, or devconTimedOutCode.
        connect(worker, &DriverThread::driverRevertTaskfinlished, this,
                [this](DriverInfo* d, bool ok, int code) { reverts << Revert{d, ok, code}; });
        // One entry per finished backup task, holding that task's count of successful backups. For
        // example, two tasks of one success and then one failure give {1, 0}.
        connect(worker, &DriverThread::driverBackupTaskAllFinished, this, [this](int n) { allFinished << n; });
    }
    // Named fields, so tests read reverts.at(i).code rather than indexing a tuple.
    struct Revert
    {
        DriverInfo* driver;
        bool ok;
        // The negative values and devconTimedOutCode mark failures that did not come from devcon's
        // own exit.
        int code;
    };
    // Pairs of the driver asked for and whether its backup succeeded.
    QList<QPair<DriverInfo*, bool>> backups;
    QList<Revert> reverts;
    QList<int> allFinished;
};

// Asks for one backup and waits for its result.
bool backUp(DriverThread* worker, Recorder& recorder, DriverInfo* driver, int timeoutMs = kTimeout)
{
    const int before = recorder.backups.size();
    worker->startBackup(driver);
    return QTest::qWaitFor([&] { return recorder.backups.size() > before; }, timeoutMs);
}

// A file that cannot be opened reads as an empty array. Comparing a missing file against
// QByteArray() therefore passes, which restoreResults and
// installTheUserCannotWriteBacksUpAndRestores rely on.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing parent folders first, so tests can write deep paths under a root that does
// not exist yet. It returns false if opening fails or fewer bytes than given were written.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Only files, hidden ones included, so the ".zvdriverbackup" marker is listed while subfolders
// such as "notes" are not. The list is sorted so comparisons do not depend on the order in which
// the file system lists entries.
QStringList fileNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// True while a process started as program runs.
bool isRunning(const QString& program)
{
    const QByteArray name = QFile::encodeName(program);
    for (const QString& id : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(id));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').value(0) == name)
            return true;
    }
    return false;
}

} // namespace

// Each test slot gets a fresh 64-bit Wine prefix, temporary folder, fixture and environment from
// init. Any worker still alive is stopped and joined in cleanup.
class TestDriverThread : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every slot and every data row.
    void init();
    // Runs after every slot and every data row, even when the slot failed or skipped.
    void cleanup();

    void backupCopiesDriverFilesInfAndCatalogs();
    void windowsFoldersFoundWithoutRegardToCase_data();
    void windowsFoldersFoundWithoutRegardToCase();
    void backupOnAPrefixMadeByWineboot();
    void dotNamesStayInsideTheRoot_data();
    void dotNamesStayInsideTheRoot();
    void folderLeadingOutsideTheRootIsNotTouched();
    void listingWithoutFilesStillSucceeds();
    void rebackupReplacesFilesAndKeepsSubfolders();
    void clashingNamesAcrossRuns();
    void usersFoldersUnderTheRootStayUntouched();
    void restoreInstallsFromTheRootOfItsRequest();
    void failedRebackupLeavesOldBackupWhole_data();
    void failedRebackupLeavesOldBackupWhole();
    void badInfNamesFailBeforeTheFolderIsTouched_data();
    void badInfNamesFailBeforeTheFolderIsTouched();
    void catalogNameMustBePlain();
    void readInfValue_data();
    void readInfValue();
    void sameDriverQueuedTwiceIsBackedUpOnce();
    void backupTaskCountsSuccesses();
    void requestsWhileWorkerFinishesAreServed();
    void restoreQueuedAfterTaskTookItsCopyIsServed();
    void restoreResults_data();
    void restoreResults();
    void stopFinishesCurrentDriverAndDropsTheRest();
    void destroyingLeavesAHangingDevconRunning();
    void oneDevconAtATimeAfterATimeOut_data();
    void oneDevconAtATimeAfterATimeOut();
    void devconBuildFollowsArchitecture_data();
    void devconBuildFollowsArchitecture();
    void folderNamesHoldOnlyWhatWindowsCan_data();
    void folderNamesHoldOnlyWhatWindowsCan();
    void backupUnderAnEarlierNameIsMovedWhereDevconReachesIt_data();
    void backupUnderAnEarlierNameIsMovedWhereDevconReachesIt();
    void rootDevconCannotNameIsRefused_data();
    void rootDevconCannotNameIsRefused();
    void stagingLeftByAKilledBackupGoesAtTheNextBackup();
    void stagingLeftoverGoesUnderARootThatIsALink();
    void driverFilesAreCopiedWhole_data();
    void driverFilesAreCopiedWhole();
    void fileHoldingMoreThanItsSizeFailsTheBackup();
    void restoreInstallsOnlyWhatTheBackupWrote_data();
    void restoreInstallsOnlyWhatTheBackupWrote();
    void devconGoesOnlyIntoAFileOfItsOwn_data();
    void devconGoesOnlyIntoAFileOfItsOwn();
    // QtTest pairs each _data slot with its test by name, so the two need not stand next to each
    // other in this list.
    void backupUnderEveryEarlierNameIsFound_data();
    void rebackupWhoseMarkerCannotBeWrittenKeepsTheEarlier_data();
    void rebackupWhoseMarkerCannotBeWrittenKeepsTheEarlier();
    void killedRebackupLeavesABackupWhole_data();
    void killedRebackupLeavesABackupWhole();
    void installTheUserCannotWriteBacksUpAndRestores_data();
    void installTheUserCannotWriteBacksUpAndRestores();
    void backupUnderEveryEarlierNameIsFound();

private:
    // Builds the worker under m_owner and hands it the current m_root. The worker writes devcon
    // out when it is constructed, so environment changes and planted files in the program folder
    // must come before this call.
    void makeWorker();
    // Defaults match what installDriver installs: the INF "oem5.inf" and a device id that
    // installDriver's fixture also answers, through "*".
    DriverInfo* addDriver(const QString& description, const QString& inf = QStringLiteral("oem5.inf"),
                          const QString& id = QStringLiteral("PCI\\VEN_1234"));
    // Overwrites the whole fixture file. Answers are read per devcon call, so a later write
    // changes what the next call sees.
    void writeFixture(const QJsonObject& fixture);
    // The default INF names "abc.cat" as its catalog, which is why backups hold the driver store's
    // abc.cat.
    void installDriver(const QString& inf = QStringLiteral("oem5.inf"),
                       const QByteArray& infText = "[Version]\r\nSignature=\"$Windows NT$\"\r\nCatalogFile=abc.cat\r\n");
    // One entry per line of the log devcon writes, with its fields separated by tabs.
    QStringList devconLog() const;
    // Shared check that a found backup is whole and restores through exactly one update call.
    void restoresWith(DriverInfo* d, const QByteArray& sys);

    // Reset in init to a 64-bit prefix. devconBuildFollowsArchitecture replaces it with one of the
    // other build.
    std::unique_ptr<WinePrefix> m_prefix;
    // Holds the backup root, the program folder, the fixture and the log. Deleting it removes them
    // all.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One prefix made by wineboot for the whole executable, made when first needed.
    QTemporaryDir m_winebootDir;
    // The wineboot prefix's path, kept across slots. init does not reset it, so the prefix is
    // built at most once per run.
    QString m_wineboot;
    // Why the wineboot test skips, once making the prefix showed that Wine is missing. Kept so the
    // check is not repeated.
    QString m_winebootSkip;
    // Parent of the worker and of every DriverInfo. Resetting it deletes them together.
    std::unique_ptr<QObject> m_owner;
    // Not owned here: m_owner deletes it. Set to null once it is deleted or handed over, so
    // cleanup does not stop it twice.
    DriverThread* m_worker = nullptr;
    // Two levels below the temporary folder, so the folder "root" above it can hold files that a
    // "..", "." or empty folder name would reach.
    QString m_root;
    // Drivers made by addDriver in the current slot. Cleared together with the owner that deletes
    // them.
    QList<DriverInfo*> m_drivers;
    // Read when the test object is built, before any slot changes the static limit, so cleanup can
    // put it back after each slot.
    const int m_timeLimit = DevconProcess::timeLimitMs();
};

void TestDriverThread::init()
{
    // true asks for a 64-bit prefix. That is why the devcon calls in the log start with "x64".
    m_prefix.reset(new WinePrefix(true));
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The worker is given this path but does not need it to exist. Several tests first see it
    // being created by the backup itself.
    m_root = m_dir->path() + QStringLiteral("/root/DriversBackup");
    QDir().mkpath(m_dir->path() + QStringLiteral("/program"));
    // The worker writes devcon into ZV_PROGRAM_DIR. The fixture and log variables tell that devcon
    // where to read its answers and where to record its calls. All three must be set before
    // makeWorker.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path() + QStringLiteral("/program")));
    qputenv("ZV_DEVCON_FIXTURE", QFile::encodeName(m_dir->path() + QStringLiteral("/devcon.json")));
    qputenv("ZV_DEVCON_LOG", QFile::encodeName(m_dir->path() + QStringLiteral("/devcon.log")));
    // A fresh owner for this slot's worker and drivers.
    m_owner.reset(new QObject);
    m_drivers.clear();
    // An empty fixture gives devcon no answers. listingWithoutFilesStillSucceeds shows that a
    // backup still succeeds with only the INF and catalogs.
    writeFixture(QJsonObject());
}

void TestDriverThread::cleanup()
{
    // stop lets the current driver finish, and wait joins the thread. Both must happen before
    // m_owner is reset, or the thread object would be deleted while it runs.
    if (m_worker) {
        m_worker->stop();
        QVERIFY(m_worker->wait(kTimeout));
    }
    m_worker = nullptr;
    // Tests shorten the time limit for hanging devcons. Restoring it here keeps that change from
    // reaching later slots.
    DevconProcess::setTimeLimitMs(m_timeLimit);
    // Deletes the worker and all drivers. The prefix and temporary folder go after them, so
    // nothing is removed while still in use.
    m_owner.reset();
    m_prefix.reset();
    m_dir.reset();
    // Unset so a slot run without init's values cannot pick up a deleted folder's paths.
    qunsetenv("ZV_PROGRAM_DIR");
    qunsetenv("ZV_DEVCON_FIXTURE");
    qunsetenv("ZV_DEVCON_LOG");
}

void TestDriverThread::makeWorker()
{
    // Parented to m_owner, so no one deletes it explicitly, except
    // destroyingLeavesAHangingDevconRunning.
    m_worker = new DriverThread(m_owner.get());
    // The root is read per request. restoreInstallsFromTheRootOfItsRequest shows that each queued
    // request keeps the root given before it.
    m_worker->setBackupPath(m_root);
}

DriverInfo* TestDriverThread::addDriver(const QString& description, const QString& inf, const QString& id)
{
    // Owned by m_owner, so replacing the owner in clashingNamesAcrossRuns deletes these drivers
    // too.
    auto* d = new DriverInfo(m_owner.get());
    d->setDriverDesc(description);
    // A name inside the prefix's INF folder. badInfNamesFailBeforeTheFolderIsTouched feeds empty,
    // null and escaping names here.
    d->setInfPath(inf);
    // Passed to devcon as the device's id. Fixture entries are keyed by it, or by "*" for any id.
    d->setMatchingDeviceId(id);
    m_drivers << d;
    return d;
}

void TestDriverThread::writeFixture(const QJsonObject& fixture)
{
    // The top-level keys are devcon's commands ("driverfiles", "update"). Under each, a device id
    // or "*" maps to an answer: output lines, an exit code, a crash or a sleep.
    QVERIFY(writeFile(m_dir->path() + QStringLiteral("/devcon.json"), QJsonDocument(fixture).toJson()));
}

// Driver files in the system folder, the INF in the INF folder, its
// catalog in the driver store and the system's catalog of the INF in the
// catalog store.
void TestDriverThread::installDriver(const QString& inf, const QByteArray& infText)
{
    // Both driver files hold "v1" contents, so later tests can tell an old copy from a new one by
    // "v2" or "v3".
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v1"));
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\abcco.dll"), "dll-v1"));
    // Written under the INF name that the driver's DriverInfo will carry, since the backup copies
    // the INF from there.
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\INF\\") + inf, infText));
    // Named by the INF's CatalogFile entry. The default text names abc.cat, which the backup finds
    // in this subfolder of the driver store.
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\DriverStore\\FileRepository\\abc.inf_amd64_1\\abc.cat"), "cat"));
    // The store's copy takes the INF's base name, so "oem5.inf" gives "oem5.cat". Its content
    // "stored-cat" tells it apart from the driver store's "cat".
    QVERIFY(m_prefix->writeDriveC(
        QStringLiteral("windows\\system32\\catroot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\")
            + QFileInfo(inf).completeBaseName() + QStringLiteral(".cat"), "stored-cat"));
    QJsonObject files;
    // One plain path and one in another case with trailing blanks, both copied. Then a folder, a
    // file that does not exist and an empty line. Only the first two reach the backup, and the
    // backup still succeeds.
    files.insert(QStringLiteral("lines"), QJsonArray{
        QStringLiteral("    C:\\windows\\system32\\drivers\\abc.sys"),
        QStringLiteral("    C:\\Windows\\System32\\ABCco.dll  "),
        QStringLiteral("    C:\\windows\\system32\\drivers"),
        QStringLiteral("    C:\\windows\\system32\\missing.sys"),
        QString()});
    // "*" answers driverfiles for any device id.
    writeFixture({{QStringLiteral("driverfiles"), QJsonObject{{QStringLiteral("*"), files}}}});
}

QStringList TestDriverThread::devconLog() const
{
    // SkipEmptyParts drops the empty piece after the last newline. A log not yet written gives an
    // empty list.
    return QString::fromUtf8(readAll(m_dir->path() + QStringLiteral("/devcon.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestDriverThread::backupCopiesDriverFilesInfAndCatalogs()
{
    installDriver();
    // The slash is removed, not replaced, so the folder becomes "AB Controller".
    DriverInfo* d = addDriver(QStringLiteral("A/B Controller"));
    makeWorker();
    Recorder recorder(m_worker);
    // Both counters are read just before the request, so only this task's calls are counted.
    const int disables = Platform::wow64DisableCalls();
    const int reverts = Platform::wow64RevertCalls();

    m_worker->startBackup(d);
    // One task with one success. The task count also shows the single request ran as one task.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.allFinished, QList<int>{1}, kTimeout);
    QCOMPARE(recorder.backups.size(), 1);
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));

    const QString folder = m_root + QStringLiteral("/AB Controller");
    // The marker, the driver store's catalog named in the INF, both listed driver files under
    // their names on disk, the store's catalog and the INF. The folder line, the missing file and
    // the blank line add nothing.
    QCOMPARE(fileNames(folder), (QStringList{".zvdriverbackup", "abc.cat", "abc.sys", "abcco.dll", "oem5.cat", "oem5.inf"}));
    QCOMPARE(readAll(folder + QStringLiteral("/abc.sys")), QByteArray("sys-v1"));
    // oem5.cat comes from the catalog store ("stored-cat"), not from the driver store's "cat".
    QCOMPARE(readAll(folder + QStringLiteral("/oem5.cat")), QByteArray("stored-cat"));
    // Only the driver's folder and nothing left over from staging.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"AB Controller"});
    // Redirection off and back on around the task, on a 64-bit prefix.
    QCOMPARE(Platform::wow64DisableCalls(), disables + 1);
    // Exactly one disable and one revert, not one per file.
    QCOMPARE(Platform::wow64RevertCalls(), reverts + 1);
    // Exactly one devcon call: the architecture, the command and the device id, separated by tabs.
    QCOMPARE(devconLog(), QStringList{"x64\tdriverfiles\tPCI\\VEN_1234"});
}

void TestDriverThread::windowsFoldersFoundWithoutRegardToCase_data()
{
    // The spellings on disk of: the INF folder, the catalog store, the
    // driver store, the system folder and its drivers folder.
    QTest::addColumn<QStringList>("spelling");
    // Each row spells the five folders differently from installDriver. The second row matches what
    // wineboot makes.
    QTest::newRow("INF") << QStringList{"INF", "CatRoot", "DRIVERSTORE/FILEREPOSITORY", "System32", "DRIVERS"};
    QTest::newRow("inf, as wineboot") << QStringList{"inf", "catroot", "DriverStore/FileRepository", "system32", "drivers"};
    QTest::newRow("Inf") << QStringList{"Inf", "CATROOT", "driverstore/filerepository", "SYSTEM32", "Drivers"};
}

void TestDriverThread::windowsFoldersFoundWithoutRegardToCase()
{
    // The third entry holds two folder names joined by "/", for the store and its FileRepository.
    QFETCH(QStringList, spelling);
    installDriver();
    const QStringList store = spelling.at(2).split(QLatin1Char('/'));
    // respell renames an existing folder on disk to the given spelling. The INF and catalogs stay
    // inside it.
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\inf"), spelling.at(0)));
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\system32\\catroot"), spelling.at(1)));
    // The catalog store's subfolder is lower-cased in every row, so that lookup cannot depend on
    // case either.
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\system32\\catroot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}"),
                              QStringLiteral("{f750e6c3-38ee-11d1-85e5-00c04fc295ee}")));
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\system32\\DriverStore\\FileRepository"), store.at(1)));
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\system32\\DriverStore"), store.at(0)));
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\system32\\drivers"), spelling.at(4)));
    QVERIFY(m_prefix->respell(QStringLiteral("windows\\system32"), spelling.at(3)));
    // Checks that the respelling took place, so the test would not pass against the original
    // spellings.
    QVERIFY(QFileInfo::exists(m_prefix->path() + QStringLiteral("/drive_c/windows/") + spelling.at(0) + QStringLiteral("/oem5.inf")));
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);

    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    // The same six files as in the default layout, whatever the spelling.
    QCOMPARE(fileNames(m_root + QStringLiteral("/Vendor NIC")),
             (QStringList{".zvdriverbackup", "abc.cat", "abc.sys", "abcco.dll", "oem5.cat", "oem5.inf"}));
}

// With a prefix as Wine makes it: the driver's files where Wine keeps them.
void TestDriverThread::backupOnAPrefixMadeByWineboot()
{
    // Built on the first call only. A successful path or a skip reason is kept in members, so the
    // slow wineboot runs once per executable.
    if (m_wineboot.isEmpty() && m_winebootSkip.isEmpty()) {
        QVERIFY(m_winebootDir.isValid());
        QString why;
        bool wineMissing = false;
        const QString path = m_winebootDir.filePath(QStringLiteral("prefix"));
        // make reports through wineMissing whether the failure was a missing Wine, which skips.
        // Any other failure fails the test.
        if (WinebootPrefix::make(path, &why, &wineMissing))
            m_wineboot = path;
        else if (wineMissing)
            m_winebootSkip = why;
        else
            QFAIL(qPrintable(why));
    }
    if (m_wineboot.isEmpty())
        QSKIP(qPrintable(m_winebootSkip));
    // Points the worker at the wineboot prefix instead of m_prefix's.
    qputenv("WINEPREFIX", QFile::encodeName(m_wineboot));
    const QString windows = m_wineboot + QStringLiteral("/drive_c/windows");
    // wineboot spells the INF folder in lower case. The files below are written in Wine's own
    // spellings, which differ from installDriver's.
    QVERIFY2(QFileInfo(windows + QStringLiteral("/inf")).isDir(), "wineboot made no windows/inf");
    QVERIFY(writeFile(windows + QStringLiteral("/inf/oem90.inf"), "[Version]\r\nCatalogFile=wbt.cat\r\n"));
    QVERIFY(writeFile(windows + QStringLiteral("/system32/drivers/wbt.sys"), "wbt-sys"));
    QVERIFY(writeFile(windows + QStringLiteral("/system32/catroot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}/oem90.cat"), "oem-cat"));
    QVERIFY(writeFile(windows + QStringLiteral("/system32/DriverStore/FileRepository/wbt.inf_amd64_1/wbt.cat"), "wbt-cat"));
    QJsonObject files;
    // The listed path differs in case from "wbt.sys" on disk, and the backup stores the name as it
    // is on disk.
    files.insert(QStringLiteral("lines"), QJsonArray{QStringLiteral("    C:\\Windows\\System32\\Drivers\\WBT.sys")});
    writeFixture({{QStringLiteral("driverfiles"), QJsonObject{{QStringLiteral("*"), files}}}});
    DriverInfo* d = addDriver(QStringLiteral("Wine Bus Test"), QStringLiteral("oem90.inf"));
    makeWorker();
    Recorder recorder(m_worker);

    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    const QString folder = m_root + QStringLiteral("/Wine Bus Test");
    // The INF's catalog comes from the catalog store as oem90.cat, and wbt.cat from the driver
    // store.
    QCOMPARE(fileNames(folder), (QStringList{".zvdriverbackup", "oem90.cat", "oem90.inf", "wbt.cat", "wbt.sys"}));
    QCOMPARE(readAll(folder + QStringLiteral("/wbt.sys")), QByteArray("wbt-sys"));
}

void TestDriverThread::dotNamesStayInsideTheRoot_data()
{
    // Each row is a description whose folder name, taken as it stands, would resolve to the root
    // itself or to its parent.
    QTest::addColumn<QString>("description");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("dot dot with slashes") << QStringLiteral("/../");
    QTest::newRow("dot") << QStringLiteral(".");
    // An empty string that is not null, unlike QString().
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("only slashes") << QStringLiteral("//");
}

void TestDriverThread::dotNamesStayInsideTheRoot()
{
    QFETCH(QString, description);
    installDriver();
    // Files that a folder name of "", "." or ".." would reach.
    QVERIFY(writeFile(m_root + QStringLiteral("/keep-root.txt"), "root"));
    QVERIFY(writeFile(m_dir->path() + QStringLiteral("/root/keep-parent.txt"), "parent"));
    DriverInfo* d = addDriver(description);
    makeWorker();
    Recorder recorder(m_worker);

    QVERIFY(backUp(m_worker, recorder, d));
    QVERIFY(recorder.backups.first().second);

    // driverBackupFolder reports where the backup landed: directly under the root, under a
    // generated name starting with "driver-".
    const QString folder = driverBackupFolder(m_root, d);
    QVERIFY(QFileInfo(folder).path() == m_root);
    QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("driver-")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/oem5.inf")));
    QCOMPARE(readAll(m_root + QStringLiteral("/keep-root.txt")), QByteArray("root"));
    QCOMPARE(readAll(m_dir->path() + QStringLiteral("/root/keep-parent.txt")), QByteArray("parent"));
    // Nothing was written into the root itself.
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/oem5.inf")));
}

void TestDriverThread::folderLeadingOutsideTheRootIsNotTouched()
{
    installDriver();
    const QString outside = m_dir->path() + QStringLiteral("/elsewhere");
    QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "keep"));
    QVERIFY(QDir().mkpath(m_root));
    // A link at the driver's plain folder name, leading outside the root. It holds no marker.
    QVERIFY(QFile::link(outside, m_root + QStringLiteral("/Vendor NIC")));
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);

    // The link is no backup of ours: the backup takes the next name.
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    // The outside folder still holds only its own file.
    QCOMPARE(fileNames(outside), QStringList{"precious.txt"});
    // Numbering starts at "(2)" for the first taken name.
    QCOMPARE(driverBackupFolder(m_root, d), m_root + QStringLiteral("/Vendor NIC (2)"));
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/Vendor NIC (2)/oem5.inf")));
}

void TestDriverThread::listingWithoutFilesStillSucceeds()
{
    installDriver();
    // No driverfiles answer at all, so devcon lists no files.
    writeFixture(QJsonObject());
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    // Without listed files the backup holds the marker, the INF and both catalogs.
    QCOMPARE(fileNames(m_root + QStringLiteral("/Vendor NIC")), (QStringList{".zvdriverbackup", "abc.cat", "oem5.cat", "oem5.inf"}));
}

void TestDriverThread::rebackupReplacesFilesAndKeepsSubfolders()
{
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));

    const QString folder = m_root + QStringLiteral("/Vendor NIC");
    // One file beside the backup and one in a subfolder. fileNames lists only the first.
    QVERIFY(writeFile(folder + QStringLiteral("/mine.txt"), "the user's"));
    QVERIFY(writeFile(folder + QStringLiteral("/notes/mine.txt"), "hand made"));
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v2"));
    // The driver no longer lists abcco.dll: the copy of the first backup goes.
    QJsonObject files;
    files.insert(QStringLiteral("lines"), QJsonArray{QStringLiteral("C:\\windows\\system32\\drivers\\abc.sys")});
    writeFixture({{QStringLiteral("driverfiles"), QJsonObject{{QStringLiteral("*"), files}}}});

    QVERIFY(backUp(m_worker, recorder, d));
    // The second result is checked by index, since the recorder keeps the first as well.
    QVERIFY(recorder.backups.at(1).second);
    // The new backup takes a folder of its own, whole, before the earlier
    // one goes: what the user put beside it stays where it was.
    const QString again = m_root + QStringLiteral("/Vendor NIC (2)");
    QCOMPARE(driverBackupFolder(m_root, d), again);
    QCOMPARE(readAll(again + QStringLiteral("/abc.sys")), QByteArray("sys-v2"));
    QCOMPARE(fileNames(again), (QStringList{".zvdriverbackup", "abc.cat", "abc.sys", "oem5.cat", "oem5.inf"}));
    // The earlier folder loses every file the backup wrote, marker included, and keeps only the
    // user's file and subfolder.
    QCOMPARE(fileNames(folder), QStringList{"mine.txt"});
    QCOMPARE(readAll(folder + QStringLiteral("/mine.txt")), QByteArray("the user's"));
    QCOMPARE(readAll(folder + QStringLiteral("/notes/mine.txt")), QByteArray("hand made"));
    // The backup is still found, now through the numbered folder's marker.
    QVERIFY(BackupWidget::isBackedUp(m_root, d));
}

// Two descriptions that are one folder name without "/": each backup finds
// its own folder by its marker, also on a later run where the other driver
// is gone.
void TestDriverThread::clashingNamesAcrossRuns()
{
    installDriver(QStringLiteral("oem12.inf"));
    // A bare INF with no CatalogFile, for the second driver.
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\INF\\oem13.inf"), "[Version]\r\n"));
    DriverInfo* slash = addDriver(QStringLiteral("A/B Controller"), QStringLiteral("oem12.inf"));
    DriverInfo* plain = addDriver(QStringLiteral("AB Controller"), QStringLiteral("oem13.inf"));
    // Keys that differ only in their last number.
    slash->setDriverGuid(QStringLiteral("4d36e97d-e325-11ce-bfc1-08002be10318\\0000"));
    plain->setDriverGuid(QStringLiteral("4d36e97d-e325-11ce-bfc1-08002be10318\\0001"));
    makeWorker();
    Recorder recorder(m_worker);
    // Both requests are queued before either result, so the slash driver takes the plain name and
    // the other takes "(2)".
    m_worker->startBackup(slash);
    m_worker->startBackup(plain);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.backups.size(), 2, kTimeout);
    QVERIFY(recorder.backups.at(0).second && recorder.backups.at(1).second);
    const QString first = m_root + QStringLiteral("/AB Controller");
    const QString second = m_root + QStringLiteral("/AB Controller (2)");
    QVERIFY(QFileInfo::exists(first + QStringLiteral("/oem12.inf")));
    QVERIFY(QFileInfo::exists(second + QStringLiteral("/oem13.inf")));
    const QStringList slashFiles = fileNames(first);
    const QByteArray slashSys = readAll(first + QStringLiteral("/abc.sys"));

    // The next run: "A/B Controller" is not installed any more, and the
    // other driver's key has another number.
    m_worker->stop();
    QVERIFY(m_worker->wait(kTimeout));
    m_owner.reset(new QObject);
    m_drivers.clear();
    DriverInfo* later = addDriver(QStringLiteral("AB Controller"), QStringLiteral("oem13.inf"));
    // The same key in upper case and with another number. The marker must still tie the backup in
    // "(2)" to this driver.
    later->setDriverGuid(QStringLiteral("4D36E97D-E325-11CE-BFC1-08002BE10318\\0000"));
    QVERIFY(BackupWidget::isBackedUp(m_root, later));
    QCOMPARE(driverBackupFolder(m_root, later), second);
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v2"));
    makeWorker();
    Recorder again(m_worker);
    // With only the backup's own files in "(2)", the new backup takes that same folder, so abc.sys
    // there now holds "sys-v2".
    QVERIFY(backUp(m_worker, again, later));
    QCOMPARE(again.backups.first(), qMakePair(later, true));
    QCOMPARE(readAll(second + QStringLiteral("/abc.sys")), QByteArray("sys-v2"));
    // The other driver's backup is as it was.
    QCOMPARE(fileNames(first), slashFiles);
    QCOMPARE(readAll(first + QStringLiteral("/abc.sys")), slashSys);
    // The other driver's INF was never written into the first folder.
    QVERIFY(!QFileInfo::exists(first + QStringLiteral("/oem13.inf")));
}

// A root the user picked holds folders of the user's own; drivers of the
// same names keep out of them, and deleting their backups takes away only
// what the backups wrote.
void TestDriverThread::usersFoldersUnderTheRootStayUntouched()
{
    installDriver();
    QVERIFY(writeFile(m_root + QStringLiteral("/Documents/thesis.odt"), "thesis"));
    QVERIFY(writeFile(m_root + QStringLiteral("/.ssh/id_rsa"), "secret"));
    QVERIFY(writeFile(m_root + QStringLiteral("/.ssh/authorized_keys"), "keys"));
    // Even one holding a file of a driver's name is not a backup.
    QVERIFY(writeFile(m_root + QStringLiteral("/.ssh/abc.sys"), "not a driver"));
    DriverInfo* documents = addDriver(QStringLiteral("Documents"));
    DriverInfo* ssh = addDriver(QStringLiteral(".ssh"));
    makeWorker();
    Recorder recorder(m_worker);
    // A second run must find its own "(2)" folders by their markers. It must take neither the
    // user's folders nor a new "(3)".
    for (int run = 0; run < 2; ++run) {
        QVERIFY(backUp(m_worker, recorder, documents));
        QVERIFY(backUp(m_worker, recorder, ssh));
    }
    for (const auto& result : recorder.backups)
        QVERIFY(result.second);
    QCOMPARE(fileNames(m_root + QStringLiteral("/Documents")), QStringList{"thesis.odt"});
    QCOMPARE(readAll(m_root + QStringLiteral("/Documents/thesis.odt")), QByteArray("thesis"));
    QCOMPARE(fileNames(m_root + QStringLiteral("/.ssh")), (QStringList{"abc.sys", "authorized_keys", "id_rsa"}));
    QCOMPARE(readAll(m_root + QStringLiteral("/.ssh/abc.sys")), QByteArray("not a driver"));
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{".ssh", ".ssh (2)", "Documents", "Documents (2)"}));
    QCOMPARE(driverBackupFolder(m_root, documents), m_root + QStringLiteral("/Documents (2)"));

    // A file the user put into a backup's folder afterwards survives its delete.
    QVERIFY(writeFile(m_root + QStringLiteral("/Documents (2)/mine.txt"), "mine"));
    // removeBackup deletes only what the marker lists. A folder left with other files stays, and
    // an emptied one goes.
    QVERIFY(BackupWidget::removeBackup(m_root, documents));
    QVERIFY(BackupWidget::removeBackup(m_root, ssh));
    QCOMPARE(fileNames(m_root + QStringLiteral("/Documents (2)")), QStringList{"mine.txt"});
    // ".ssh (2)" held only backup files, so the folder itself went.
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/.ssh (2)")));
    QCOMPARE(fileNames(m_root + QStringLiteral("/Documents")), QStringList{"thesis.odt"});
    QCOMPARE(fileNames(m_root + QStringLiteral("/.ssh")), (QStringList{"abc.sys", "authorized_keys", "id_rsa"}));
    QVERIFY(!BackupWidget::isBackedUp(m_root, documents));
    QVERIFY(!BackupWidget::isBackedUp(m_root, ssh));
}

// The window gives the root before each request; a restore installs from
// the root of its own request, not from one given while it waited.
void TestDriverThread::restoreInstallsFromTheRootOfItsRequest()
{
    installDriver();
    // Every update call exits 0, so the restore's outcome depends only on the path devcon gets.
    writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("exit"), 0}}}}}});
    DriverInfo* busy = addDriver(QStringLiteral("Busy"));
    DriverInfo* restored = addDriver(QStringLiteral("Restored"));
    DriverInfo* later = addDriver(QStringLiteral("Later"));
    const QString first = m_root;
    const QString second = m_dir->path() + QStringLiteral("/second root");
    makeWorker();
    Recorder recorder(m_worker);
    // Asked for while the worker backs up "Busy".
    connect(m_worker, &DriverThread::driverTaskfinlished, m_worker, [&](DriverInfo* d) {
        if (d != busy)
            return;
        // The root changes between the two requests. The restore must keep "first", and the later
        // backup must get "second".
        m_worker->setBackupPath(first);
        m_worker->startRevert(restored, false);
        m_worker->setBackupPath(second);
        m_worker->startBackup(later);
    }, Qt::DirectConnection);
    m_worker->startBackup(busy);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.backups.size(), 2, kTimeout);
    // The later backup went to the root given just before it.
    QVERIFY(QFileInfo::exists(second + QStringLiteral("/Later/oem5.inf")));
    // The only update call names the INF under the first root, not under the second root that was
    // current when it ran.
    QCOMPARE(devconLog().filter(QStringLiteral("update")),
             QStringList{"x64\tupdate\t" + first + "/Restored/oem5.inf\tPCI\\VEN_1234"});
}

void TestDriverThread::failedRebackupLeavesOldBackupWhole_data()
{
    // Each row makes the second backup fail in a different way after a good first backup.
    QTest::addColumn<QString>("failure");
    QTest::newRow("devcon crashes") << QStringLiteral("crash");
    QTest::newRow("devcon missing") << QStringLiteral("missing devcon");
    QTest::newRow("INF gone") << QStringLiteral("missing inf");
}

void TestDriverThread::failedRebackupLeavesOldBackupWhole()
{
    QFETCH(QString, failure);
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    const QString folder = m_root + QStringLiteral("/Vendor NIC");
    const QStringList before = fileNames(folder);
    // The marker, two catalogs, two driver files and the INF.
    QCOMPARE(before.size(), 6);

    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v2"));
    if (failure == QLatin1String("crash"))
        writeFixture({{QStringLiteral("driverfiles"),
                       QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("crash"), true}}}}}});
    else if (failure == QLatin1String("missing devcon"))
        QVERIFY(QFile::remove(m_worker->devconPath()));
    else
        QVERIFY(QFile::remove(m_prefix->driveC(QStringLiteral("windows\\INF\\oem5.inf"))));

    QVERIFY(backUp(m_worker, recorder, d));
    // index 1 is the failed second backup, and index 0 the earlier success.
    QCOMPARE(recorder.backups.at(1), qMakePair(d, false));
    // Each backUp ran as a task of its own, the first with one success and the second with none.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.allFinished, (QList<int>{1, 0}), kTimeout);
    // The earlier backup is unchanged, and abc.sys still holds "sys-v1" although the driver now
    // holds "sys-v2".
    QCOMPARE(fileNames(folder), before);
    QCOMPARE(readAll(folder + QStringLiteral("/abc.sys")), QByteArray("sys-v1"));
    // Nothing else in the root, so no staging folder was left behind.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Vendor NIC"});
}

void TestDriverThread::badInfNamesFailBeforeTheFolderIsTouched_data()
{
    QTest::addColumn<QString>("inf");
    // Empty but not null, while the next row is a null QString.
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("missing") << QString();
    QTest::newRow("a folder") << QStringLiteral("folder.inf");
    // Backslashes lead from the INF folder to a driver file. The next row does the same with
    // slashes.
    QTest::newRow("outside the INF folder") << QStringLiteral("..\\system32\\drivers\\abc.sys");
    QTest::newRow("with a slash") << QStringLiteral("../system32/abcco.dll");
}

void TestDriverThread::badInfNamesFailBeforeTheFolderIsTouched()
{
    QFETCH(QString, inf);
    installDriver();
    // A folder named like an INF, so that row tests a name that exists but is not a file.
    QVERIFY(QDir().mkpath(m_prefix->driveC(QStringLiteral("windows\\INF\\folder.inf"))));
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"), inf);
    makeWorker();
    // An earlier folder at the driver's name, without a marker. It must be left as it is.
    QVERIFY(writeFile(m_root + QStringLiteral("/Vendor NIC/old.sys"), "old"));
    Recorder recorder(m_worker);

    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, false));
    // The failure comes before anything is written: the folder keeps only old.sys, and no staging
    // folder stands in the root.
    QCOMPARE(fileNames(m_root + QStringLiteral("/Vendor NIC")), QStringList{"old.sys"});
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Vendor NIC"});
}

void TestDriverThread::catalogNameMustBePlain()
{
    // CatalogFile holds a relative path that leads out of the driver store's subfolders.
    installDriver(QStringLiteral("oem5.inf"), "[Version]\r\nCatalogFile=..\\abc.cat\r\n");
    // A catalog of that name exists in the driver store.
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\DriverStore\\FileRepository\\..\\abc.cat"), "x"));
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    // The backup still succeeds but leaves out the catalog named by the path. The catalog store's
    // oem5.cat remains.
    QVERIFY(recorder.backups.first().second);
    QCOMPARE(fileNames(m_root + QStringLiteral("/Vendor NIC")),
             (QStringList{".zvdriverbackup", "abc.sys", "abcco.dll", "oem5.cat", "oem5.inf"}));
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Vendor NIC"});
}

void TestDriverThread::readInfValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    // A comment line, a section in lower case, a key in upper case, blanks around "=", a quoted
    // value with a blank in it and a trailing comment. The key "Name" sits under another section.
    const QString text = QStringLiteral("; comment\r\n[version]\r\nsignature=\"$Windows NT$\"\r\n"
                                        "CATALOGFILE = \"vend or.cat\" ; the catalog\r\n[Strings]\r\nName=x\r\n");
    QTextCodec* utf16 = QTextCodec::codecForName("UTF-16LE");
    // Keys are given as "Section/Key" and matched without regard to case. Quotes and the trailing
    // comment are stripped, giving "vend or.cat".
    QTest::newRow("UTF-8, any case") << text.toUtf8() << "Version/CatalogFile" << QVariant(QStringLiteral("vend or.cat"));
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << "Version/CatalogFile"
                                    << QVariant(QStringLiteral("vend or.cat"));
    // A little-endian byte order mark followed by UTF-16LE text must give the same value.
    QTest::newRow("UTF-16 with BOM") << QByteArray("\xFF\xFE") + utf16->fromUnicode(text) << "Version/CatalogFile"
                                     << QVariant(QStringLiteral("vend or.cat"));
    // The big-endian mark FE FF with UTF-16BE text.
    QTest::newRow("UTF-16 big-endian") << QByteArray("\xFE\xFF") + QTextCodec::codecForName("UTF-16BE")->fromUnicode(text)
                                       << "Version/CatalogFile" << QVariant(QStringLiteral("vend or.cat"));
    // "Name" exists only in [Strings], so looking it up under Version gives a null QVariant.
    QTest::newRow("entry in another section") << text.toUtf8() << "Version/Name" << QVariant();
    QTest::newRow("no such section") << text.toUtf8() << "Manufacturer/CatalogFile" << QVariant();
    // An empty value gives an empty string that is not null, unlike a missing key.
    QTest::newRow("empty value") << QByteArray("[Version]\nCatalogFile=\n") << "Version/CatalogFile"
                                 << QVariant(QString(QLatin1String("")));
    // The explicit length 9 keeps the leading NUL bytes, which would otherwise end the literal at
    // once.
    QTest::newRow("not text") << QByteArray("\x00\x01\x02[Version", 9) << "Version/CatalogFile" << QVariant();
}

void TestDriverThread::readInfValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    const QString path = m_dir->path() + QStringLiteral("/driver.inf");
    QVERIFY(writeFile(path, content));
    // Recorded before the read, so a temporary copy left in the temp folder would be found.
    const QString tempBefore = QDir::tempPath();
    const QVariant value = DriverThread::readInfValue(path, key);
    // Null is compared on its own, because a null QVariant and an empty string both turn into "".
    QCOMPARE(value.isNull(), expected.isNull());
    QCOMPARE(value.toString(), expected.toString());
    // The read leaves no temporary "zvtemp.inf" behind.
    QVERIFY(!QFileInfo::exists(tempBefore + QStringLiteral("/zvtemp.inf")));
}

void TestDriverThread::sameDriverQueuedTwiceIsBackedUpOnce()
{
    installDriver();
    DriverInfo* a = addDriver(QStringLiteral("A"));
    DriverInfo* b = addDriver(QStringLiteral("B"));
    makeWorker();
    Recorder recorder(m_worker);
    m_worker->startBackup(a);
    // b is asked for twice in a row. Its second request must not add another backup.
    m_worker->startBackup(b);
    m_worker->startBackup(b);
    // The end of one task, which served everything queued while it ran.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.allFinished.size(), 1, kTimeout);
    // a may have finished before the second b arrived; b is queued once.
    int bs = 0;
    for (const auto& result : recorder.backups)
        bs += result.first == b;
    QCOMPARE(bs, 1);
}

void TestDriverThread::backupTaskCountsSuccesses()
{
    installDriver();
    DriverInfo* a = addDriver(QStringLiteral("A"));
    // gone.inf does not exist, so this driver's backup fails.
    DriverInfo* broken = addDriver(QStringLiteral("Broken"), QStringLiteral("gone.inf"));
    DriverInfo* c = addDriver(QStringLiteral("C"));
    makeWorker();
    Recorder recorder(m_worker);
    // Queued from the worker's first result, so all three run in one task.
    connect(m_worker, &DriverThread::driverTaskfinlished, m_worker, [&](DriverInfo* d) {
        if (d == a) {
            m_worker->startBackup(broken);
            m_worker->startBackup(c);
        }
    }, Qt::DirectConnection);
    m_worker->startBackup(a);
    // One task, two successes out of three.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.allFinished, QList<int>{2}, kTimeout);
    // Results come in the order asked, and the failure in the middle does not end the task.
    QCOMPARE(recorder.backups, (QList<QPair<DriverInfo*, bool>>{{a, true}, {broken, false}, {c, true}}));
}

void TestDriverThread::requestsWhileWorkerFinishesAreServed()
{
    installDriver();
    DriverInfo* a = addDriver(QStringLiteral("A"));
    DriverInfo* b = addDriver(QStringLiteral("B"));
    DriverInfo* r = addDriver(QStringLiteral("R"));
    makeWorker();
    Recorder recorder(m_worker);
    // Asked for from inside the task's last signal: the worker is finishing.
    connect(m_worker, &DriverThread::driverBackupTaskAllFinished, m_worker, [&](int) {
        // The property makes only the first task's end queue new work. Otherwise the end of the
        // task that serves b would queue again without end.
        if (recorder.property("asked").toBool())
            return;
        recorder.setProperty("asked", true);
        m_worker->startRevert(r, false);
        // b is queued behind the restore, so its result is the second backup result.
        m_worker->startBackup(b);
    }, Qt::DirectConnection);
    m_worker->startBackup(a);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.backups.size(), 2, kTimeout);
    QCOMPARE(recorder.backups.at(1).first, b);
    QCOMPARE(recorder.reverts.first().driver, r);

    // A request after the worker has ended starts it again.
    QTRY_VERIFY_WITH_TIMEOUT(m_worker->isFinished(), kTimeout);
    m_worker->startRevert(a, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 2, kTimeout);
}

void TestDriverThread::restoreQueuedAfterTaskTookItsCopyIsServed()
{
    DriverInfo* a = addDriver(QStringLiteral("A"));
    DriverInfo* b = addDriver(QStringLiteral("B"));
    makeWorker();
    Recorder recorder(m_worker);
    // Queued from inside a's result, after the task has taken its own copy of the pending
    // requests.
    connect(m_worker, &DriverThread::driverRevertTaskfinlished, m_worker, [&](DriverInfo* d) {
        if (d == a)
            m_worker->startRevert(b, false);
    }, Qt::DirectConnection);
    m_worker->startRevert(a, false);
    // b's restore is served too, by the same task or by a later one.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 2, kTimeout);
    QCOMPARE(recorder.reverts.at(1).driver, b);
}

void TestDriverThread::restoreResults_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("removeDevcon");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    // Exit 0 and 1 both count as success, and the code is passed through.
    QTest::newRow("0 installed") << QJsonObject{{"exit", 0}} << false << true << 0;
    QTest::newRow("1 restart needed") << QJsonObject{{"exit", 1}} << false << true << 1;
    QTest::newRow("2 no backup") << QJsonObject{{"exit", 2}} << false << false << 2;
    QTest::newRow("3 syntax") << QJsonObject{{"exit", 3}} << false << false << 3;
    QTest::newRow("other") << QJsonObject{{"exit", 7}} << false << false << 7;
    // A crash gives code -1 and a missing devcon -2, neither coming from devcon.
    QTest::newRow("crash") << QJsonObject{{"crash", true}} << false << false << -1;
    // The empty answer is never used, since devcon is removed before the call.
    QTest::newRow("devcon missing") << QJsonObject() << true << false << -2;
    // Past the time limit (4 s here, seconds more than a busy machine's
    // process start): a failure of its own.
    QTest::newRow("devcon hangs") << QJsonObject{{"sleep", 10000}} << false << false << devconTimedOutCode;
}

void TestDriverThread::restoreResults()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, removeDevcon);
    QFETCH(bool, ok);
    QFETCH(int, code);
    // Answered only for this exact id, not "*".
    writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("PCI\\VEN_1234"), answer}}}});
    // No backup is made: the restore hands devcon the path where the backup would be.
    DriverInfo* d = addDriver(QStringLiteral("A/B Controller"));
    makeWorker();
    // Only the hanging row shortens the limit, to 4000 ms against a 10000 ms sleep. cleanup puts
    // the limit back.
    if (answer.contains(QStringLiteral("sleep")))
        DevconProcess::setTimeLimitMs(4000);
    // Removed after makeWorker, because the worker writes devcon at its start.
    if (removeDevcon)
        QVERIFY(QFile::remove(m_worker->devconPath()));
    Recorder recorder(m_worker);

    m_worker->startRevert(d, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    QCOMPARE(recorder.reverts.first().driver, d);
    QCOMPARE(recorder.reverts.first().ok, ok);
    QCOMPARE(recorder.reverts.first().code, code);
    // Rows with a devcon also check the call and a second restore with the reboot flag.
    if (!removeDevcon) {
        // "A/B Controller" gives the folder "AB Controller" under the root.
        const QString inf = m_root + QStringLiteral("/AB Controller/oem5.inf");
        // A devcon past its time limit may not have logged its call yet.
        QTRY_COMPARE_WITH_TIMEOUT(devconLog().filter(QStringLiteral("update")),
                                  QStringList{"x64\tupdate\t" + inf + "\tPCI\\VEN_1234"}, kTimeout);
        // One that hangs is let end before the next starts.
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(m_worker->devconPath()), kTimeout);
        // With the reboot flag, "/r" comes first.
        m_worker->startRevert(d, true);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 2, kTimeout);
        // value(1) is the second update line, and is empty until that line is logged.
        QTRY_COMPARE_WITH_TIMEOUT(devconLog().filter(QStringLiteral("update")).value(1),
                                  "x64\t/r\tupdate\t" + inf + "\tPCI\\VEN_1234", kTimeout);
    }
}

void TestDriverThread::stopFinishesCurrentDriverAndDropsTheRest()
{
    installDriver();
    DriverInfo* a = addDriver(QStringLiteral("A"));
    DriverInfo* b = addDriver(QStringLiteral("B"));
    DriverInfo* c = addDriver(QStringLiteral("C"));
    makeWorker();
    Recorder recorder(m_worker);
    // Stops from inside a's result on the worker's thread, so a has finished while b and c may
    // still be queued.
    connect(m_worker, &DriverThread::driverTaskfinlished, m_worker, [&](DriverInfo* d) {
        if (d == a)
            m_worker->stop();
    }, Qt::DirectConnection);
    m_worker->startBackup(a);
    m_worker->startBackup(b);
    m_worker->startBackup(c);
    // wait returns once the thread has ended, which shows that stop ended the run.
    QVERIFY(m_worker->wait(kTimeout));
    // The task still reports its end once, after the stop.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.allFinished.size(), 1, kTimeout);
    QCOMPARE(recorder.backups.first(), qMakePair(a, true));
    // At most a and one more result. c must not run.
    QVERIFY(recorder.backups.size() <= 2);
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/A/oem5.inf")));
    // c's folder was never made.
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/C")));
}

// Quitting while devcon hangs: the worker goes after a short grace and
// devcon, never ended by us, finishes on its own.
void TestDriverThread::destroyingLeavesAHangingDevconRunning()
{
    // Every update sleeps 8 s.
    writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{"sleep", 8000}}}}}});
    DriverInfo* d = addDriver(QStringLiteral("A"));
    makeWorker();
    m_worker->startRevert(d, false);
    // A logged call means devcon is running and sleeping.
    QTRY_COMPARE_WITH_TIMEOUT(devconLog().size(), 1, kTimeout);

    QElapsedTimer elapsed;
    elapsed.start();
    // Deleted while devcon sleeps. The destructor must return in under 5 s, so it cannot have
    // waited out the 8 s sleep.
    delete m_worker;
    // Nulled so cleanup does not stop a deleted worker.
    m_worker = nullptr;
    QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
    // Right after the delete devcon has not logged "slept", so it was still running.
    QVERIFY(!devconLog().contains(QStringLiteral("x64\tslept")));
    // The sleep ends and "slept" is logged, so devcon was not killed.
    QTRY_VERIFY_WITH_TIMEOUT(devconLog().contains(QStringLiteral("x64\tslept")), kTimeout);
}

void TestDriverThread::oneDevconAtATimeAfterATimeOut_data()
{
    QTest::addColumn<int>("timeLimit");
    QTest::addColumn<int>("hangs"); // how long the first devcon sleeps
    // Wide margins: devcon's own start counts against its limit, and takes
    // seconds on a loaded machine under the sanitizers.
    QTest::newRow("ends within one more time limit") << 8000 << 9000;
    // 8000 is at least 2 × 1000, so a's devcon still runs when b's and c's limits have passed.
    QTest::newRow("still runs after it") << 1000 << 8000;
}

// A devcon past its time limit still installs: the restores queued after it
// wait for it, and fail with the time-out when it runs on too long.
void TestDriverThread::oneDevconAtATimeAfterATimeOut()
{
    QFETCH(int, timeLimit);
    QFETCH(int, hangs);
    // b and c wait at most one more limit after a's own. For example, 9000 < 16000 gives true, and
    // 8000 < 2000 gives false.
    const bool endsInTime = hangs < 2 * timeLimit;
    // Only ROOT\A sleeps. Every other id exits 0 at once.
    writeFixture({{QStringLiteral("update"), QJsonObject{
        {QStringLiteral("ROOT\\A"), QJsonObject{{"sleep", hangs}}},
        {QStringLiteral("*"), QJsonObject{{"exit", 0}}}}}});
    DriverInfo* a = addDriver(QStringLiteral("A"), QStringLiteral("oem5.inf"), QStringLiteral("ROOT\\A"));
    DriverInfo* b = addDriver(QStringLiteral("B"), QStringLiteral("oem6.inf"), QStringLiteral("ROOT\\B"));
    DriverInfo* c = addDriver(QStringLiteral("C"), QStringLiteral("oem7.inf"), QStringLiteral("ROOT\\C"));
    // Set before the worker starts its first devcon.
    DevconProcess::setTimeLimitMs(timeLimit);
    makeWorker();
    Recorder recorder(m_worker);
    m_worker->startRevert(a, false);
    m_worker->startRevert(b, false);
    m_worker->startRevert(c, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 3, kTimeout);
    QCOMPARE(recorder.reverts.at(0).driver, a);
    // a ran past its limit and reports the time-out.
    QCOMPARE(recorder.reverts.at(0).code, devconTimedOutCode);

    // a may have started after its limit ran out: its call comes once it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!devconLog().isEmpty(), kTimeout);
    const QStringList calls = devconLog();
    // The index of the line a's devcon writes once its sleep ends, or -1 while it still sleeps.
    const int slept = calls.indexOf(QStringLiteral("x64\tslept"));
    if (endsInTime) {
        // b and c ran one after the other, after a had ended.
        QCOMPARE(recorder.reverts.at(1).code, 0);
        QCOMPARE(recorder.reverts.at(2).code, 0);
        QCOMPARE(calls.size(), 4);
        QCOMPARE(slept, 1);
        QVERIFY(calls.at(2).endsWith(QStringLiteral("\tROOT\\B")));
        QVERIFY(calls.at(3).endsWith(QStringLiteral("\tROOT\\C")));
        return;
    }
    // Neither started beside a.
    QVERIFY(!recorder.reverts.at(1).ok);
    QCOMPARE(recorder.reverts.at(1).code, devconTimedOutCode);
    QCOMPARE(recorder.reverts.at(2).code, devconTimedOutCode);
    // Only a's call is logged, and "slept" is absent, since a is still sleeping.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(slept, -1);

    // Once a has ended, devcon runs again.
    QVERIFY(isRunning(m_worker->devconPath()));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(m_worker->devconPath()), kTimeout);
    // Once a's devcon has ended, a new restore runs devcon and succeeds.
    m_worker->startRevert(b, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 4, kTimeout);
    QCOMPARE(recorder.reverts.at(3).code, 0);
    QVERIFY(devconLog().last().endsWith(QStringLiteral("\tROOT\\B")));
}

void TestDriverThread::devconBuildFollowsArchitecture_data()
{
    QTest::addColumn<bool>("win64");
    QTest::addColumn<QString>("arch");
    QTest::newRow("64-bit") << true << "x64";
    QTest::newRow("32-bit") << false << "x86";
}

void TestDriverThread::devconBuildFollowsArchitecture()
{
    QFETCH(bool, win64);
    QFETCH(QString, arch);
    // The old prefix is removed before the new one is made.
    m_prefix.reset();
    m_prefix.reset(new WinePrefix(win64));
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("A"));

    // A devcon of another build, or a cut-off one, is replaced.
    const QString devcon = m_dir->path() + QStringLiteral("/program/devcon.exe");
    // A cut-off file at devcon's place before the worker starts.
    QVERIFY(writeFile(devcon, "partial"));
    // The start replaces it with the build of the prefix's architecture.
    makeWorker();
    QCOMPARE(m_worker->devconPath(), devcon);
    QVERIFY(QFileInfo(devcon).isAbsolute());
    // The resource is chosen by architecture: "x64" or "x86".
    QFile resource(QStringLiteral("://devcon_%1.exe").arg(arch));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(readAll(devcon), resource.readAll());

    Recorder recorder(m_worker);
    const int disables = Platform::wow64DisableCalls();
    m_worker->startBackup(d);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.allFinished.size(), 1, kTimeout);
    QVERIFY(recorder.backups.first().second);
    // devcon's first log field names the build that ran.
    QVERIFY(devconLog().value(0).startsWith(arch + QLatin1Char('\t')));
    // Redirection is turned off only on a 64-bit prefix.
    QCOMPARE(Platform::wow64DisableCalls(), disables + (win64 ? 1 : 0));
}

void TestDriverThread::folderNamesHoldOnlyWhatWindowsCan_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("folder");
    // Each row maps a description to the folder name a backup takes. Characters a Windows name
    // cannot hold become "_".
    QTest::newRow("quotes") << QStringLiteral("Vendor \"Fast\" NIC") << QStringLiteral("Vendor _Fast_ NIC");
    QTest::newRow("wildcards") << QStringLiteral("Port * ?") << QStringLiteral("Port _ _");
    QTest::newRow("angle brackets and bar") << QStringLiteral("<Hub> | 2") << QStringLiteral("_Hub_ _ 2");
    QTest::newRow("colon") << QStringLiteral("Root Port: 1") << QStringLiteral("Root Port_ 1");
    // A backslash is replaced. A slash, in the "slashes still removed" row, is dropped.
    QTest::newRow("backslash") << QStringLiteral("A\\B Controller") << QStringLiteral("A_B Controller");
    QTest::newRow("control characters") << QStringLiteral("Tab\tLine\nEnd") << QStringLiteral("Tab_Line_End");
    // The same rule as package names: DEL and the C1 controls too.
    QTest::newRow("DEL and C1 controls") << QStringLiteral("Port\x7f A\u0085B\u009f") << QStringLiteral("Port_ A_B_");
    // Each trailing dot becomes "_", while dots inside the name stay, as the last row shows.
    QTest::newRow("dots at the end") << QStringLiteral("Device v2..") << QStringLiteral("Device v2__");
    QTest::newRow("slashes still removed") << QStringLiteral("A/B \"X\"") << QStringLiteral("AB _X_");
    // Literal question marks are replaced like any "?". The other characters are kept.
    QTest::newRow("text a codec lost") << QStringLiteral("???? 网卡") << QStringLiteral("____ 网卡");
    QTest::newRow("dots inside stay") << QStringLiteral("Wi-Fi 6 v1.2 .net") << QStringLiteral("Wi-Fi 6 v1.2 .net");
}

// devcon, a Windows program, cannot name a folder whose name holds what a
// Windows name cannot: a backup there would never restore.
void TestDriverThread::folderNamesHoldOnlyWhatWindowsCan()
{
    QFETCH(QString, description);
    QFETCH(QString, folder);
    installDriver();
    DriverInfo* d = addDriver(description);
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    // The root holds only the one folder, under its Windows name.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{folder});
    QVERIFY(QFileInfo::exists(m_root + QLatin1Char('/') + folder + QStringLiteral("/oem5.inf")));
    QVERIFY(BackupWidget::isBackedUp(m_root, d));

    writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("exit"), 0}}}}}});
    m_worker->startRevert(d, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    // devcon gets the path with the rewritten folder name.
    QCOMPARE(devconLog().filter(QStringLiteral("update")),
             QStringList{"x64\tupdate\t" + m_root + '/' + folder + "/oem5.inf\tPCI\\VEN_1234"});
}

void TestDriverThread::backupUnderAnEarlierNameIsMovedWhereDevconReachesIt_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restored") << true;
    QTest::newRow("backed up again") << false;
}

// A backup made before names were made Windows names: still shown, and
// moved or replaced so that devcon reaches it.
void TestDriverThread::backupUnderAnEarlierNameIsMovedWhereDevconReachesIt()
{
    QFETCH(bool, restore);
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor \"Fast\" NIC"));
    // The folder a backup of this driver took before names were made Windows names. The quotes are
    // kept.
    const QString earlier = m_root + QStringLiteral("/Vendor \"Fast\" NIC");
    const QString now = m_root + QStringLiteral("/Vendor _Fast_ NIC");
    const QStringList files{"abc.sys", "oem5.inf"};
    // Contents marked "earlier", to tell this backup apart from a new one.
    for (const QString& name : files)
        QVERIFY(writeFile(earlier + QLatin1Char('/') + name, "earlier " + name.toUtf8()));
    // backupMarker builds a marker that lists these files for this driver. That makes the earlier
    // folder count as its backup.
    QVERIFY(writeFile(earlier + QLatin1Char('/') + QLatin1String(backupMarkerName), backupMarker(d, files)));
    // The earlier backup is found before any worker has touched it.
    QVERIFY(BackupWidget::isBackedUp(m_root, d));
    makeWorker();
    Recorder recorder(m_worker);

    if (restore) {
        writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("exit"), 0}}}}}});
        m_worker->startRevert(d, false);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
        // devcon is handed the path under the new name, not the earlier one.
        QCOMPARE(devconLog(), QStringList{"x64\tupdate\t" + now + "/oem5.inf\tPCI\\VEN_1234"});
        // The earlier folder was moved, not copied.
        QVERIFY(!QFileInfo::exists(earlier));
        QCOMPARE(readAll(now + QStringLiteral("/oem5.inf")), QByteArray("earlier oem5.inf"));
    } else {
        // A file of the user's beside the earlier backup stays with its folder.
        QVERIFY(writeFile(earlier + QStringLiteral("/mine.txt"), "mine"));
        QVERIFY(backUp(m_worker, recorder, d));
        QCOMPARE(recorder.backups.first(), qMakePair(d, true));
        QCOMPARE(readAll(now + QStringLiteral("/abc.sys")), QByteArray("sys-v1"));
        // The backup's files left the earlier folder, and the user's file stayed.
        QCOMPARE(fileNames(earlier), QStringList{"mine.txt"});
    }
    QCOMPARE(driverBackupFolder(m_root, d), now);
    QVERIFY(BackupWidget::isBackedUp(m_root, d));
    // The backup is now found at the new name and removes cleanly from there.
    QVERIFY(BackupWidget::removeBackup(m_root, d));
    QVERIFY(!QFileInfo::exists(now));
}

void TestDriverThread::rootDevconCannotNameIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    // Each of these characters in a folder of the root's path makes every backup under it fail.
    for (const char* c : {"\"", "*", "?", "<", ">", "|", "\\", "\t"})
        QTest::addRow("folder with %s", c) << QStringLiteral("my%1backups").arg(QLatin1String(c)) << false;
    QTest::newRow("folder ending in a dot") << QStringLiteral("backups.") << false;
    // Wine names these.
    QTest::newRow("colon") << QStringLiteral("D:backups") << true;
    QTest::newRow("dots inside") << QStringLiteral("my.backups") << true;
}

void TestDriverThread::rootDevconCannotNameIsRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    const QString parent = m_dir->path() + QStringLiteral("/root");
    // name is a folder above the root. The root itself is created by the backup.
    m_root = parent + QLatin1Char('/') + name + QStringLiteral("/DriversBackup");
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, ok));
    QCOMPARE(QFileInfo::exists(m_root + QStringLiteral("/Vendor NIC/oem5.inf")), ok);
    if (!ok)
        QVERIFY(!QFileInfo::exists(parent + QLatin1Char('/') + name));
}

// A backup killed mid-way leaves its staging folder; the next backup
// removes it, and only it: not the staging of a backup still running in
// another process, nor anything of the user's that looks alike.
void TestDriverThread::stagingLeftByAKilledBackupGoesAtTheNextBackup()
{
    installDriver();
    const QString probeProgram = m_dir->path() + QStringLiteral("/probe");
    // A devcon driven by the test. hold makes its next run block, release lets it end, and running
    // tells whether it was reached.
    TestSupport::DevconScript devcon(probeProgram, m_dir->path() + QStringLiteral("/probe-state"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The probe runs with its own program folder, the one the script's devcon was made for.
    environment.insert(QStringLiteral("ZV_PROGRAM_DIR"), probeProgram);
    // The killed probe cannot remove its temporary files: they go with m_dir.
    const QString probeTemp = m_dir->path() + QStringLiteral("/probe-tmp");
    QVERIFY(QDir().mkpath(probeTemp));
    environment.insert(QStringLiteral("TMPDIR"), probeTemp);
    // Lists hidden folders whose names start ".zvstaging-" directly in the root.
    auto staging = [&] {
        return QDir(m_root).entryList({QStringLiteral(".zvstaging-*")}, QDir::Dirs | QDir::Hidden);
    };
    // Each probe backs up one driver in another process and blocks inside devcon. Its staging
    // folder then exists and is still in use.
    auto startProbe = [&](QProcess& probe, const QString& description) {
        devcon.reset();
        devcon.hold();
        probe.setProcessEnvironment(environment);
        // The arguments: root, description, INF and device id.
        probe.start(QStringLiteral(BACKUP_PROBE_PATH),
                    {m_root, description, QStringLiteral("oem5.inf"), QStringLiteral("PCI\\VEN_1234")});
        QVERIFY(probe.waitForStarted(kTimeout));
        QTRY_VERIFY_WITH_TIMEOUT(devcon.running(), kTimeout);
    };

    QProcess killed;
    startProbe(killed, QStringLiteral("Killed"));
    // A failed check inside the lambda returns only from the lambda, so the test must stop here
    // itself.
    if (QTest::currentTestFailed())
        return;
    const QStringList left = staging();
    // The killed probe's staging folder is the only one so far.
    QCOMPARE(left.size(), 1);
    killed.kill();
    QVERIFY(killed.waitForFinished(kTimeout));
    // Lets the held devcon end, since its caller is gone.
    devcon.release();
    // A kill during the copy leaves driver files in it too.
    QVERIFY(writeFile(m_root + QLatin1Char('/') + left.first() + QStringLiteral("/abc.sys"), "copied"));

    QProcess running;
    startProbe(running, QStringLiteral("Running"));
    if (QTest::currentTestFailed())
        return;
    QStringList live = staging();
    // Without the killed probe's folder, only the running probe's staging folder remains.
    live.removeOne(left.first());
    QCOMPARE(live.size(), 1);

    // Look-alikes of the user's.
    const QString outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
    // A link and a plain file that carry a staging-like name.
    QVERIFY(QFile::link(outside, m_root + QStringLiteral("/.zvstaging-LiNk01")));
    QVERIFY(writeFile(m_root + QStringLiteral("/.zvstaging-FiLe01"), "a file"));
    // Names too short, too long, without the leading dot or with a dot, and a staging-like folder
    // below the root. None of them may be removed.
    for (const char* name : {".zvstaging-abc", ".zvstaging-abcdef7", "zvstaging-abcdef", ".zvstaging-abc.ef",
                             "Vendor NIC/.zvstaging-abcdef"})
        QVERIFY(writeFile(m_root + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/mine.txt"), "mine"));
    // QDir::System also lists links whatever they point to, so the link is part of the snapshot.
    const QStringList before = QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    DriverInfo* d = addDriver(QStringLiteral("Next"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    // Only the killed probe's leftover goes. The live staging folder and all look-alikes stay, and
    // "Next" is added.
    QStringList expected = before;
    expected.removeOne(left.first());
    expected.append(QStringLiteral("Next"));
    expected.sort();
    QStringList after = QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    after.sort();
    QCOMPARE(after, expected);
    QCOMPARE(readAll(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    QCOMPARE(readAll(m_root + QStringLiteral("/Vendor NIC/.zvstaging-abcdef/mine.txt")), QByteArray("mine"));

    // The other process's backup was left alone and completes.
    devcon.release();
    QVERIFY(running.waitForFinished(kTimeout));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QCOMPARE(running.exitCode(), 0);
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/Running/oem5.inf")));
    // The probe's own staging folder went once its backup was placed.
    QVERIFY(!QFileInfo::exists(m_root + QLatin1Char('/') + live.first()));
}

// The root the user chose may be a link to a folder elsewhere.
void TestDriverThread::stagingLeftoverGoesUnderARootThatIsALink()
{
    installDriver();
    const QString target = m_dir->path() + QStringLiteral("/disk/backups");
    // A leftover from a killed backup inside the link's target.
    QVERIFY(writeFile(target + QStringLiteral("/.zvstaging-Ab12Cd/abc.sys"), "copied"));
    QVERIFY(QDir().mkpath(QFileInfo(m_root).path()));
    // The root is a link to the target, and the backup works through it.
    QVERIFY(QFile::link(target, m_root));
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    // The leftover in the target is gone, and the backup stands beside nothing else.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Vendor NIC"});
}

void TestDriverThread::driverFilesAreCopiedWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    // 2 << 20 is 2 MiB, that is two whole pieces of 1 MiB, while the next row is one piece and one
    // byte.
    QTest::newRow("two whole pieces") << qint64(2 << 20);
    QTest::newRow("a piece and a byte") << qint64((1 << 20) + 1);
    // Past what one read of the whole file can hold (sparse: little disk).
    QTest::newRow("3 GiB") << (qint64(3) << 30);
}

// Whatever the size, the backup holds the driver file byte for byte, and
// its marker records that size.
void TestDriverThread::driverFilesAreCopiedWhole()
{
    QFETCH(qint64, size);
    installDriver();
    const QString source = m_prefix->driveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"));
    // The first byte, both sides of the first MiB boundary, the middle, both sides of 2^31 and the
    // last byte. Marks at or past the size are skipped, as is -1 for an empty file.
    QList<qint64> marks{0, (1 << 20) - 1, 1 << 20, size / 2, (qint64(1) << 31) - 1, qint64(1) << 31, size - 1};
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is resized to the full size. The marks then break up its zeros.
        QVERIFY(file.resize(size));
        for (qint64 at : marks) {
            if (at >= 0 && at < size)
                QVERIFY(file.seek(at) && file.putChar(char(at % 251 + 1)));
        }
    }
    DriverInfo* d = addDriver(QStringLiteral("Big"));
    makeWorker();
    Recorder recorder(m_worker);
    // Gigabytes written take minutes where the disk and the cores are busy.
    QVERIFY(backUp(m_worker, recorder, d, 240000));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));

    const QString copy = m_root + QStringLiteral("/Big/abc.sys");
    QVERIFY(QFileInfo(copy).isFile());
    // Same size first, then each mark byte.
    QCOMPARE(QFileInfo(copy).size(), size);
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    for (qint64 at : marks) {
        if (at < 0 || at >= size)
            continue;
        char c = 0;
        QVERIFY(file.seek(at) && file.getChar(&c));
        QCOMPARE(uchar(c), uchar(at % 251 + 1));
    }
    const QJsonObject marker = QJsonDocument::fromJson(readAll(m_root + QStringLiteral("/Big/.zvdriverbackup"))).object();
    // The marker's "sizes" object holds each file's size. The default -1 makes a missing entry
    // fail even when the size is 0.
    QCOMPARE(marker.value(QStringLiteral("sizes")).toObject().value(QStringLiteral("abc.sys")).toDouble(-1), double(size));
    QVERIFY(BackupWidget::isBackedUp(m_root, d));
}

// A file that holds more than its size says (as one that grows while it is
// read): what arrived is not the file, and the backup fails.
void TestDriverThread::fileHoldingMoreThanItsSizeFailsTheBackup()
{
    installDriver();
    const QString source = m_prefix->driveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"));
    QVERIFY(QFile::remove(source));
    // /proc/self/status reports a size of 0 but gives text when read, like a file that grows while
    // it is copied.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/status"), source));
    QCOMPARE(QFileInfo(source).size(), qint64(0));
    DriverInfo* d = addDriver(QStringLiteral("Growing"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    // Copying more bytes than the size says fails the backup.
    QCOMPARE(recorder.backups.first(), qMakePair(d, false));
    QVERIFY(!BackupWidget::isBackedUp(m_root, d));
    // The root is empty: no backup folder and no staging left.
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestDriverThread::restoreInstallsOnlyWhatTheBackupWrote_data()
{
    QTest::addColumn<QString>("change");
    // true rewrites the marker without sizes, as markers before sizes were recorded.
    QTest::addColumn<bool>("earlierMarker"); // one that records no sizes
    QTest::addColumn<bool>("installs");
    // Each row changes the backup's abc.sys after the backup, and says whether the restore still
    // installs.
    QTest::newRow("as written") << QString() << false << true;
    QTest::newRow("a file cut short") << QStringLiteral("cut") << false << false;
    QTest::newRow("a file grown") << QStringLiteral("grow") << false << false;
    QTest::newRow("a file missing") << QStringLiteral("remove") << false << false;
    QTest::newRow("a file made a link") << QStringLiteral("link") << false << false;
    QTest::newRow("earlier marker, as written") << QString() << true << true;
    // Even without recorded sizes, a file cut to nothing is refused.
    QTest::newRow("earlier marker, a file cut to nothing") << QStringLiteral("empty") << true << false;
}

// A backup file of another size than the backup wrote is never installed:
// the restore fails as for a missing backup file, and devcon never runs.
void TestDriverThread::restoreInstallsOnlyWhatTheBackupWrote()
{
    QFETCH(QString, change);
    QFETCH(bool, earlierMarker);
    QFETCH(bool, installs);
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    const QString folder = m_root + QStringLiteral("/Vendor NIC");
    const QString sys = folder + QStringLiteral("/abc.sys");
    if (earlierMarker) {
        QVERIFY(writeFile(folder + QLatin1Char('/') + QLatin1String(backupMarkerName),
                          backupMarker(d, fileNames(folder).filter(QRegularExpression(QStringLiteral("^[^.]"))))));
    }
    if (change == QLatin1String("cut"))
        QVERIFY(QFile(sys).resize(3));
    else if (change == QLatin1String("grow"))
        QVERIFY(writeFile(sys, "sys-v1-and-more"));
    else if (change == QLatin1String("remove"))
        QVERIFY(QFile::remove(sys));
    else if (change == QLatin1String("empty"))
        QVERIFY(QFile(sys).resize(0));
    else if (change == QLatin1String("link")) {
        // "sys-v2" has the same 6 bytes as "sys-v1", so the link row is refused for being a link,
        // not for its size.
        QVERIFY(writeFile(m_dir->path() + QStringLiteral("/other.sys"), "sys-v2"));
        QVERIFY(QFile::remove(sys) && QFile::link(m_dir->path() + QStringLiteral("/other.sys"), sys));
    }

    writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("exit"), 0}}}}}});
    m_worker->startRevert(d, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    QCOMPARE(recorder.reverts.first().ok, installs);
    // A refused backup gives code 2.
    QCOMPARE(recorder.reverts.first().code, installs ? 0 : 2);
    // A refused restore never calls devcon.
    QCOMPARE(devconLog().filter(QStringLiteral("\tupdate\t")).size(), installs ? 1 : 0);
}

void TestDriverThread::devconGoesOnlyIntoAFileOfItsOwn_data()
{
    // Each row puts something at devcon's path before the worker starts.
    QTest::addColumn<QString>("what"); // what stands under devcon's name
    QTest::addColumn<QString>("name"); // where devcon goes
    QTest::newRow("link to a user's file") << QStringLiteral("link") << QStringLiteral("devcon.exe");
    QTest::newRow("second name of a user's file") << QStringLiteral("hard link") << QStringLiteral("devcon.exe");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("devcon.exe");
    // devcon.exe is a folder here, so devcon takes the next free name.
    QTest::newRow("user's folder") << QStringLiteral("folder") << QStringLiteral("devcon (2).exe");
}

// The worker's start writes devcon: never through a link or a second name
// into a user's file, never waiting on a FIFO, never into a folder.
void TestDriverThread::devconGoesOnlyIntoAFileOfItsOwn()
{
    QFETCH(QString, what);
    QFETCH(QString, name);
    const QString program = m_dir->path() + QStringLiteral("/program");
    const QString devcon = program + QStringLiteral("/devcon.exe");
    // A file outside the program folder that links or a second name could reach.
    const QString users = m_dir->path() + QStringLiteral("/notes.txt");
    const QByteArray content("the user's own\n");
    QVERIFY(writeFile(users, content));
    if (what == QLatin1String("link"))
        QVERIFY(QFile::link(users, devcon));
    else if (what == QLatin1String("hard link"))
        QCOMPARE(QProcess::execute(QStringLiteral("ln"), {users, devcon}), 0);
    else if (what == QLatin1String("fifo"))
        QVERIFY(makeFifo(devcon));
    else
        QVERIFY(writeFile(devcon + QStringLiteral("/notes.txt"), content));

    {
        // Gives a start stuck on the FIFO its writer after 10 s.
        FifoWatchdog watchdog(devcon);
        // The worker writes devcon during its construction, the step the watchdog guards.
        makeWorker();
        // disarm reports whether the watchdog had to act, which would mean the start waited on the
        // FIFO.
        QVERIFY2(!watchdog.disarm(), "the worker's start waited on the FIFO");
    }
    // A link, a second name or a FIFO is replaced at devcon.exe. A folder is left alone and devcon
    // goes to "devcon (2).exe".
    QCOMPARE(m_worker->devconPath(), program + QLatin1Char('/') + name);
    QFile resource(QStringLiteral("://devcon_x64.exe"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(readAll(m_worker->devconPath()), resource.readAll());
    // The user's file kept its content in every row.
    QCOMPARE(readAll(users), content);
    if (what == QLatin1String("folder"))
        QCOMPARE(readAll(devcon + QStringLiteral("/notes.txt")), content);

    // The devcon written is the one that runs.
    installDriver();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, addDriver(QStringLiteral("A"))));
    QCOMPARE(recorder.backups.first().second, true);
    // One driverfiles call, made by the devcon the worker wrote.
    QCOMPARE(devconLog(), QStringList{"x64\tdriverfiles\tPCI\\VEN_1234"});
}

void TestDriverThread::backupUnderEveryEarlierNameIsFound_data()
{
    // A description with "/", DEL, a C1 control, characters Windows names
    // cannot hold and a "%1".
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("marked");
    const QString c1 = QString(QChar(0x85));
    // The description under today's rules. DEL, the quotes, the C1 control and the trailing dot
    // each become "_", and the slash goes, giving "Port_ _Fast__ %1 NIC_".
    QTest::newRow("now") << QStringLiteral("Port_ _Fast__ %1 NIC_") << true;
    // The same name numbered, after a folder of the user's held the plain name.
    QTest::newRow("now, numbered") << QStringLiteral("Port_ _Fast__ %1 NIC_ (2)") << true;
    // Before DEL and the C1 controls were replaced.
    QTest::newRow("C0 controls and \\:*?\"<>| replaced")
        << QStringLiteral("Port\x7f _Fast_") + c1 + QStringLiteral(" %1 NIC_") << true;
    // Numbered in two steps: the name's own "%1" took the number.
    QTest::newRow("C0 controls replaced, numbered in two steps")
        << QStringLiteral("Port\x7f _Fast_") + c1 + QStringLiteral(" 2 NIC_ (%2)") << true;
    // Before names were made Windows names.
    QTest::newRow("only \"/\" removed") << QStringLiteral("Port\x7f \"Fast\"") + c1 + QStringLiteral(" %1 NIC.") << true;
    QTest::newRow("only \"/\" removed, numbered in two steps")
        << QStringLiteral("Port\x7f \"Fast\"") + c1 + QStringLiteral(" 2 NIC. (%2)") << true;
    // Before markers.
    QTest::newRow("before markers") << QStringLiteral("Port\x7f \"Fast\"") + c1 + QStringLiteral(" %1 NIC.") << false;
    // The earlier name, "-" and the first 12 hex characters of the SHA-1 of the whole description
    // in UTF-8, slash included.
    QTest::newRow("before markers, clashing")
        << QStringLiteral("Port\x7f \"Fast\"") + c1 + QStringLiteral(" %1 NIC.-")
               + QString::fromLatin1(QCryptographicHash::hash(
                      (QStringLiteral("Port\x7f/ \"Fast\"") + c1 + QStringLiteral(" %1 NIC.")).toUtf8(),
                      QCryptographicHash::Sha1).toHex().left(12))
        << false;
}

// A backup made by any earlier version is found, shown as backed up and
// restored.
void TestDriverThread::backupUnderEveryEarlierNameIsFound()
{
    QFETCH(QString, folder);
    QFETCH(bool, marked);
    installDriver();
    // DEL, a slash, quotes, U+0085, a literal "%1" and a trailing dot, the same description every
    // row rewrites.
    DriverInfo* d = addDriver(QStringLiteral("Port\x7f/ \"Fast\"") + QChar(0x85) + QStringLiteral(" %1 NIC."));
    const QString path = m_root + QLatin1Char('/') + folder;
    const QStringList files{"abc.sys", "oem5.inf"};
    // Contents marked "earlier", so the restore can be traced to this folder.
    for (const QString& name : files)
        QVERIFY(writeFile(path + QLatin1Char('/') + name, "earlier " + name.toUtf8()));
    if (marked)
        QVERIFY(writeFile(path + QLatin1Char('/') + QLatin1String(backupMarkerName), backupMarker(d, files)));
    // A folder of the user's holds the plain name of a numbered one.
    if (folder.endsWith(QLatin1Char(')')))
        QVERIFY(writeFile(m_root + QLatin1Char('/') + folder.left(folder.lastIndexOf(QLatin1String(" ("))) + QStringLiteral("/mine.txt"), "mine"));

    QVERIFY(BackupWidget::isBackedUp(m_root, d));
    // findDriverBackup reports the folder the backup was found in.
    QCOMPARE(findDriverBackup(m_root, d).folder, path);
    writeFixture({{QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("exit"), 0}}}}}});
    makeWorker();
    Recorder recorder(m_worker);
    m_worker->startRevert(d, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    QCOMPARE(recorder.reverts.first().code, 0);
    const QStringList update = devconLog().filter(QStringLiteral("\tupdate\t"));
    QCOMPARE(update.size(), 1);
    // The update line's fields are architecture, command and INF path. The INF at that path still
    // holds the earlier content.
    QCOMPARE(readAll(update.first().section(QLatin1Char('\t'), 2, 2)), QByteArray("earlier oem5.inf"));
}

// A restore of the driver installs from a whole backup whose abc.sys holds sys.
void TestDriverThread::restoresWith(DriverInfo* d, const QByteArray& sys)
{
    // The backup must be found and whole before it is restored.
    QVERIFY(BackupWidget::isBackedUp(m_root, d));
    const DriverBackup backup = findDriverBackup(m_root, d);
    QVERIFY(isBackupWhole(backup));
    QCOMPARE(readAll(backup.folder + QStringLiteral("/abc.sys")), sys);
    // The current fixture is kept and an update answer added, so driverfiles answers of this slot
    // stay.
    QJsonObject fixture = QJsonDocument::fromJson(readAll(m_dir->path() + QStringLiteral("/devcon.json"))).object();
    fixture.insert(QStringLiteral("update"), QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("exit"), 0}}}});
    writeFixture(fixture);
    // Reuses the slot's worker if it has one.
    if (!m_worker)
        makeWorker();
    // A new recorder, so reverts.size() counts from 0 for this restore.
    Recorder recorder(m_worker);
    m_worker->startRevert(d, false);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.reverts.size(), 1, kTimeout);
    QCOMPARE(recorder.reverts.first().code, 0);
    // Exactly one update call in the whole log, so none ran before.
    QCOMPARE(devconLog().filter(QStringLiteral("\tupdate\t")).size(), 1);
}

void TestDriverThread::rebackupWhoseMarkerCannotBeWrittenKeepsTheEarlier_data()
{
    // With true, a file of the user's stands in the earlier backup's folder.
    QTest::addColumn<bool>("usersFile"); // a file of the user's beside the backup
    QTest::newRow("folder of the backup's own") << false;
    QTest::newRow("user's file beside it") << true;
}

// The marker of a new backup cannot be written (a full disk): the earlier
// backup is as it was and restores.
void TestDriverThread::rebackupWhoseMarkerCannotBeWrittenKeepsTheEarlier()
{
    QFETCH(bool, usersFile);
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    const QString folder = m_root + QStringLiteral("/Vendor NIC");
    if (usersFile)
        QVERIFY(writeFile(folder + QStringLiteral("/mine.txt"), "mine"));
    const QStringList before = fileNames(folder);
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v2"));

    // The hook answers true for every step but writing the marker, which then fails.
    setStoreBackupHookForTest([](StoreStep step) { return step != StoreStep::WriteMarker; });
    const bool done = backUp(m_worker, recorder, d);
    // Cleared before any check, since a failing check returns from the test and would leave the
    // hook set for later tests.
    setStoreBackupHookForTest(nullptr);
    QVERIFY(done);
    // The second backup failed.
    QCOMPARE(recorder.backups.at(1), qMakePair(d, false));
    // The earlier folder lists the same files.
    QCOMPARE(fileNames(folder), before);
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Vendor NIC"});
    // The earlier backup restores with its "sys-v1".
    restoresWith(d, "sys-v1");
}

void TestDriverThread::killedRebackupLeavesABackupWhole_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("usersFile");
    QTest::addColumn<QByteArray>("restored");
    for (bool usersFile : {false, true}) {
        const char* beside = usersFile ? ", user's file beside it" : "";
        // The step names are passed to the probe, which stops there.
        QTest::addRow("before the marker%s", beside) << QStringLiteral("marker") << usersFile << QByteArray("sys-v1");
        QTest::addRow("before the swap%s", beside) << QStringLiteral("place") << usersFile << QByteArray("sys-v1");
        // The new backup is in place; the earlier one has not gone yet.
        QTest::addRow("after the swap%s", beside) << QStringLiteral("placed") << usersFile
                                                  << (usersFile ? QByteArray("sys-v1") : QByteArray("sys-v2"));
    }
}

// A backup killed while it puts itself in place of the earlier one: a whole
// backup is found and restores; the next backup cleans up after it and
// leaves one backup, of the user's files nothing lost.
void TestDriverThread::killedRebackupLeavesABackupWhole()
{
    QFETCH(QString, step);
    QFETCH(bool, usersFile);
    QFETCH(QByteArray, restored);
    installDriver();
    DriverInfo* d = addDriver(QStringLiteral("Vendor NIC"));
    makeWorker();
    {
        Recorder recorder(m_worker);
        QVERIFY(backUp(m_worker, recorder, d));
        QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    }
    const QString folder = m_root + QStringLiteral("/Vendor NIC");
    if (usersFile)
        QVERIFY(writeFile(folder + QStringLiteral("/mine.txt"), "mine"));
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v2"));

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The probe announces "at <step>" on standard output when it reaches the named step, and waits
    // there to be killed.
    environment.insert(QStringLiteral("ZV_PROBE_STOP_AT"), step);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(BACKUP_PROBE_PATH),
                {m_root, QStringLiteral("Vendor NIC"), QStringLiteral("oem5.inf"), QStringLiteral("PCI\\VEN_1234")});
    QVERIFY(probe.waitForStarted(kTimeout));
    QByteArray said;
    // Output is gathered until the announcement appears or the probe exits.
    QTRY_VERIFY2_WITH_TIMEOUT((said += probe.readAllStandardOutput()).contains("at " + step.toUtf8())
                                  || probe.state() == QProcess::NotRunning,
                              said.constData(), kTimeout);
    // A probe that ended without reaching the step fails the test and shows both of its outputs.
    QVERIFY2(said.contains("at " + step.toUtf8()), (said + probe.readAllStandardError()).constData());
    probe.kill();
    QVERIFY(probe.waitForFinished(kTimeout));

    restoresWith(d, restored);
    // restoresWith's checks return only from the helper.
    if (QTest::currentTestFailed())
        return;
    if (usersFile)
        QCOMPARE(readAll(folder + QStringLiteral("/mine.txt")), QByteArray("mine"));

    // "sys-v3" tells the next backup from both earlier ones.
    QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\system32\\drivers\\abc.sys"), "sys-v3"));
    Recorder recorder(m_worker);
    QVERIFY(backUp(m_worker, recorder, d));
    QCOMPARE(recorder.backups.first(), qMakePair(d, true));
    QCOMPARE(readAll(driverBackupFolder(m_root, d) + QStringLiteral("/abc.sys")), QByteArray("sys-v3"));
    QStringList backups;
    for (const QString& name : QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // The next backup removed every leftover staging folder.
        QVERIFY2(!name.startsWith(QLatin1String(".zvstaging-")), qPrintable(name));
        if (QFileInfo::exists(m_root + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(backupMarkerName)))
            backups << name;
    }
    // Exactly one folder with a marker remains.
    QCOMPARE(backups.size(), 1);
    if (usersFile)
        QCOMPARE(readAll(folder + QStringLiteral("/mine.txt")), QByteArray("mine"));
}

void TestDriverThread::installTheUserCannotWriteBacksUpAndRestores_data()
{
    QTest::addColumn<QString>("devcon"); // what stands beside the tool
    // Each row sets what stands at devcon's name beside the tool before the probe runs.
    QTest::newRow("no devcon") << QString();
    QTest::newRow("ours, but another user's") << QStringLiteral("other user");
    QTest::newRow("ours, under a second name") << QStringLiteral("second name");
    QTest::newRow("ours, not executable") << QStringLiteral("not executable");
}

// The tool's folder is read-only (for root too: a read-only mount in the
// probe's own namespace) and holds no devcon of the user's own: devcon goes
// to the private runtime folder, and backup and restore work.
void TestDriverThread::installTheUserCannotWriteBacksUpAndRestores()
{
    QFETCH(QString, devcon);
    installDriver();
    const QString program = m_dir->path() + QStringLiteral("/program");
    const QString beside = program + QStringLiteral("/devcon.exe");
    QFile resource(QStringLiteral("://devcon_x64.exe"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray build = resource.readAll();
    if (!devcon.isEmpty())
        QVERIFY(writeFile(beside, build));
    if (devcon == QLatin1String("other user"))
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534:65534"), beside}), 0);
    else if (devcon == QLatin1String("second name"))
        QCOMPARE(QProcess::execute(QStringLiteral("ln"), {beside, m_dir->path() + QStringLiteral("/other-name.exe")}), 0);
    else if (devcon == QLatin1String("not executable"))
        QVERIFY(QFile::setPermissions(beside, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString runtime = m_dir->path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    // The runtime folder is open only to its owner.
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The probe mounts the program folder read-only in its own namespace.
    environment.insert(QStringLiteral("ZV_PROBE_READONLY"), program);
    // The probe restores after its backup and reports the code.
    environment.insert(QStringLiteral("ZV_PROBE_RESTORE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(DEVCON_PROBE_PATH),
                {m_root, QStringLiteral("Vendor NIC"), QStringLiteral("oem5.inf"), QStringLiteral("PCI\\VEN_1234")});
    // Twice kTimeout, for a backup and a restore together.
    QVERIFY(probe.waitForFinished(kTimeout * 2));
    const QByteArray said = probe.readAllStandardOutput();
    // Exit code 3 means the probe could not set up its test environment. The test skips with the
    // probe's message.
    if (probe.exitCode() == 3)
        QSKIP(probe.readAllStandardError().constData());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == 0, (said + probe.readAllStandardError()).constData());
    // devcon was written under the runtime folder with the build's name, and the restore exited 0.
    QCOMPARE(said, "devcon " + QFile::encodeName(runtime) + "/devcon_x64.exe\nrestore 0\n");
    QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/Vendor NIC/oem5.inf")));
    QCOMPARE(devconLog().filter(QStringLiteral("\tupdate\t")).size(), 1);
    // What stood beside the tool is as it was.
    QCOMPARE(readAll(beside), devcon.isEmpty() ? QByteArray() : build);
    // Nothing was added to the program folder.
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             devcon.isEmpty() ? QStringList() : QStringList{"devcon.exe"});
}

// Provides a core event loop without a GUI, which the QTRY macros and qWaitFor need in order to
// deliver the worker's queued signals.
QTEST_GUILESS_MAIN(TestDriverThread)
#include "tst_driverthread.moc"
