// The update page against an installed-program list in a Wine prefix's
// registry files, the catalogue from the cache and packages and icons from a
// loopback HTTP server: the list, its rows' states shared with the store
// page, downloads with stop and resume, and rows leaving after an install.

#include "support/catalogueobjects.h"
#include "support/downloadpage.h"
#include "support/registryfixture.h"
#include "support/storepage.h"

#include "downloadmanagertab.h"
#include "httpfixture.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "softupdatetab.h"
#include "updateitem.h"

#include "zvcore/net/socketclient.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include <memory>

using ZvTest::HttpFixture;

namespace {

struct Installed
{
    QString code;
    QString name;
    QString version;
};

// The current user's uninstall keys, in a new prefix each time.
std::unique_ptr<RegistryFixture> installPrograms(const QList<Installed>& programs)
{
    std::unique_ptr<RegistryFixture> registry(new RegistryFixture);
    for (const Installed& p : programs)
        registry->addUninstall(false, p.code,
                               {{QStringLiteral("DisplayName"), RegistryFixture::str(p.name)},
                                {QStringLiteral("DisplayVersion"), RegistryFixture::str(p.version)},
                                {QStringLiteral("UninstallString"), RegistryFixture::str(QStringLiteral("C:\\x\\uninst.exe"))}});
    return registry->write() ? std::move(registry) : nullptr;
}

const Installed alpha9{QStringLiteral("{AAA}"), QStringLiteral("Alpha"), QStringLiteral("9.0")};
const Installed beta5{QStringLiteral("{BBB}"), QStringLiteral("Beta"), QStringLiteral("5.0")};
const Installed gamma1{QStringLiteral("{CCC}"), QStringLiteral("Gamma"), QStringLiteral("1.0")};

// Catalogue: Alpha "{aaa}" 10.0 (an installer over 4 GiB by the catalogue),
// Beta "{bbb}" 5.0 (as installed), Gamma "{ccc}" 2.0 (an archive), Delta
// without a product code at 99.0.
void writeCatalogue(const HttpFixture& http)
{
    struct Entry
    {
        int id;
        const char* name;
        const char* code;
        const char* version;
        const char* file;
    };
    const Entry entries[] = {{501, "Alpha", "{aaa}", "10.0", "alpha.exe"},
                             {502, "Beta", "{bbb}", "5.0", "beta.exe"},
                             {503, "Gamma", "{ccc}", "2.0", "gamma.zip"},
                             {504, "Delta", "", "99.0", "delta.exe"}};
    QList<ZVModel::Software*> list;
    for (const Entry& e : entries) {
        ZVModel::Software* s = makeSoftware(e.id, 1, QString::fromLatin1(e.name));
        s->setProductCode(QString::fromLatin1(e.code));
        s->setVersion(QString::fromLatin1(e.version));
        s->setFileUrl(http.url(QStringLiteral("/p/") + QString::fromLatin1(e.file)));
        s->setUpdateDate(QStringLiteral("2026-06-02"));
        // The catalogue's sizes are the packages' sizes to the byte.
        s->size = 10000;
        list << s;
    }
    writeCatalogueCache(categoryReply({makeCategory(1, QStringLiteral("Cat"), list.size())}), softwareReply(list));
}

QPushButton* button(QWidget* row, const char* name)
{
    return row->findChild<QPushButton*>(QLatin1String(name));
}

QString labelText(QWidget* row, const char* name)
{
    return row->findChild<QLabel*>(QLatin1String(name))->text();
}

// The state an update row shows, read off its widgets; -1 for anything else.
int updateState(UpdateItem* row)
{
    const QString status = labelText(row, "statusLabel");
    if (!button(row, "actionButton")->isHidden())
        return status.isEmpty() ? int(UpdateItem::UpdateAvailable) : -1;
    if (status == QStringLiteral("暂停下载"))
        return UpdateItem::DownloadPaused;
    if (status == QStringLiteral("正在下载"))
        return UpdateItem::Downloading;
    if (status == QStringLiteral("正在升级"))
        return UpdateItem::Updating;
    return -1;
}

int updateProgress(UpdateItem* row)
{
    return row->findChild<QProgressBar*>(QStringLiteral("updateProgressBar"))->value();
}

QColor iconPixel(UpdateItem* row)
{
    return row->findChild<QLabel*>(QStringLiteral("iconLabel"))->pixmap(Qt::ReturnByValue).toImage().pixelColor(24, 24);
}

} // namespace

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestSoftUpdateTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstShowingListsTheUpdate();
    void nothingToUpdateShowsThePicture();
    void installThatCatchesUpRemovesTheRow();
    void refreshesReuseRowsAndDeliverEachChangeOnce();
    void iconsFromTheCacheOrTheQueue();
    void clickingARowMovesTheHighlight();
    void storeDownloadShowsHere();
    void stopThenUpdateResumes();
    void finishedDownload_data();
    void finishedDownload();
    void failedTransferPausesTheRow();
    void downloadThatCannotStartReturnsTheRow();
    void refreshShowsInstallersQueuedOrRunning();
    void updateOfAPackageAlreadyDownloadedFinishesAtOnce();
    void updateOnAnEntryDownloadingMakesNoSecondDownloader();

private:
    void showUpdates();
    void setInstalled(const QList<Installed>& programs)
    {
        m_registry = installPrograms(programs);
        QVERIFY(m_registry);
    }
    SoftUpdateTab* page() const { return m_store->tabs->updateTab; }
    SoftListView* list() const { return page()->findChild<SoftListView*>(); }
    QString title() const
    {
        const QString html = page()->findChild<TitleLabel*>()->findChild<QLabel*>()->text();
        return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
    }
    QString statusText() const { return m_store->statusText(); }
    bool noItemShown() const { return !list()->findChild<QLabel*>(QStringLiteral("UpdateNoItemLabel"))->isHidden(); }
    QList<UpdateItem*> rows() const
    {
        QList<UpdateItem*> out;
        for (int i = 0; i < list()->count(); ++i)
            out << qobject_cast<UpdateItem*>(list()->itemAt(i));
        return out;
    }
    QList<int> ids() const
    {
        QList<int> out;
        for (UpdateItem* row : rows())
            out << (row->software() ? row->software()->id : 0);
        std::sort(out.begin(), out.end());
        return out;
    }
    UpdateItem* rowOf(int softID) const
    {
        for (UpdateItem* row : rows()) {
            if (row->software() && row->software()->id == softID)
                return row;
        }
        return nullptr;
    }
    Software* entry(int softID) const { return softwareMaps.value(0).value(softID); }
    bool settled() const
    {
        return !m_loading->isEmpty() && m_loading->last().at(0).toBool() == false
               && page()->findChild<TitleLabel*>()->findChild<QPushButton*>(QStringLiteral("RefreshButton"))->isEnabled();
    }
    void refresh()
    {
        m_loading->clear();
        QTest::mouseClick(page()->findChild<TitleLabel*>()->findChild<QPushButton*>(QStringLiteral("RefreshButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
    }
    QString downloadFolder() const { return m_dir->filePath(QStringLiteral("Download")); }
    void releaseInstallers() { InstallerStub(m_dir->path()).release(); }
    QStringList installerRuns() const { return InstallerStub(m_dir->path()).runs(); }
    void nudgeStalled() { ::nudgeStalled(*m_http); }
    QList<HttpFixture::Request> requestsFor(const QString& path) const { return ::requestsFor(*m_http, path); }

    QString m_previousDir;
    QByteArray m_previousPrefix;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RegistryFixture> m_registry;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<StorePage> m_store;
    std::unique_ptr<QSignalSpy> m_loading;
    UrlCatcher m_urls;
};

void TestSoftUpdateTab::initTestCase()
{
    m_previousDir = QDir::currentPath();
    m_previousPrefix = qgetenv("WINEPREFIX");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
}

void TestSoftUpdateTab::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    HttpGet::setProgramDirForTest(m_dir->path());
    useCatalogueServer(closedPort());

    setInstalled({alpha9, beta5});

    QVERIFY(InstallerStub(m_dir->path()).install());

    m_http.reset(new HttpFixture);
    QVERIFY(m_http->listen());
    ZVCore::Configure::setContentSiteUrl(m_http->url(QString()));
    writeCatalogue(*m_http);
    m_urls.urls.clear();

    m_store.reset(new StorePage);
    m_loading.reset(new QSignalSpy(page(), &SoftUpdateTab::loadingData));
    m_store->tabs->resize(770, 620);
    m_store->tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_store->tabs));
    // The catalogue server is not there: its failure is told first, so that
    // it never comes after what a case waits for in the status bar.
    QTRY_COMPARE_WITH_TIMEOUT(statusText(), StorePage::catalogueFailedText(), 20000);
    QVERIFY(entry(501));
}

void TestSoftUpdateTab::cleanup()
{
    releaseInstallers();
    m_loading.reset();
    m_store.reset();
    m_http.reset();
    socketClient->abort();
    HttpGet::setProgramDirForTest(QString());
    qputenv("WINEPREFIX", m_previousPrefix);
    QDir::setCurrent(m_previousDir);
    m_registry.reset();
    m_dir.reset();
}

void TestSoftUpdateTab::showUpdates()
{
    m_store->tabs->showPage(TabWidget::UpdatePage);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
}

void TestSoftUpdateTab::firstShowingListsTheUpdate()
{
    // A package size above 32 bits.
    entry(501)->size = Q_INT64_C(5000000000);
    m_store->tabs->showPage(TabWidget::UpdatePage);
    // The scan is done; its result comes through the event loop.
    QCOMPARE(title(), QStringLiteral("正在获取可升级软件..."));
    QVERIFY(!m_loading->isEmpty());
    QCOMPARE(m_loading->first().at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);

    // "{AAA}" 9.0 against "{aaa}" 10.0; Beta is current; Delta has no
    // product code and so updates nothing.
    QCOMPARE(title(), QStringLiteral("您有 1 个软件需要升级"));
    QCOMPARE(ids(), QList<int>{501});
    UpdateItem* row = rowOf(501);
    QCOMPARE(labelText(row, "nameLabel"), QStringLiteral("Alpha"));
    QCOMPARE(labelText(row, "currentVersionLabel"), QStringLiteral("当前: 9.0"));
    QCOMPARE(labelText(row, "updateVersionLabel"), QStringLiteral("升级: 10.0"));
    QCOMPARE(labelText(row, "sizeLabel"), QStringLiteral("4768.37MB"));
    QCOMPARE(updateState(row), int(UpdateItem::UpdateAvailable));
    QVERIFY(!noItemShown());
    QVERIFY(!row->isHidden());
}

void TestSoftUpdateTab::nothingToUpdateShowsThePicture()
{
    setInstalled({{alpha9.code, alpha9.name, QStringLiteral("10.0")}, beta5});
    showUpdates();
    QCOMPARE(title(), QStringLiteral("您有 0 个软件需要升级"));
    QVERIFY(rows().isEmpty());
    QVERIFY(noItemShown());

    // The same page finds an update on the next refresh.
    setInstalled({alpha9});
    refresh();
    QCOMPARE(ids(), QList<int>{501});
    QVERIFY(!noItemShown());
}

void TestSoftUpdateTab::installThatCatchesUpRemovesTheRow()
{
    setInstalled({alpha9, beta5, gamma1});
    showUpdates();
    QCOMPARE(ids(), (QList<int>{501, 503}));
    QPointer<UpdateItem> alphaRow = rowOf(501);
    QPointer<UpdateItem> gammaRow = rowOf(503);

    // An install that left the program as it was: the row stays and offers
    // the update again.
    emit internalSignals->softwareStateChanged(entry(503), SoftItem::Downloading);
    QCOMPARE(updateState(gammaRow), int(UpdateItem::Downloading));
    emit internalSignals->softwareStateChanged(entry(503), SoftItem::Install);
    QCOMPARE(updateState(gammaRow), int(UpdateItem::UpdateAvailable));
    QCOMPARE(ids(), (QList<int>{501, 503}));

    // Alpha is now at the catalogue's version.
    setInstalled({{alpha9.code, alpha9.name, QStringLiteral("10.0")}, beta5, gamma1});
    emit internalSignals->softwareStateChanged(entry(501), SoftItem::Install);
    QCOMPARE(ids(), QList<int>{503});
    QTRY_VERIFY_WITH_TIMEOUT(alphaRow.isNull(), 5000);
    QVERIFY(!noItemShown());
    QCOMPARE(title(), QStringLiteral("您有 1 个软件需要升级"));

    // Gamma too, through its own stop button (which ends in the install state).
    setInstalled({{alpha9.code, alpha9.name, QStringLiteral("10.0")}, beta5,
                                     {gamma1.code, gamma1.name, QStringLiteral("2.0")}});
    gammaRow->setState(UpdateItem::Downloading);
    QTest::mouseClick(button(gammaRow, "stopButton"), Qt::LeftButton);
    QVERIFY(rows().isEmpty());
    QVERIFY(noItemShown());
    QCOMPARE(title(), QStringLiteral("您有 0 个软件需要升级"));
    QTRY_VERIFY_WITH_TIMEOUT(gammaRow.isNull(), 5000);
}

void TestSoftUpdateTab::refreshesReuseRowsAndDeliverEachChangeOnce()
{
    m_http->setContent(QStringLiteral("/p/alpha.exe"), randomBytes(10000));
    showUpdates();
    UpdateItem* row = rowOf(501);
    refresh();
    refresh();
    refresh();
    QCOMPARE(rows(), QList<UpdateItem*>{row});

    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    QSignalSpy progress(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged);
    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns().size(), 1, 5000);
    releaseInstallers();
    QTRY_COMPARE_WITH_TIMEOUT(updateState(row), int(UpdateItem::UpdateAvailable), 5000);
    QTest::qWait(200);

    // Downloading and installing are announced once; the installer's end
    // once by each page that follows the queue (store and update).
    QList<int> announced;
    for (const QList<QVariant>& s : qAsConst(states))
        announced << int(s.at(1).value<SoftItem::State>());
    QCOMPARE(announced, (QList<int>{SoftItem::Downloading, SoftItem::Installing, SoftItem::Install,
                                    SoftItem::Install}));
    QCOMPARE(progress.first(), (QVariantList{501, 0}));
    QCOMPARE(progress.count(QVariantList{501, 100}), 1);
    QCOMPARE(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1);
}

void TestSoftUpdateTab::iconsFromTheCacheOrTheQueue()
{
    setInstalled({alpha9, gamma1});
    QVERIFY(QDir().mkpath(HttpGet::iconFolder()));
    QFile cached(HttpGet::iconFolder() + QStringLiteral("/501.png"));
    QVERIFY(cached.open(QIODevice::WriteOnly));
    cached.write(png(Qt::red));
    cached.close();
    m_http->setContent(QStringLiteral("/images/softicon/503.png"), png(Qt::blue));

    showUpdates();
    QCOMPARE(iconPixel(rowOf(501)), QColor(Qt::red));
    QTRY_COMPARE_WITH_TIMEOUT(iconPixel(rowOf(503)), QColor(Qt::blue), 5000);
    QVERIFY(requestsFor(QStringLiteral("/images/softicon/501.png")).isEmpty());
    QCOMPARE(requestsFor(QStringLiteral("/images/softicon/503.png")).size(), 1);
    QVERIFY(QFile::exists(HttpGet::iconFolder() + QStringLiteral("/503.png")));

    // Icons of entries not on this page change nothing here.
    const int before = list()->count();
    iconDownloader->addIconTask(502, m_http->url(QStringLiteral("/images/softicon/503.png")));
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(QStringLiteral("/images/softicon/503.png")).size(), 2, 5000);
    QTest::qWait(100);
    QCOMPARE(list()->count(), before);
    QVERIFY(!rowOf(502));
}

void TestSoftUpdateTab::clickingARowMovesTheHighlight()
{
    setInstalled({alpha9, gamma1});
    showUpdates();
    const QList<UpdateItem*> all = rows();
    QCOMPARE(all.size(), 2);
    for (int i : {0, 1, 1}) {
        QTest::mousePress(all.at(i), Qt::LeftButton, Qt::NoModifier,
                          all.at(i)->findChild<QLabel*>(QStringLiteral("nameLabel"))->geometry().center());
        QCOMPARE(all.at(i)->property("selected").toBool(), true);
        QCOMPARE(all.at(1 - i)->property("selected").toBool(), false);
    }
    // A new list starts without a highlight.
    refresh();
    for (UpdateItem* row : rows())
        QCOMPARE(row->property("selected").toBool(), false);
}

void TestSoftUpdateTab::storeDownloadShowsHere()
{
    m_http->setContent(QStringLiteral("/p/alpha.exe"), randomBytes(10000));
    m_http->setStallAfter(4999);
    SoftItem* storeRow = m_store->rowOf(501);
    QVERIFY(storeRow);
    QTest::mouseClick(storeRow->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);
    nudgeStalled();
    QTRY_COMPARE_WITH_TIMEOUT(rowProgress(storeRow), 50, 5000);

    showUpdates();
    UpdateItem* row = rowOf(501);
    QCOMPARE(updateState(row), int(UpdateItem::Downloading));
    QCOMPARE(updateProgress(row), 50);

    // Paused here, paused there; a refresh finds it paused.
    QTest::mouseClick(button(row, "pauseButton"), Qt::LeftButton);
    QCOMPARE(updateState(row), int(UpdateItem::DownloadPaused));
    QCOMPARE(rowState(storeRow), int(SoftItem::Paused));
    QTRY_VERIFY_WITH_TIMEOUT(!runningDownloads->value(501)->isDownloading(), 5000);
    refresh();
    QCOMPARE(updateState(rowOf(501)), int(UpdateItem::DownloadPaused));
    QCOMPARE(updateProgress(rowOf(501)), 50);

    // Continued here, it finishes for both pages.
    m_http->setStallAfter(-1);
    QTest::mouseClick(button(rowOf(501), "continueButton"), Qt::LeftButton);
    QCOMPARE(rowState(storeRow), int(SoftItem::Downloading));
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns().size(), 1, 5000);
    QCOMPARE(updateState(rowOf(501)), int(UpdateItem::Updating));
    QCOMPARE(rowState(storeRow), int(SoftItem::Installing));
}

void TestSoftUpdateTab::stopThenUpdateResumes()
{
    const QByteArray body = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/alpha.exe"), body);
    m_http->setStallAfter(2500);
    showUpdates();
    UpdateItem* row = rowOf(501);

    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QCOMPARE(updateState(row), int(UpdateItem::Downloading));
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(downloadFolder() + QStringLiteral("/alpha.exe.zv")).size(), qint64(2500),
                              5000);

    QTest::mouseClick(button(row, "stopButton"), Qt::LeftButton);
    QCOMPARE(updateState(row), int(UpdateItem::UpdateAvailable));
    QVERIFY(!runningDownloads->contains(501));
    QVERIFY(QFile::exists(downloadFolder() + QStringLiteral("/alpha.exe.zv.td")));

    m_http->setStallAfter(-1);
    m_http->releaseStalls();
    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1, 5000);
    const QList<HttpFixture::Request> requests = requestsFor(QStringLiteral("/p/alpha.exe"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=2500-"));
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/alpha.exe")), body);
}

void TestSoftUpdateTab::finishedDownload_data()
{
    QTest::addColumn<int>("softID");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("installer");
    QTest::newRow("installer") << 501 << "alpha.exe" << Q_INT64_C(10000) << true;
    QTest::newRow("archive") << 503 << "gamma.zip" << Q_INT64_C(10000) << false;
}

void TestSoftUpdateTab::finishedDownload()
{
    QFETCH(int, softID);
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(bool, installer);
    const QByteArray body = randomBytes(int(size));
    m_http->setContent(QStringLiteral("/p/") + file, body);
    setInstalled({alpha9, gamma1});
    showUpdates();
    UpdateItem* row = rowOf(softID);
    const QString path = downloadFolder() + QLatin1Char('/') + file;

    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1, 5000);
    QCOMPARE(readFile(path), body);
    QVERIFY(!runningDownloads->contains(softID));
    QCOMPARE(updateProgress(row), 100);

    SoftModel::DownloadedSoftware* record = m_store->tabs->downloadManagerTab->finishedSoftwares().first();
    QCOMPARE(record->softID, softID);
    QCOMPARE(record->name(), entry(softID)->name());
    QCOMPARE(record->filePath(), path);
    QCOMPARE(record->fileSize, size);
    QCOMPARE(record->completedDate(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    if (installer) {
        QCOMPARE(updateState(row), int(UpdateItem::Updating));
        QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{path}, 5000);
        QVERIFY(m_urls.urls.isEmpty());
        releaseInstallers();
        QTRY_COMPARE_WITH_TIMEOUT(updateState(row), int(UpdateItem::UpdateAvailable), 5000);
        QCOMPARE(ids(), (QList<int>{501, 503}));
    } else {
        QCOMPARE(updateState(row), int(UpdateItem::UpdateAvailable));
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(downloadFolder())});
        QTest::qWait(100);
        QVERIFY(installerRuns().isEmpty());
    }
}

// As on the store page: the row takes the paused look with its percentage,
// the status bar says why, and continue goes on from the kept bytes.
void TestSoftUpdateTab::failedTransferPausesTheRow()
{
    const QByteArray body = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/alpha.exe"), body);
    m_http->setDropAfter(3000, true);
    showUpdates();
    UpdateItem* row = rowOf(501);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 501 from .* failed"));
    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(updateState(row), int(UpdateItem::DownloadPaused), 5000);
    QCOMPARE(updateProgress(row), 30);
    QVERIFY(button(row, "continueButton")->isEnabled());
    QCOMPARE(statusText(), QStringLiteral("Alpha 下载失败：与下载服务器的连接中断，请点击继续重试"));
    QVERIFY(runningDownloads->contains(501));
    // The store row of the same entry shows it too.
    QCOMPARE(rowState(m_store->rowOf(501)), int(SoftItem::Paused));

    m_http->setDropAfter(-1, true);
    QTest::mouseClick(button(row, "continueButton"), Qt::LeftButton);
    QCOMPARE(updateState(row), int(UpdateItem::Downloading));
    QTRY_COMPARE_WITH_TIMEOUT(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1, 5000);
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/alpha.exe")), body);
    const QList<HttpFixture::Request> requests = requestsFor(QStringLiteral("/p/alpha.exe"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=3000-"));
    QCOMPARE(updateState(row), int(UpdateItem::Updating));
}

void TestSoftUpdateTab::downloadThatCannotStartReturnsTheRow()
{
    showUpdates();
    UpdateItem* row = rowOf(501);
    entry(501)->setFileUrl(m_http->url(QStringLiteral("/")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 501 not started"));
    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(updateState(row), int(UpdateItem::UpdateAvailable), 5000);
    QCOMPARE(statusText(), QStringLiteral("Alpha 无法下载：下载地址无效"));
    QVERIFY(!runningDownloads->contains(501));
    QCOMPARE(ids(), QList<int>{501});
    QVERIFY(requestsFor(QStringLiteral("/")).isEmpty());
}

// Installers started from the store page before the update page was ever
// shown: one runs, the other waits behind it. The page's first showing and
// every refresh take that from the installer queue.
void TestSoftUpdateTab::refreshShowsInstallersQueuedOrRunning()
{
    setInstalled({alpha9, gamma1});
    m_http->setContent(QStringLiteral("/p/alpha.exe"), randomBytes(10000));
    m_http->setContent(QStringLiteral("/p/gamma.exe"), randomBytes(10000));
    entry(503)->setFileUrl(m_http->url(QStringLiteral("/p/gamma.exe")));
    for (int id : {501, 503}) {
        SoftItem* storeRow = m_store->rowOf(id);
        QVERIFY(storeRow);
        QTest::mouseClick(storeRow->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(actionThread->hasTask(id), 5000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{downloadFolder() + QStringLiteral("/alpha.exe")}, 5000);

    showUpdates();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            refresh();
        QCOMPARE(ids(), (QList<int>{501, 503}));
        for (int id : {501, 503}) {
            QCOMPARE(updateState(rowOf(id)), int(UpdateItem::Updating));
            QCOMPARE(labelText(rowOf(id), "statusLabel"), QStringLiteral("正在升级"));
        }
    }
    // The queue is the truth, not the row's last look.
    QVERIFY(actionThread->hasTask(501) && actionThread->hasTask(503));
    QCOMPARE(installerRuns().size(), 1);

    releaseInstallers();
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns().size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!actionThread->hasTask(503), 5000);
    refresh();
    for (int id : {501, 503})
        QCOMPARE(updateState(rowOf(id)), int(UpdateItem::UpdateAvailable));
}

// The package is there from an earlier update whose installer left the
// program as it was: the next update installs it again without a request.
void TestSoftUpdateTab::updateOfAPackageAlreadyDownloadedFinishesAtOnce()
{
    const QByteArray body = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/alpha.exe"), body);
    showUpdates();
    UpdateItem* row = rowOf(501);
    const QString path = downloadFolder() + QStringLiteral("/alpha.exe");

    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{path}, 5000);
    releaseInstallers();
    QTRY_COMPARE_WITH_TIMEOUT(updateState(row), int(UpdateItem::UpdateAvailable), 5000);
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("release"))));
    QCOMPARE(requestsFor(QStringLiteral("/p/alpha.exe")).size(), 1);

    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    // Finished within the press.
    QCOMPARE(updateState(row), int(UpdateItem::Updating));
    QCOMPARE(updateProgress(row), 100);
    QVERIFY(!runningDownloads->contains(501));
    QVERIFY(actionThread->hasTask(501));
    QList<int> announced;
    for (const QList<QVariant>& s : qAsConst(states))
        announced << int(s.at(1).value<SoftItem::State>());
    QCOMPARE(announced, (QList<int>{SoftItem::Downloading, SoftItem::Installing}));

    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), (QStringList{path, path}), 5000);
    QTest::qWait(200);
    QCOMPARE(requestsFor(QStringLiteral("/p/alpha.exe")).size(), 1);
    QCOMPARE(readFile(path), body);
    QCOMPARE(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1);
}

// A row that still offers the update while its entry downloads (started
// on the store page): the press only announces the download again.
void TestSoftUpdateTab::updateOnAnEntryDownloadingMakesNoSecondDownloader()
{
    m_http->setContent(QStringLiteral("/p/alpha.exe"), randomBytes(10000));
    m_http->setStallAfter(4999);
    showUpdates();
    UpdateItem* row = rowOf(501);
    QTest::mouseClick(m_store->rowOf(501)->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);
    QCOMPARE(updateState(row), int(UpdateItem::Downloading));
    HttpGet* download = runningDownloads->value(501);
    QVERIFY(download);
    const int downloaders = m_store->tabs->findChildren<HttpGet*>().size();

    row->setState(UpdateItem::UpdateAvailable);
    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    QSignalSpy progress(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged);
    QTest::mouseClick(button(row, "actionButton"), Qt::LeftButton);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.first(), (QVariantList{501, 0}));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(1).value<SoftItem::State>(), SoftItem::Downloading);
    QCOMPARE(updateState(row), int(UpdateItem::Downloading));
    QCOMPARE(runningDownloads->value(501), download);
    QCOMPARE(runningDownloads->size(), 1);
    QCOMPARE(m_store->tabs->findChildren<HttpGet*>().size(), downloaders);
    QTest::qWait(200);
    QCOMPARE(requestsFor(QStringLiteral("/p/alpha.exe")).size(), 1);

    // The one download still finishes the update.
    m_http->setStallAfter(-1);
    m_http->releaseStalls();
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns().size(), 1, 5000);
    QCOMPARE(updateState(row), int(UpdateItem::Updating));
}

QTEST_MAIN(TestSoftUpdateTab)
#include "tst_softupdatetab.moc"
