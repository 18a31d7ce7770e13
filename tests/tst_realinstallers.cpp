// The software manager with installers made by real installer builders, in
// a prefix made by wineboot, while Windows programs stay open all along: the
// program the NSIS installers start when they finish, as their finish page
// does. The store installs a Windows Installer package (wixl) and the
// uninstall page removes it, with TMPDIR unset and then set to a folder of
// the test's own (which moves Wine's server); the update
// page updates an older NSIS install, the uninstall row runs the NSIS
// uninstaller (which starts a copy of itself from the temporary folder and
// ends) and one registered to run in place ("_?=<folder>"), and the window
// closes while the queue and an uninstall wait. Every
// row must end when what it started ends, never when the open programs do.
//
// The steps run in order and build on each other.

#include "support/files.h"
#include "support/platformserverprocess.h"
#include "support/installedpages.h"
#include "support/storepage.h"

#include "httpget.h"
#include "softactionthread.h"
#include "softlistview.h"
#include "softuninstalltab.h"
#include "softupdatetab.h"
#include "uninstallsoftitem.h"
#include "updateitem.h"

#include "platform/wineserver.h"
#include "support/wineserverwait.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/net/socketclient.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Wine on a loaded machine: a run takes seconds to tens of seconds. The
// open programs stay ten minutes: a row that waited for them would miss
// every bound below (each test function also has QtTest's 300 s).
const int wineTimeout = 180000;
// What a row may take past the end of what it started: Wine's start of our
// helper and the registry copy, on a loaded machine.
const int settleBound = 60000;

const QString uninstallPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const QString notesCode = QStringLiteral("{5E0C2B1A-ZV31-4000-8000-00000000A001}");
const QString sheetCode = QStringLiteral("{6A1D4C2E-3B5F-4A71-9C0D-2E8F7A6B5C31}");
const QString memoCode = QStringLiteral("{5E0C2B1A-ZV31-4000-8000-00000000A002}");
const int notesId = 301;
const int sheetId = 302;

// A local path as Windows programs under Wine name it.
QString onDriveZ(const QString& path)
{
    return QStringLiteral("Z:") + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

class TestRealInstallers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeInstallsTheWindowsInstallerPackage();
    void uninstallPageRemovesThePackage_data();
    void uninstallPageRemovesThePackage();
    void updatePageUpdatesTheNsisInstall();
    void uninstallRowWaitsForTheUninstallersCopy();
    void uninstallRowRunsTheNsisUninstallerInPlace();
    void closingTheWindowEndsEveryWait();

private:
    bool wine(const QStringList& arguments);
    QString displayName(const QString& productCode) const;
    int openPrograms() const;
    void openWindow();
    void reopenProgramUnderOwnTmpdir();
    void watchQueue();
    QJsonObject entry(int id, const QString& name, const QString& version, const QString& code, const QString& file) const;

    QString m_wine;
    QString m_previousDir;
    QString m_prefix;
    QString m_content;
    QString m_appDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PlatformServerProcess> m_server;
    std::unique_ptr<StorePage> m_window;
    std::unique_ptr<QProcess> m_openProgram;
    QElapsedTimer m_clock;
    QHash<int, qint64> m_taskStarted;
    QHash<int, qint64> m_taskFinished;
};

bool TestRealInstallers::wine(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_wine, arguments);
    if (!process.waitForFinished(wineTimeout))
        return false;
    process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString TestRealInstallers::displayName(const QString& productCode) const
{
    return ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, uninstallPath + productCode, QStringLiteral("DisplayName"),
                                              true);
}

// The installed program notes each running copy in the folder ZV_APP_DIR names.
int TestRealInstallers::openPrograms() const
{
    return QDir(m_appDir).entryList({QStringLiteral("running-*")}, QDir::Files).size();
}

void TestRealInstallers::watchQueue()
{
    connect(actionThread, &SoftActionThread::on_task_start, this, [this](int id) { m_taskStarted[id] = m_clock.elapsed(); });
    connect(actionThread, &SoftActionThread::on_task_finlish, this, [this](int id) { m_taskFinished[id] = m_clock.elapsed(); });
}

void TestRealInstallers::openWindow()
{
    m_window.reset(new StorePage);
    m_window->tabs->resize(770, 620);
    m_window->tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window->tabs));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->statusText(),
                              QStringLiteral("当前软件库已经是最新版本(%1)")
                                  .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
                              60000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->settled(), 10000);
    watchQueue();
}

QJsonObject TestRealInstallers::entry(int id, const QString& name, const QString& version, const QString& code,
                                      const QString& file) const
{
    return QJsonObject{{"id", id},
                       {"categoryId", 1},
                       {"name", name},
                       {"version", version},
                       {"size", QFileInfo(m_content + QStringLiteral("/packages/") + file).size()},
                       {"estimatedSize", 100},
                       {"productCode", code},
                       {"publisher", "Zv Test Makers"},
                       {"fileUrl", QStringLiteral("${content}/packages/") + file},
                       {"description", name},
                       {"website", "https://example.org/soft"},
                       {"feature", QStringLiteral("${content}/images/softicon/%1.png").arg(id)},
                       {"updateDate", "2026-01-01"}};
}

void TestRealInstallers::initTestCase()
{
    const QString built = QStringLiteral(ZV_REAL_INSTALLERS_DIR);
    if (built.isEmpty())
        QSKIP("makensis, wixl or MinGW-w64 is missing (scripts/setup installs them)");
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (m_wine.isEmpty())
        QSKIP("Wine is not installed (scripts/setup installs it)");
    m_clock.start();

    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_prefix = m_dir->filePath(QStringLiteral("prefix"));
    // Wine's server starts where TMPDIR unset places it; a later step moves it.
    qunsetenv("TMPDIR");
    m_appDir = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(m_appDir));
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
    qputenv("WINEDEBUG", "-all");
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    qunsetenv("ZV_APP_DIR"); // the older install's program ends at once
    // The helper and the registry copies go into a private folder of this test's own.
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    HttpGet::setProgramDirForTest(m_dir->path());
    ZVCore::Configure::setWindowsRunner(m_wine);
    SoftStoreTab::setReplyTimeout(60000);

    // The catalogue: the newer NSIS install and the package.
    m_content = m_dir->filePath(QStringLiteral("content"));
    QVERIFY(QDir().mkpath(m_content + QStringLiteral("/packages")));
    for (const char* file : {"zvnotes-setup-2.0.0.exe", "zvsheet-1.2.0.msi"})
        QVERIFY(QFile::copy(built + QLatin1Char('/') + QLatin1String(file), m_content + QStringLiteral("/packages/") + QLatin1String(file)));
    QFile sample(PlatformServerProcess::samplePath(QStringLiteral("catalogue.json")));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QJsonObject catalogue = QJsonDocument::fromJson(sample.readAll()).object();
    catalogue.insert(QStringLiteral("softwares"),
                     QJsonArray{entry(notesId, QStringLiteral("ZvNotes"), QStringLiteral("2.0.0"), notesCode,
                                      QStringLiteral("zvnotes-setup-2.0.0.exe")),
                                entry(sheetId, QStringLiteral("ZvSheet"), QStringLiteral("1.2.0"), sheetCode,
                                      QStringLiteral("zvsheet-1.2.0.msi"))});
    const QString catalogueFile = m_dir->filePath(QStringLiteral("catalogue.json"));
    QFile out(catalogueFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(catalogue).toJson());
    out.close();

    QVERIFY2(wine({QStringLiteral("wineboot"), QStringLiteral("-i")}), "wineboot failed");
    // The older NSIS install, as a user made it before, for the update page.
    QVERIFY(wine({built + QStringLiteral("/zvnotes-setup-1.0.0.exe"), QStringLiteral("/S")}));
    TestSupport::waitForWineServer(m_wine);
    QCOMPARE(displayName(notesCode), QStringLiteral("ZvNotes"));

    // From now on the installed program stays open, and so does each copy
    // the installers start when they finish.
    qputenv("ZV_APP_DIR", QFile::encodeName(onDriveZ(m_appDir)));
    m_openProgram.reset(new QProcess);
    m_openProgram->start(m_wine, {QStringLiteral("C:\\Program Files\\ZvNotes\\zvnotes.exe")});
    QTRY_COMPARE_WITH_TIMEOUT(openPrograms(), 1, wineTimeout);

    m_server.reset(new PlatformServerProcess);
    QVERIFY(m_server->start({QStringLiteral("--catalogue"), catalogueFile, QStringLiteral("--content"), m_content}));
    useCatalogueServer(m_server->cataloguePort);
    ZVCore::Configure::setContentSiteUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->contentPort));
    openWindow();
}

void TestRealInstallers::cleanupTestCase()
{
    m_window.reset();
    if (socketClient)
        socketClient->abort();
    m_server.reset();
    // The open programs end when asked; then the prefix's server ends.
    if (!m_appDir.isEmpty()) {
        QFile stop(m_appDir + QStringLiteral("/stop"));
        stop.open(QIODevice::WriteOnly);
    }
    if (m_openProgram)
        m_openProgram->waitForFinished(30000);
    if (!m_wine.isEmpty() && m_dir) {
        TestSupport::waitForWineServer(m_wine);
        // The first server ran with TMPDIR unset, the later ones with it set.
        Platform::WineServerPlaces unset = Platform::WineServerPlaces::current();
        unset.tmpdirSet = false;
        unset.tmpdir.clear();
        TestSupport::endWineServer(m_wine, m_prefix, {Platform::WineServerPlaces::current(), unset});
    }
    HttpGet::setProgramDirForTest(QString());
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestRealInstallers::storeInstallsTheWindowsInstallerPackage()
{
    QVERIFY(m_window);
    QVERIFY(displayName(sheetCode).isEmpty());
    m_window->page->on_searchSoft(QStringLiteral("ZvSheet"));
    SoftItem* row = m_window->rowOf(sheetId);
    QVERIFY(row);
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);

    // msiexec installs it; the task ends when msiexec ends, with the
    // package's key readable at once, though the programs stay open.
    QTRY_VERIFY_WITH_TIMEOUT(m_taskStarted.contains(sheetId), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(m_taskFinished.contains(sheetId), wineTimeout);
    const qint64 took = m_taskFinished.value(sheetId) - m_taskStarted.value(sheetId);
    qInfo("store install of the package: the task took %lld ms, %d programs open", took, openPrograms());
    QVERIFY2(took < wineTimeout, qPrintable(QString::number(took)));
    QCOMPARE(displayName(sheetCode), QStringLiteral("ZvSheet"));
    QTRY_COMPARE_WITH_TIMEOUT(rowState(row), int(SoftItem::Install), 10000);
    QVERIFY(QFileInfo::exists(m_prefix + QStringLiteral("/drive_c/Program Files/ZvSheet/zvsheet.exe")));
    QCOMPARE(openPrograms(), 1);

    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* listed = uninstallRowOf(m_window->tabs, QStringLiteral("ZvSheet"));
    QVERIFY(listed);
    QCOMPARE(listed->software()->version(), QStringLiteral("1.2.0"));
}

// Wine keeps its server under $TMPDIR, unless the login has a runtime
// folder: the open program ends, and so does its server; then the program
// opens again with TMPDIR set to a folder of the test's own, where Wine's
// next server goes. The rest of the run keeps it.
void TestRealInstallers::reopenProgramUnderOwnTmpdir()
{
    const QString stop = m_appDir + QStringLiteral("/stop");
    QFile stopFile(stop);
    QVERIFY(stopFile.open(QIODevice::WriteOnly));
    stopFile.close();
    QVERIFY(m_openProgram->waitForFinished(wineTimeout));
    QTRY_COMPARE_WITH_TIMEOUT(openPrograms(), 0, 30000);
    QVERIFY(TestSupport::waitForWineServer(m_wine, wineTimeout));
    QVERIFY(QFile::remove(stop));
    const QString folder = m_dir->filePath(QStringLiteral("tmpdir"));
    QVERIFY(QDir().mkpath(folder));
    qputenv("TMPDIR", QFile::encodeName(folder));
    m_openProgram.reset(new QProcess);
    m_openProgram->start(m_wine, {QStringLiteral("C:\\Program Files\\ZvNotes\\zvnotes.exe")});
    QTRY_COMPARE_WITH_TIMEOUT(openPrograms(), 1, wineTimeout);
    // Found where this TMPDIR places it: in it, or in the login's runtime
    // folder where there is one.
    QVERIFY2(Platform::wineServerRunning(), qPrintable(Platform::wineServerSockets().join(QLatin1Char(' '))));
}

void TestRealInstallers::uninstallPageRemovesThePackage_data()
{
    QTest::addColumn<bool>("ownTmpdir");
    QTest::newRow("TMPDIR unset") << false;
    QTest::newRow("TMPDIR set") << true;
}

void TestRealInstallers::uninstallPageRemovesThePackage()
{
    QFETCH(bool, ownTmpdir);
    QVERIFY(m_window);
    if (ownTmpdir && qgetenv("TMPDIR") != QFile::encodeName(m_dir->filePath(QStringLiteral("tmpdir")))) {
        reopenProgramUnderOwnTmpdir();
        if (QTest::currentTestFailed())
            return;
    }
    // The store installed it before the first row; the next is installed
    // again by msiexec, under the server the row's TMPDIR places.
    if (displayName(sheetCode).isEmpty())
        QVERIFY(wine({QStringLiteral("msiexec"), QStringLiteral("/i"),
                      onDriveZ(m_content + QStringLiteral("/packages/zvsheet-1.2.0.msi")),
                      QStringLiteral("/qn")}));
    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* row = uninstallRowOf(m_window->tabs, QStringLiteral("ZvSheet"));
    QVERIFY(row);

    // The entry says "MsiExec.exe /X{code}", run as it stands; the row ends
    // when msiexec has removed the package, though the program stays open.
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(row->state() != UnInstallSoftItem::Uninstalling, wineTimeout);
    const qint64 took = timer.elapsed();
    QCOMPARE(row->state(), int(UnInstallSoftItem::Uninstalled));
    QLabel* over = row->findChild<QLabel*>(QStringLiteral("uninstallOverLabel"));
    QVERIFY(!over->isHidden());
    QCOMPARE(over->text(), QStringLiteral("软件卸载完成！"));
    qInfo("package uninstall from the uninstall page, %s: \"软件卸载完成！\" %lld ms after the click, %d programs open",
          ownTmpdir ? "TMPDIR set" : "TMPDIR unset", took, openPrograms());
    QVERIFY(displayName(sheetCode).isEmpty());
    QVERIFY(!QFileInfo::exists(m_prefix + QStringLiteral("/drive_c/Program Files/ZvSheet/zvsheet.exe")));
    QCOMPARE(openPrograms(), 1);
    QVERIFY(refreshUninstallPage(m_window->tabs));
    QVERIFY(!uninstallRowOf(m_window->tabs, QStringLiteral("ZvSheet")));
}

void TestRealInstallers::updatePageUpdatesTheNsisInstall()
{
    QVERIFY(m_window);
    SoftUpdateTab* page = m_window->tabs->updateTab;
    QSignalSpy loading(page, &SoftUpdateTab::loadingData);
    m_window->tabs->showPage(TabWidget::UpdatePage);
    QTRY_VERIFY_WITH_TIMEOUT(!loading.isEmpty() && !loading.last().at(0).toBool(), 60000);
    QList<UpdateItem*> rows = updateRows(m_window->tabs);
    QCOMPARE(rows.size(), 1);
    UpdateItem* row = rows.first();
    QCOMPARE(row->software()->id, notesId);
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("currentVersionLabel"))->text(), QStringLiteral("当前: 1.0.0"));

    // The newer installer runs over the older one and starts the program
    // when it finishes; the row goes once the update is installed.
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_taskStarted.contains(notesId), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(updateRows(m_window->tabs).isEmpty(), wineTimeout);
    const qint64 took = m_clock.elapsed() - m_taskStarted.value(notesId);
    qInfo("update by the NSIS installer: the row went %lld ms after its start, %d programs open", took, openPrograms());
    QVERIFY(m_taskFinished.contains(notesId));
    QCOMPARE(openPrograms(), 2); // the finish started another copy
    QVERIFY(!page->findChild<QLabel*>(QStringLiteral("UpdateNoItemLabel"))->isHidden());
    QCOMPARE(ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, uninstallPath + notesCode, QStringLiteral("DisplayVersion"), true),
             QStringLiteral("2.0.0"));
}

void TestRealInstallers::uninstallRowWaitsForTheUninstallersCopy()
{
    QVERIFY(m_window);
    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* row = uninstallRowOf(m_window->tabs, QStringLiteral("ZvNotes"));
    QVERIFY(row);
    // The copy the uninstaller starts takes 3 s: the row waits for it.
    qputenv("ZV_UNINSTALL_DELAY", "3000");
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(row->state() != UnInstallSoftItem::Uninstalling, wineTimeout);
    qunsetenv("ZV_UNINSTALL_DELAY");
    qInfo("NSIS uninstall: the row ended %lld ms after the click, %d programs open", timer.elapsed(), openPrograms());
    QCOMPARE(row->state(), int(UnInstallSoftItem::Uninstalled));
    QLabel* over = row->findChild<QLabel*>(QStringLiteral("uninstallOverLabel"));
    QVERIFY(!over->isHidden());
    QCOMPARE(over->text(), QStringLiteral("软件卸载完成！"));
    QVERIFY(timer.elapsed() >= 3000);
    QVERIFY(displayName(notesCode).isEmpty());
    QCOMPARE(openPrograms(), 2);
}

// An NSIS program whose key says '"...\uninstall.exe" _?=C:\Program Files\ZvMemo':
// its uninstaller runs where it is and takes the rest of its command line,
// backslashes and blank included, as the folder to remove.
void TestRealInstallers::uninstallRowRunsTheNsisUninstallerInPlace()
{
    QVERIFY(m_window);
    // Installed outside the manager; its program ends at once.
    const QByteArray appDir = qgetenv("ZV_APP_DIR");
    qunsetenv("ZV_APP_DIR");
    const bool installed = wine({QStringLiteral(ZV_REAL_INSTALLERS_DIR) + QStringLiteral("/zvmemo-setup-1.0.0.exe"), QStringLiteral("/S")});
    qputenv("ZV_APP_DIR", appDir);
    QVERIFY(installed);
    const QString program = m_prefix + QStringLiteral("/drive_c/Program Files/ZvMemo/zvnotes.exe");
    QVERIFY(QFileInfo::exists(program));
    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* row = uninstallRowOf(m_window->tabs, QStringLiteral("ZvMemo"));
    QVERIFY(row);
    QCOMPARE(row->uninstallString, QStringLiteral("\"C:\\Program Files\\ZvMemo\\uninstall.exe\" _?=C:\\Program Files\\ZvMemo"));

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(row->state() != UnInstallSoftItem::Uninstalling, wineTimeout);
    qInfo("NSIS uninstall in place: the row ended %lld ms after the click, %d programs open", timer.elapsed(), openPrograms());
    QCOMPARE(row->state(), int(UnInstallSoftItem::Uninstalled));
    QLabel* over = row->findChild<QLabel*>(QStringLiteral("uninstallOverLabel"));
    QVERIFY(!over->isHidden());
    QCOMPARE(over->text(), QStringLiteral("软件卸载完成！"));
    QVERIFY(ZVCore::CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, uninstallPath + memoCode, QStringLiteral("DisplayName"), true).isEmpty());
    // It removed the program from the folder it was given.
    QVERIFY(!QFileInfo::exists(program));
    QVERIFY(openPrograms() >= 1);
}

void TestRealInstallers::closingTheWindowEndsEveryWait()
{
    QVERIFY(m_window);
    // The queue: the store installs ZvNotes again; the window closes right
    // after the installer started its program.
    m_window->page->on_searchSoft(QStringLiteral("ZvNotes"));
    SoftItem* row = m_window->rowOf(notesId);
    QVERIFY(row);
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(openPrograms(), 3, wineTimeout);
    QTest::qWait(500);
    QElapsedTimer timer;
    timer.start();
    m_window.reset();
    qInfo("closing while the queue finishes an install: %lld ms", timer.elapsed());
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    // The uninstall: the uninstaller's copy takes half a minute; the window
    // closes while the row waits for it.
    openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!displayName(notesCode).isEmpty(), settleBound);
    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* uninstallRow = uninstallRowOf(m_window->tabs, QStringLiteral("ZvNotes"));
    QVERIFY(uninstallRow);
    qputenv("ZV_UNINSTALL_DELAY", "30000");
    QTest::mouseClick(uninstallRow->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTest::qWait(6000);
    qunsetenv("ZV_UNINSTALL_DELAY");
    QCOMPARE(uninstallRow->state(), int(UnInstallSoftItem::Uninstalling));
    timer.restart();
    m_window.reset();
    qInfo("closing while an uninstall waits: %lld ms", timer.elapsed());
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_MAIN(TestRealInstallers)
#include "tst_realinstallers.moc"
