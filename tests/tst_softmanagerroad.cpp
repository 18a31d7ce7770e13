// The software manager's whole road with real Windows installers: the
// stand-in platform server serves the sample catalogue and its installers
// built with MinGW-w64, Wine runs them in a fresh prefix. Store install
// (HTTP download, installer queue, Wine) -> the uninstall page lists the
// program -> the update page offers the catalogue's newer version of an
// older program -> the uninstall row runs the uninstaller through Wine.
//
// The steps run in order and build on each other.

#include "support/files.h"
#include "support/platformserverprocess.h"
#include "support/installedpages.h"
#include "support/storepage.h"

#include "downloadmanagertab.h"
#include "httpget.h"
#include "softactionthread.h"
#include "softlistview.h"
#include "softuninstalltab.h"
#include "softupdatetab.h"
#include "uninstallsoftitem.h"
#include "updateitem.h"

#include "support/wineserverwait.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/net/socketclient.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Wine's first start in a fresh prefix, an installer or an uninstaller on a
// loaded machine: minutes rather than seconds.
const int wineTimeout = 300000;

const QString uninstallPath = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

// The store installs this entry, and the last step uninstalls it.
struct Entry
{
    int id;
    QString name;
    QString version;
    QString productCode;
    QString publisher;
    qint64 size;
    QString file;
};

const Entry slidecraft{134,
                       QStringLiteral("Slidecraft"),
                       QStringLiteral("2.4.38"),
                       QStringLiteral("{D109B2A6-ZV04-4000-8000-000000000086}"),
                       QStringLiteral("Orchid Apps"),
                       3624242,
                       QStringLiteral("docpad-setup-134.exe")};

// The older program the fixture installs first, and its catalogue entry.
const Entry boxPlayer{117,
                      QStringLiteral("BoxPlayer"),
                      QStringLiteral("6.7.19"),
                      QStringLiteral("{4F5A9DE5-ZV03-4000-8000-000000000075}"),
                      QStringLiteral("青松软件"),
                      2514959,
                      QStringLiteral("boxplayer-setup.exe")};

} // namespace

class TestSoftManagerRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeInstallsAnEntry();
    void uninstallPageListsIt();
    void updatePageUpdatesTheOlderProgram();
    void uninstallRowRunsTheUninstaller();

private:
    bool wine(const QStringList& arguments);
    // The uninstall key as the prefix's registry files hold it.
    bool keyInRegistryFiles(const QString& productCode) const;

    QString m_wine;
    QString m_previousDir;
    QString m_prefix;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PlatformServerProcess> m_server;
    std::unique_ptr<StorePage> m_window;
};

bool TestSoftManagerRoad::wine(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_wine, arguments);
    if (!process.waitForFinished(wineTimeout))
        return false;
    process.readAllStandardOutput();
    TestSupport::waitForWineServer(m_wine);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool TestSoftManagerRoad::keyInRegistryFiles(const QString& productCode) const
{
    for (const char* name : {"system.reg", "user.reg"}) {
        if (readFile(m_prefix + QLatin1Char('/') + QLatin1String(name)).contains(productCode.toUtf8()))
            return true;
    }
    return false;
}

void TestSoftManagerRoad::initTestCase()
{
    if (!ZV_SAMPLE_PACKAGES_BUILT)
        QSKIP("The sample installers are not built: x86_64-w64-mingw32-gcc, -windres or python3 is missing "
              "(scripts/setup installs them)");
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (m_wine.isEmpty())
        QSKIP("Wine is not installed (scripts/setup installs it)");
    const QString content = QStringLiteral(ZV_SAMPLE_CONTENT_DIR);
    QVERIFY2(QFileInfo::exists(content + QStringLiteral("/packages/") + slidecraft.file),
             "the sample installers are missing: build the target samplepackages");

    // One folder for everything: the program's folder (downloads, cache),
    // the working directory, the settings and the prefix. Set before
    // anything reads the registry.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_prefix = m_dir->filePath(QStringLiteral("prefix"));
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
    qputenv("WINEDEBUG", "-all");
    // No Mono or Gecko installer dialogs in a fresh prefix.
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    HttpGet::setProgramDirForTest(m_dir->path());
    ZVCore::Configure::setWindowsRunner(m_wine);
    SoftStoreTab::setReplyTimeout(60000);

    QVERIFY2(wine({QStringLiteral("wineboot"), QStringLiteral("-i")}), "wineboot failed");
    QVERIFY(QFile::exists(m_prefix + QStringLiteral("/system.reg")));
    // The older BoxPlayer, as scripts/run installs it, for the update page.
    QVERIFY(wine({content + QStringLiteral("/older/boxplayer-setup-6.5.0.exe"), QStringLiteral("/S")}));

    m_server.reset(new PlatformServerProcess);
    QVERIFY(m_server->start({QStringLiteral("--content"), content}));
    useCatalogueServer(m_server->cataloguePort);
    ZVCore::Configure::setContentSiteUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->contentPort));
}

void TestSoftManagerRoad::cleanupTestCase()
{
    m_window.reset();
    if (socketClient)
        socketClient->abort();
    m_server.reset();
    if (!m_wine.isEmpty() && m_dir) {
        TestSupport::waitForWineServer(m_wine);
        TestSupport::endWineServer(m_wine, m_prefix);
    }
    HttpGet::setProgramDirForTest(QString());
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestSoftManagerRoad::storeInstallsAnEntry()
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
    QVERIFY(!keyInRegistryFiles(slidecraft.productCode));

    m_window->page->on_searchSoft(slidecraft.name);
    SoftItem* row = m_window->rowOf(slidecraft.id);
    QVERIFY(row);
    QCOMPARE(rowState(row), int(SoftItem::Install));
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);

    // Downloaded whole over HTTP, then handed to the installer queue.
    DownloadManagerTab* downloads = m_window->tabs->downloadManagerTab;
    QTRY_VERIFY_WITH_TIMEOUT(!downloads->finishedSoftwares().isEmpty(), 120000);
    const QString package = HttpGet::downloadFolder() + QLatin1Char('/') + slidecraft.file;
    QCOMPARE(downloads->finishedSoftwares().first()->filePath(), package);
    QCOMPARE(QFileInfo(package).size(), slidecraft.size);
    QCOMPARE(readFile(package), readFile(QStringLiteral(ZV_SAMPLE_CONTENT_DIR "/packages/") + slidecraft.file));

    // Wine ran the installer: the row offers the install again once it
    // ended, and the installer's key is in the prefix.
    QTRY_VERIFY_WITH_TIMEOUT(!actionThread->hasTask(slidecraft.id), wineTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(rowState(row), int(SoftItem::Install), 10000);
    // Wine writes its files when its server ends.
    TestSupport::waitForWineServer(m_wine);
    QVERIFY(keyInRegistryFiles(slidecraft.productCode));
    QVERIFY(QFileInfo::exists(m_prefix + QStringLiteral("/drive_c/Program Files/Slidecraft/uninstall.exe")));
}

void TestSoftManagerRoad::uninstallPageListsIt()
{
    QVERIFY(m_window);
    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* row = uninstallRowOf(m_window->tabs, slidecraft.name);
    QVERIFY2(row, "the installed entry is not on the uninstall page");
    const Software* software = row->software();
    QCOMPARE(software->productCode(), slidecraft.productCode);
    // The version comes from the program's version resource (four parts),
    // not from the key's "DisplayVersion".
    QCOMPARE(software->version(), slidecraft.version + QStringLiteral(".0"));
    QCOMPARE(software->publisher(), slidecraft.publisher);
    QCOMPARE(software->installDate(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("installDateLabel"))->text(), software->installDate());
    QCOMPARE(row->state(), int(UnInstallSoftItem::Installed));
    // The older program installed at the start is listed as well.
    QVERIFY(uninstallRowOf(m_window->tabs, QStringLiteral("BoxPlayer")));
}

void TestSoftManagerRoad::updatePageUpdatesTheOlderProgram()
{
    QVERIFY(m_window);
    SoftUpdateTab* page = m_window->tabs->updateTab;
    QSignalSpy loading(page, &SoftUpdateTab::loadingData);
    m_window->tabs->showPage(TabWidget::UpdatePage);
    QTRY_VERIFY_WITH_TIMEOUT(!loading.isEmpty() && !loading.last().at(0).toBool(), 60000);

    // The older BoxPlayer against the catalogue's; nothing else installed is
    // older than its entry.
    QList<UpdateItem*> rows = updateRows(m_window->tabs);
    QCOMPARE(rows.size(), 1);
    UpdateItem* row = rows.first();
    QCOMPARE(row->software()->id, boxPlayer.id);
    auto text = [row](const char* name) { return row->findChild<QLabel*>(QLatin1String(name))->text(); };
    QCOMPARE(text("nameLabel"), boxPlayer.name);
    QCOMPARE(text("currentVersionLabel"), QStringLiteral("当前: 6.5.0.0"));
    QCOMPARE(text("updateVersionLabel"), QStringLiteral("升级: ") + boxPlayer.version);

    // The update downloads the catalogue's installer and Wine runs it over
    // the older one; the row leaves once the installed program caught up.
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(updateRows(m_window->tabs).isEmpty(), wineTimeout);
    QVERIFY(!actionThread->hasTask(boxPlayer.id));
    QVERIFY(!m_window->tabs->updateTab->findChild<QLabel*>(QStringLiteral("UpdateNoItemLabel"))->isHidden());

    QVERIFY(refreshUninstallPage(m_window->tabs));
    UnInstallSoftItem* installed = uninstallRowOf(m_window->tabs, boxPlayer.name);
    QVERIFY(installed);
    QCOMPARE(installed->software()->version(), boxPlayer.version + QStringLiteral(".0"));
}

void TestSoftManagerRoad::uninstallRowRunsTheUninstaller()
{
    QVERIFY(m_window);
    UnInstallSoftItem* row = uninstallRowOf(m_window->tabs, slidecraft.name);
    QVERIFY(row);
    QVERIFY(keyInRegistryFiles(slidecraft.productCode));
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(row->state(), int(UnInstallSoftItem::Uninstalled), wineTimeout);
    QLabel* over = row->findChild<QLabel*>(QStringLiteral("uninstallOverLabel"));
    QVERIFY(!over->isHidden());
    QCOMPARE(over->text(), QStringLiteral("软件卸载完成！"));

    // Gone from the registry files and from the disk; a new scan no longer
    // lists it.
    TestSupport::waitForWineServer(m_wine);
    QVERIFY(!keyInRegistryFiles(slidecraft.productCode));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_prefix + QStringLiteral("/drive_c/Program Files/Slidecraft")), 30000);
    QVERIFY(refreshUninstallPage(m_window->tabs));
    QVERIFY(!uninstallRowOf(m_window->tabs, slidecraft.name));
    QVERIFY(uninstallRowOf(m_window->tabs, QStringLiteral("BoxPlayer")));
}

QTEST_MAIN(TestSoftManagerRoad)
#include "tst_softmanagerroad.moc"
