// The store page with a catalogue of its own (read from the cache) and
// packages from a loopback HTTP server: paging, search, categories, and the
// road of a download from the row's button to the installer queue.

#include "support/catalogueobjects.h"
#include "support/downloadpage.h"
#include "support/storepage.h"

#include "downloadmanageritem.h"
#include "downloadmanagertab.h"
#include "httpfixture.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softactionthread.h"

#include "zvcore/net/socketclient.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ZvTest::HttpFixture;

namespace {

// Category rows of the catalogue below.
enum { AllRow = 0, CatRow = 1, ManyRow = 2, DownloadsRow = 3 };

// Category 1 "Cat": 31 entries. Category 2 "Many": 70 entries, every other
// one with "abc" in its name in some letter case. Category 3 "Downloads":
// four packages on the HTTP server, the first with an icon.
void writeCatalogue(const HttpFixture& http)
{
    // The order of this list fixes the indexes used below: 0 to 30 are category 1 (ids 1001 to
    // 1031), 31 to 100 are category 2 (2001 to 2070), and 101 to 104 are category 3 (3001 to
    // 3004).
    QList<ZVModel::Software*> entries;
    for (int i = 1; i <= 31; ++i)
        entries << makeSoftware(1000 + i, 1, QStringLiteral("Cat entry %1").arg(i));
    // Odd i gets an "abc" name. i % 4 == 1 gives "ABC Tool i" (1, 5, …, 69: 18 names) and i % 4 ==
    // 3 gives "xabcx i" (3, 7, …, 67: 17 names), which is where the search counts 35 and 18 come
    // from.
    for (int i = 1; i <= 70; ++i) {
        QString name = QStringLiteral("plain %1").arg(i);
        if (i % 2 == 1)
            name = (i % 4 == 1 ? QStringLiteral("ABC Tool %1") : QStringLiteral("xabcx %1")).arg(i);
        entries << makeSoftware(2000 + i, 2, name);
    }
    // "A.EXE" is in capitals because finishedDownload expects it to be queued as an installer,
    // while "x.zip" is only downloaded.
    const QStringList files{QStringLiteral("A.EXE"), QStringLiteral("x.zip"), QStringLiteral("big.exe"),
                            QStringLiteral("d.exe")};
    for (int i = 0; i < files.size(); ++i) {
        ZVModel::Software* s = makeSoftware(3001 + i, 3, QStringLiteral("Download %1").arg(files.at(i)));
        s->setFileUrl(http.url(QStringLiteral("/p/") + files.at(i)));
        // The catalogue's sizes are the packages' sizes to the byte.
        s->size = i == 0 ? 3000 : 10000;
        entries << s;
    }
    // Index 0 is entry 1001. init serves only "/icons/3001.png", so 1001's icon request fails.
    // Index 101 is entry 3001, whose icon init serves.
    entries.first()->setFeature(http.url(QStringLiteral("/icons/1001.png")));
    entries.at(101)->setFeature(http.url(QStringLiteral("/icons/3001.png")));

    // The category counts, 31, 70 and 4, match the entries written, 105 in all.
    writeCatalogueCache(categoryReply({makeCategory(1, QStringLiteral("Cat"), 31),
                                       makeCategory(2, QStringLiteral("Many"), 70),
                                       makeCategory(3, QStringLiteral("Downloads"), 4)}),
                        softwareReply(entries));
}

// A row without a software gives "0". The ids are strings so that a failed QCOMPARE prints them
// readably.
QStringList idsOf(const QList<SoftItem*>& rows)
{
    QStringList ids;
    for (SoftItem* row : rows)
        ids << QString::number(row->software() ? row->software()->id : 0);
    return ids;
}

// These are the raw ints of rowState, compared below against literal lists.
QList<int> statesOf(const QList<SoftItem*>& rows)
{
    QList<int> states;
    for (SoftItem* row : rows)
        states << rowState(row);
    return states;
}

// Finds the child push button by object name. The result is null if the row has none.
QPushButton* button(SoftItem* row, const char* name)
{
    return row->findChild<QPushButton*>(QLatin1String(name));
}

// The download manager page's rows, in order.
QList<DownloadManagerItem*> managerRows(DownloadManagerTab* page)
{
    QList<DownloadManagerItem*> rows;
    auto* list = page->findChild<SoftListView*>();
    for (int i = 0; i < list->count(); ++i)
        rows << qobject_cast<DownloadManagerItem*>(list->itemAt(i));
    return rows;
}

} // namespace

// Receives the URLs the page hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The URLs in the order open was called. init clears them for each case.
    QList<QUrl> urls;
public slots:
    // Its name must match the "open" slot name given to QDesktopServices::setUrlHandler in
    // initTestCase.
    void open(const QUrl& url) { urls << url; }
};

// init gives each case a fresh folder, HTTP fixture, catalogue and StorePage. cleanup destroys
// them and checks that the program-wide objects went with the page.
class TestSoftStoreTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void categoryPages();
    void search_data();
    void search();
    void searchFromPage3ThenBack();
    void choosingTheCurrentCategoryChangesNothing();
    void clickingARowMovesTheHighlight();
    void iconsArriveOnTheirRows();
    void rowsShownAgainRederiveTheirState();
    void relayChangesReachTheRows();
    void actionOnARunningDownloadOnlyResends();
    void finishedDownload_data();
    void finishedDownload();
    void pauseAndContinue();
    void failedTransferPausesTheRow_data();
    void failedTransferPausesTheRow();
    void urlWithoutFileNameReturnsTheRow();
    void finishAfterSwitchingCategory();
    void twoEntriesWithOneFileName();
    void packageOfFinishedListNeedsNoRequest();
    void downloadOutlivesADamagedCache();

private:
    // Changes the category view's current index directly, taking its row from the
    // AllRow/CatRow/ManyRow/DownloadsRow enum.
    void selectCategory(int row);
    QString downloadFolder() const { return m_dir->filePath(QStringLiteral("Download")); }
    // The stub installers keep running until released. Cases call this to let a queued installer
    // end.
    void releaseInstallers() { InstallerStub(m_dir->path()).release(); }
    QStringList installerRuns() const { return InstallerStub(m_dir->path()).runs(); }
    // The :: is needed because unqualified lookup inside the class finds this member first, and
    // calling it with an argument would not compile.
    void nudgeStalled() { ::nudgeStalled(*m_http); }
    // This is qualified with :: for the same reason as nudgeStalled.
    QList<HttpFixture::Request> requestsFor(const QString& path) const { return ::requestsFor(*m_http, path); }

    // Restored in cleanup before the temporary folder is removed.
    QString m_previousDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpFixture> m_http;
    std::unique_ptr<StorePage> m_store;
    // It lives as long as the test object because the URL handler pointing at it is registered
    // only once.
    UrlCatcher m_urls;
};

void TestSoftStoreTab::initTestCase()
{
    m_previousDir = QDir::currentPath();
    // Sends every QDesktopServices::openUrl call for a file URL to m_urls.open instead of the
    // desktop, for the whole run.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
}

void TestSoftStoreTab::init()
{
    // One folder per case: the program's folder, the working directory (the
    // catalogue cache) and the settings.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The catalogue cache is read from the working directory, so each case's cache stays in its
    // own folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    // This makes downloadFolder(), the "Download" folder under m_dir, the place where packages
    // land.
    HttpGet::setProgramDirForTest(m_dir->path());
    // A closed port makes the catalogue server fail, so the page works from the cache that
    // writeCatalogue writes.
    useCatalogueServer(closedPort());

    // The stub installer must be in the folder before any package finishes downloading.
    QVERIFY(InstallerStub(m_dir->path()).install());

    m_http.reset(new HttpFixture);
    // The fixture must listen before writeCatalogue, because the catalogue's file and icon URLs
    // contain its port.
    QVERIFY(m_http->listen());
    // Only 3001's icon is served. 1001's request fails on purpose.
    m_http->setContent(QStringLiteral("/icons/3001.png"), png(Qt::red));
    // The cache is written before the StorePage is built, because the page reads the catalogue
    // from it.
    writeCatalogue(*m_http);
    m_urls.urls.clear();

    m_store.reset(new StorePage);
    m_store->tabs->resize(770, 620);
    m_store->tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_store->tabs));
    // Four rows: the all row plus the three categories, matching the enum above.
    QCOMPARE(m_store->categoryRows().size(), 4);
    // The catalogue server is not there: its failure is told first, so that
    // it never comes after what a case waits for in the status bar.
    QTRY_COMPARE_WITH_TIMEOUT(m_store->statusText(), StorePage::catalogueFailedText(), 20000);
}

void TestSoftStoreTab::cleanup()
{
    // Lets any stub installer still waiting end before the page and its action thread are
    // destroyed.
    releaseInstallers();
    m_store.reset();
    // The page takes its program-wide objects with it.
    QCOMPARE(runningDownloads, nullptr);
    QCOMPARE(iconDownloader, nullptr);
    QCOMPARE(actionThread, nullptr);
    m_http.reset();
    socketClient->abort();
    HttpGet::setProgramDirForTest(QString());
    // The previous directory is restored before m_dir is removed, so the working directory does
    // not point into a deleted folder.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestSoftStoreTab::selectCategory(int row)
{
    // Column 0 of the given row of the category view's model.
    m_store->categories()->setCurrentIndex(m_store->categories()->model()->index(row, 0));
}

void TestSoftStoreTab::categoryPages()
{
    // 31 entries at 30 per page make 2 pages. The second page holds only "Cat entry 31".
    selectCategory(CatRow);
    QCOMPARE(m_store->title(), QStringLiteral("<b>Cat</b> 软件共 <b style='color:#00ac08'>31</b> 款"));
    QCOMPARE(m_store->shownRows().size(), 30);
    QCOMPARE(m_store->shownNames().first(), QStringLiteral("Cat entry 1"));
    QCOMPARE(m_store->shownNames().last(), QStringLiteral("Cat entry 30"));
    QVERIFY(!m_store->pagination()->isHidden());
    QCOMPARE(m_store->pagination()->pageCount(), 2);
    QVERIFY(m_store->settled());

    // The title keeps the category's total, not the count on the current page.
    QTest::mouseClick(m_store->pagination()->findChild<QPushButton*>(QStringLiteral("nextButton")), Qt::LeftButton);
    QCOMPARE(m_store->shownNames(), QStringList{QStringLiteral("Cat entry 31")});
    QCOMPARE(m_store->title(), QStringLiteral("<b>Cat</b> 软件共 <b style='color:#00ac08'>31</b> 款"));
    QVERIFY(m_store->settled());
    QVERIFY(!m_store->noItemShown());
}

// 35 is 18 "ABC Tool" names plus 17 "xabcx" names. The empty text finds all 105 entries (31 + 70 +
// 4), so the search covers every category and not only the selected one.
void TestSoftStoreTab::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("shownText"); // the text as the title shows it
    QTest::newRow("letter case ignored") << "abc" << 35 << "abc";
    QTest::newRow("whole words") << "ABC tool" << 18 << "ABC tool";
    // The title must show the typed text with < and > escaped, so the text cannot inject markup.
    QTest::newRow("markup stays text") << "<b>x" << 0 << "&lt;b&gt;x";
    QTest::newRow("empty text finds everything once") << "" << 105 << "";
}

void TestSoftStoreTab::search()
{
    QFETCH(QString, text);
    QFETCH(int, found);
    QFETCH(QString, shownText);
    selectCategory(ManyRow);

    m_store->page->on_searchSoft(text);
    QCOMPARE(m_store->title(), QStringLiteral("<b></b> 一共为您找到 <b style='color:#00ac08'>%1</b> 款<b> %2 </b>相关软件")
                                   .arg(found)
                                   .arg(shownText));
    const QStringList names = m_store->shownNames();
    // A page holds at most 30 rows, so 35 matches show 30.
    QCOMPARE(names.size(), qMin(found, 30));
    // With the empty text every name passes, because each string contains "".
    for (const QString& name : names)
        QVERIFY2(name.contains(text, Qt::CaseInsensitive), qPrintable(name));
    // In ascending id, each once.
    const QStringList ids = idsOf(m_store->shownRows());
    // Strictly increasing ids prove both the ascending order and that no entry appears twice.
    for (int i = 1; i < ids.size(); ++i)
        QVERIFY(ids.at(i - 1).toInt() < ids.at(i).toInt());
    QCOMPARE(m_store->noItemShown(), found == 0);
    QVERIFY(m_store->settled());
}

void TestSoftStoreTab::searchFromPage3ThenBack()
{
    // "Many" has 70 entries, so its pages hold 30, 30 and 10 rows.
    selectCategory(ManyRow);
    // Finds the page button whose text is the page number, or null if there is none.
    const auto pageButton = [this](int page) {
        for (QPushButton* b : m_store->pagination()->findChildren<QPushButton*>(QStringLiteral("pageButton"))) {
            if (b->text() == QString::number(page))
                return b;
        }
        return static_cast<QPushButton*>(nullptr);
    };
    QTest::mouseClick(pageButton(3), Qt::LeftButton);
    QCOMPARE(m_store->shownRows().size(), 10);
    QCOMPARE(m_store->pagination()->currentIndex(), 3);

    // A search starts again at page 1 even though page 3 was shown. Its first match is "ABC Tool
    // 1", id 2001.
    m_store->page->on_searchSoft(QStringLiteral("abc"));
    QCOMPARE(m_store->pagination()->currentIndex(), 1);
    QCOMPARE(m_store->shownNames().first(), QStringLiteral("ABC Tool 1"));
    QCOMPARE(m_store->shownRows().size(), 30);
    QVERIFY(!m_store->backButton()->isHidden());
    QVERIFY(m_store->refreshButton()->isHidden());

    // Back returns to the category on page 1, not on page 3 where the user was before the search.
    QTest::mouseClick(m_store->backButton(), Qt::LeftButton);
    QCOMPARE(m_store->title(), QStringLiteral("<b>Many</b> 软件共 <b style='color:#00ac08'>70</b> 款"));
    QCOMPARE(m_store->pagination()->currentIndex(), 1);
    QCOMPARE(m_store->shownNames().first(), QStringLiteral("ABC Tool 1"));
    QCOMPARE(m_store->shownRows().size(), 30);
    QVERIFY(m_store->backButton()->isHidden());
    QVERIFY(!m_store->refreshButton()->isHidden());
}

void TestSoftStoreTab::choosingTheCurrentCategoryChangesNothing()
{
    selectCategory(CatRow);
    // The second page of Cat holds its single 31st entry.
    QTest::mouseClick(m_store->pagination()->findChild<QPushButton*>(QStringLiteral("nextButton")), Qt::LeftButton);
    QCOMPARE(m_store->shownRows().size(), 1);
    // Remembered so the check below can show that clicking the current category loads nothing
    // again.
    const int loadings = m_store->loading->count();

    SoftCategoryListView* view = m_store->categories();
    // Clicks the centre of the row's visual rect, as a user would, rather than setting the index
    // directly.
    const auto click = [view](int row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    };
    // Clicking the category already shown keeps page 2 and its row.
    click(CatRow);
    QCOMPARE(m_store->shownNames(), QStringList{QStringLiteral("Cat entry 31")});
    QCOMPARE(m_store->pagination()->currentIndex(), 2);
    QCOMPARE(m_store->loading->count(), loadings);

    // Another category starts at page 1.
    click(ManyRow);
    QCOMPARE(m_store->pagination()->currentIndex(), 1);
    QCOMPARE(m_store->shownRows().size(), 30);
    QCOMPARE(m_store->title(), QStringLiteral("<b>Many</b> 软件共 <b style='color:#00ac08'>70</b> 款"));
}

void TestSoftStoreTab::clickingARowMovesTheHighlight()
{
    const QList<SoftItem*> rows = m_store->shownRows();
    // Each click lands at a fixed point inside the row's own area.
    QTest::mouseClick(rows.at(0), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QVERIFY(rows.at(0)->property("selected").toBool());
    QTest::mouseClick(rows.at(2), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QVERIFY(!rows.at(0)->property("selected").toBool());
    QVERIFY(rows.at(2)->property("selected").toBool());
    // A new page starts without one.
    selectCategory(CatRow);
    QVERIFY(!rows.at(2)->property("selected").toBool());
}

void TestSoftStoreTab::iconsArriveOnTheirRows()
{
    // Entry 1001's icon is missing on the server; 3001's is red.
    const auto pixel = [](SoftItem* row) {
        // The pixel at (24, 24) is compared. A null pixmap gives an invalid QColor, so a missing
        // icon fails the comparison instead of reading an empty image.
        const QPixmap pixmap = row->findChild<QLabel*>(QStringLiteral("iconLabel"))->pixmap(Qt::ReturnByValue);
        return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(24, 24);
    };
    selectCategory(DownloadsRow);
    // Icons arrive asynchronously, hence the QTRY wait.
    QTRY_COMPARE_WITH_TIMEOUT(pixel(m_store->rowOf(3001)), QColor(Qt::red), 5000);

    // Rows are reused: the row that showed 3001 gets 1001's (missing) icon,
    // the others, whose entries have no icon, the default one.
    selectCategory(CatRow);
    // Row 0 now shows 1001, whose icon download fails. It must not keep the red icon from 3001
    // that this reused widget showed before.
    QTRY_VERIFY_WITH_TIMEOUT(pixel(m_store->shownRows().at(0)).isValid()
                                 && pixel(m_store->shownRows().at(0)) != QColor(Qt::red),
                             5000);
    const QImage fallback(QStringLiteral("://resources/images/TabWidget/defaultIcon.png"));
    QCOMPARE(pixel(m_store->shownRows().at(1)), fallback.pixelColor(24, 24));

    // A second start fetches the icons again over the ones kept: no
    // temporary icon file stays behind, finished or failed.
    m_http->setContent(QStringLiteral("/icons/3001.png"), png(Qt::blue));
    // The old page is destroyed before the new one is built, so the program-wide objects it took
    // with it are created again.
    m_store.reset();
    m_store.reset(new StorePage);
    m_store->tabs->resize(770, 620);
    m_store->tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_store->tabs));
    selectCategory(DownloadsRow);
    QTRY_COMPARE_WITH_TIMEOUT(pixel(m_store->rowOf(3001)), QColor(Qt::blue), 5000);
    const QDir icons(m_dir->filePath(QStringLiteral("cache/icon")));
    // Only 3001.png stays in the icon cache: neither the new fetch nor 1001's failed one leaves a
    // temporary file.
    QTRY_COMPARE_WITH_TIMEOUT(icons.entryList(QDir::Files), QStringList{QStringLiteral("3001.png")}, 5000);
}

void TestSoftStoreTab::rowsShownAgainRederiveTheirState()
{
    // Both bodies are 10000 bytes, matching the catalogue sizes of 3003 and 3004.
    m_http->setContent(QStringLiteral("/p/big.exe"), randomBytes(10000));
    m_http->setContent(QStringLiteral("/p/d.exe"), randomBytes(10000));
    m_http->setStallAfter(4999);
    selectCategory(DownloadsRow);
    QList<SoftItem*> rows = m_store->shownRows();
    QCOMPARE(idsOf(rows), (QStringList{"3001", "3002", "3003", "3004"}));

    // 3003 downloads, 3004 downloads and is paused, 3001's installer is queued.
    QTest::mouseClick(button(rows.at(2), "SoftFuncBtn"), Qt::LeftButton);
    QTest::mouseClick(button(rows.at(3), "SoftFuncBtn"), Qt::LeftButton);
    // Both downloads, 3003 and 3004, must reach the stall before the nudge.
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 2, 5000);
    nudgeStalled();
    // With stalls after 4999 bytes, the test expects the nudge to bring 3004 to 50 percent of
    // 10000.
    QTRY_COMPARE_WITH_TIMEOUT(rowProgress(rows.at(3)), 50, 5000);
    QTest::mouseClick(button(rows.at(3), "pauseButton"), Qt::LeftButton);
    // A copy of the stub under another name is queued for 3001 directly, without a download. It
    // waits until releaseInstallers.
    const QString installer = m_dir->filePath(QStringLiteral("wait.sh"));
    QVERIFY(QFile::copy(m_dir->filePath(QStringLiteral("runner stub.sh")), installer));
    actionThread->addTask(3001, installer);
    QCOMPARE(statesOf(rows), (QList<int>{0, 0, 4, 3}));

    // The rows show other entries, then these again.
    selectCategory(CatRow);
    QCOMPARE(statesOf(m_store->shownRows()).mid(0, 4), (QList<int>{0, 0, 0, 0}));
    QCOMPARE(rowProgress(m_store->shownRows().at(3)), 0);
    selectCategory(DownloadsRow);
    rows = m_store->shownRows();
    // Shown again, the rows take their state from the running downloads and the installer queue,
    // not from what the widgets showed before.
    QCOMPARE(statesOf(rows), (QList<int>{6, 0, 4, 3}));
    QCOMPARE(rowProgress(rows.at(0)), 100);
    QCOMPARE(rowProgress(rows.at(2)), 50);
    QCOMPARE(rowProgress(rows.at(3)), 50);

    // The installer ends: its row offers the install again.
    releaseInstallers();
    QTRY_COMPARE_WITH_TIMEOUT(rowState(rows.at(0)), int(SoftItem::Install), 30000);
    QVERIFY(!actionThread->hasTask(3001));
}

void TestSoftStoreTab::relayChangesReachTheRows()
{
    selectCategory(DownloadsRow);
    const QList<SoftItem*> rows = m_store->shownRows();
    Software* entry = rows.at(1)->software();
    QVERIFY(entry);

    // As the download manager page announces its actions.
    emit internalSignals->softwareStateChanged(entry, SoftItem::Paused);
    emit internalSignals->softwareProgcessChanged(entry->id, 40);
    QCOMPARE(statesOf(rows), (QList<int>{0, 3, 0, 0}));
    QCOMPARE(rowProgress(rows.at(1)), 40);
    // Progress values of 140 and -1 are both out of range and leave the row at 40.
    emit internalSignals->softwareProgcessChanged(entry->id, 140);
    emit internalSignals->softwareProgcessChanged(entry->id, -1);
    QCOMPARE(rowProgress(rows.at(1)), 40);

    // An entry on no shown row changes no row.
    Software* other = Catalogue::entry(1001);
    emit internalSignals->softwareStateChanged(other, SoftItem::Downloading);
    emit internalSignals->softwareProgcessChanged(1001, 70);
    QCOMPARE(statesOf(rows), (QList<int>{0, 3, 0, 0}));
    for (SoftItem* row : rows)
        QVERIFY(rowProgress(row) != 70);
}

void TestSoftStoreTab::actionOnARunningDownloadOnlyResends()
{
    m_http->setContent(QStringLiteral("/p/big.exe"), randomBytes(10000));
    // The stall keeps 3003's download running while the action is sent again.
    m_http->setStallAfter(5000);
    selectCategory(DownloadsRow);
    SoftItem* row = m_store->rowOf(3003);
    QTest::mouseClick(button(row, "SoftFuncBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);
    HttpGet* download = runningDownloads->value(3003);
    QVERIFY(download);

    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    QSignalSpy progress(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged);
    // A second Install for a running download only resends progress 0 and the Downloading state.
    // It keeps the same HttpGet and makes no new request.
    emit row->actionButtonClicked(SoftItem::Install, row->software());
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.first(), (QVariantList{3003, 0}));
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.first().at(1).value<SoftItem::State>(), SoftItem::Downloading);
    QCOMPARE(runningDownloads->value(3003), download);
    // The wait gives a duplicate request time to reach the fixture before the requests are
    // counted.
    QTest::qWait(100);
    QCOMPARE(requestsFor(QStringLiteral("/p/big.exe")).size(), 1);
}

void TestSoftStoreTab::finishedDownload_data()
{
    QTest::addColumn<int>("softID");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("installer");
    // The sizes equal the catalogue sizes, so the finished file passes the size check.
    QTest::newRow("installer in capitals") << 3001 << "A.EXE" << Q_INT64_C(3000) << true;
    QTest::newRow("any other file") << 3002 << "x.zip" << Q_INT64_C(10000) << false;
}

void TestSoftStoreTab::finishedDownload()
{
    QFETCH(int, softID);
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(bool, installer);
    const QByteArray body = randomBytes(int(size));
    m_http->setContent(QStringLiteral("/p/") + file, body);
    selectCategory(DownloadsRow);
    SoftItem* row = m_store->rowOf(softID);
    const QString path = downloadFolder() + QLatin1Char('/') + file;

    QTest::mouseClick(button(row, "SoftFuncBtn"), Qt::LeftButton);
    // The finished list gets the record once the whole body has been written.
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->tabs->downloadManagerTab->finishedSoftwares().isEmpty(), 5000);
    QCOMPARE(readFile(path), body);
    QVERIFY(!runningDownloads->contains(softID));
    QCOMPARE(rowProgress(row), 100);

    // The record, with the catalogue's size.
    SoftModel::DownloadedSoftware* record = m_store->tabs->downloadManagerTab->finishedSoftwares().first();
    QCOMPARE(record->softID, softID);
    QCOMPARE(record->name(), QStringLiteral("Download ") + file);
    QCOMPARE(record->filePath(), path);
    QCOMPARE(record->fileSize, size);
    QCOMPARE(record->completedDate(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    // A finished .EXE goes to the installer queue, and the stub is run with the package's path.
    // The row stays Installing until the stub is released.
    if (installer) {
        QVERIFY(actionThread->hasTask(softID));
        QCOMPARE(rowState(row), int(SoftItem::Installing));
        QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{path}, 30000);
        QVERIFY(m_urls.urls.isEmpty());
        releaseInstallers();
        QTRY_COMPARE_WITH_TIMEOUT(rowState(row), int(SoftItem::Install), 30000);
    } else {
        QVERIFY(!actionThread->hasTask(softID));
        QCOMPARE(rowState(row), int(SoftItem::Install));
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(downloadFolder())});
        // The local file URL must have exactly three slashes before an absolute path.
        QVERIFY(m_urls.urls.first().toString().startsWith(QStringLiteral("file:///")));
        QVERIFY(!m_urls.urls.first().toString().startsWith(QStringLiteral("file:////")));
        // The wait lets a wrongly started installer show up in installerRuns before the check.
        QTest::qWait(100);
        QVERIFY(installerRuns().isEmpty());
    }
}

void TestSoftStoreTab::pauseAndContinue()
{
    const QByteArray body = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/big.exe"), body);
    // Stalling after 2499 bytes of 10000, the test expects 25 percent after the nudge.
    m_http->setStallAfter(2499);
    // Released beforehand, so the installer that runs when the download ends can finish and the
    // row can return to Install within the timeout.
    releaseInstallers();
    selectCategory(DownloadsRow);
    SoftItem* row = m_store->rowOf(3003);

    QTest::mouseClick(button(row, "SoftFuncBtn"), Qt::LeftButton);
    QCOMPARE(rowState(row), int(SoftItem::Downloading));
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);
    nudgeStalled();
    QTRY_COMPARE_WITH_TIMEOUT(rowProgress(row), 25, 5000);

    QTest::mouseClick(button(row, "pauseButton"), Qt::LeftButton);
    QCOMPARE(rowState(row), int(SoftItem::Paused));
    // A paused download stays in runningDownloads. It only stops transferring.
    QTRY_VERIFY_WITH_TIMEOUT(!runningDownloads->value(3003)->isDownloading(), 5000);

    // -1 turns stalling off for the resumed request.
    m_http->setStallAfter(-1);
    QTest::mouseClick(button(row, "continueButton"), Qt::LeftButton);
    QCOMPARE(rowState(row), int(SoftItem::Downloading));
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(QStringLiteral("/p/big.exe")).size(), 2, 5000);
    // The second request carries a Range header, so continue resumes from the bytes already kept.
    QVERIFY(requestsFor(QStringLiteral("/p/big.exe")).at(1).hasHeader("Range"));
    // Lets the first, still stalled connection go. It must not spoil the resumed file.
    m_http->releaseStalls();

    QTRY_COMPARE_WITH_TIMEOUT(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1, 5000);
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/big.exe")), body);
    QTRY_COMPARE_WITH_TIMEOUT(rowState(row), int(SoftItem::Install), 5000);
}

void TestSoftStoreTab::failedTransferPausesTheRow_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("percent");
    // Dropping after 3000 of 10000 bytes leaves the row at 30 percent.
    QTest::newRow("connection closed early") << "drop" << QStringLiteral("与下载服务器的连接中断") << 30;
    QTest::newRow("content site down") << "down" << QStringLiteral("无法连接下载服务器") << 0;
    // The size case serves 10002 bytes against the catalogue's 10000.
    QTest::newRow("a file of another size than the catalogue's")
        << "size" << QStringLiteral("下载的文件大小与软件库不符（应为 10000 字节）") << 0;
}

// A transfer that fails leaves the row paused with its percentage and says
// why in the status bar; continue tries again and ends with the whole file.
void TestSoftStoreTab::failedTransferPausesTheRow()
{
    QFETCH(QString, failure);
    QFETCH(QString, cause);
    QFETCH(int, percent);
    const QByteArray body = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/d.exe"), body);
    if (failure == "drop")
        m_http->setDropAfter(3000, true);
    else if (failure == "size")
        m_http->setContent(QStringLiteral("/p/d.exe"), body + "MZ");
    else
        m_http->close();
    releaseInstallers();
    selectCategory(DownloadsRow);
    SoftItem* row = m_store->rowOf(3004);

    // QtTest fails the case if this warning is not logged, so the failure must be reported as a
    // warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 3004 from .* failed"));
    QTest::mouseClick(button(row, "SoftFuncBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rowState(row), int(SoftItem::Paused), 5000);
    QCOMPARE(rowProgress(row), percent);
    QVERIFY(!button(row, "continueButton")->isHidden());
    QVERIFY(button(row, "continueButton")->isEnabled());
    QVERIFY(!button(row, "stopButton")->isHidden());
    QCOMPARE(m_store->statusText(), QStringLiteral("Download d.exe 下载失败：%1，请点击继续重试").arg(cause));
    // The failed download stays registered, so that continue can use it.
    QVERIFY(runningDownloads->contains(3004));
    QVERIFY(m_store->tabs->downloadManagerTab->finishedSoftwares().isEmpty());
    // Nothing went to the installer, nothing is kept as the package.
    QVERIFY(!actionThread->hasTask(3004));
    QVERIFY(installerRuns().isEmpty());
    // No partial file is left under the package's own name.
    QVERIFY(!QFile::exists(downloadFolder() + QStringLiteral("/d.exe")));

    // The server is back: continue goes on from what was kept.
    m_http->setDropAfter(-1, true);
    m_http->setContent(QStringLiteral("/p/d.exe"), body);
    // The closed fixture listens again on its old port, because the catalogue URL contains that
    // port.
    if (failure == "down")
        QVERIFY(m_http->listen(m_http->port()));
    QTest::mouseClick(button(row, "continueButton"), Qt::LeftButton);
    QCOMPARE(rowState(row), int(SoftItem::Downloading));
    // The failure is over: the status bar no longer reports it.
    QVERIFY(!m_store->statusText().contains(QStringLiteral("下载失败")));
    QTRY_COMPARE_WITH_TIMEOUT(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1, 5000);
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/d.exe")), body);
    const QList<HttpFixture::Request> requests = requestsFor(QStringLiteral("/p/d.exe"));
    // When the site was down, the first attempt never reached the fixture, so only the retry is
    // recorded. The other two cases record both requests.
    QCOMPARE(requests.size(), failure == "down" ? 1 : 2);
    if (failure == "drop")
        QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=3000-"));
    QTRY_COMPARE_WITH_TIMEOUT(rowState(row), int(SoftItem::Install), 5000);
}

void TestSoftStoreTab::urlWithoutFileNameReturnsTheRow()
{
    selectCategory(DownloadsRow);
    SoftItem* row = m_store->rowOf(3004);
    // A URL that ends in "/" has no file name to save under.
    row->software()->setFileUrl(m_http->url(QStringLiteral("/p/")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 3004 not started"));
    QTest::mouseClick(button(row, "SoftFuncBtn"), Qt::LeftButton);
    // The row returns to Install at once, and no request is sent.
    QCOMPARE(rowState(row), int(SoftItem::Install));
    QVERIFY(!button(row, "SoftFuncBtn")->isHidden());
    QCOMPARE(m_store->statusText(), QStringLiteral("Download d.exe 无法下载：下载地址无效"));
    QVERIFY(!runningDownloads->contains(3004));
    QVERIFY(requestsFor(QStringLiteral("/p/")).isEmpty());
}

void TestSoftStoreTab::finishAfterSwitchingCategory()
{
    m_http->setContent(QStringLiteral("/p/x.zip"), randomBytes(10000));
    m_http->setStallAfter(5000);
    selectCategory(DownloadsRow);
    QTest::mouseClick(button(m_store->rowOf(3002), "SoftFuncBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);

    // The category switch reuses the row widgets while 3002 is still stalled.
    selectCategory(CatRow);
    const QList<SoftItem*> rows = m_store->shownRows();
    m_http->setStallAfter(-1);
    m_http->releaseStalls();
    QTRY_COMPARE_WITH_TIMEOUT(m_store->tabs->downloadManagerTab->finishedSoftwares().size(), 1, 5000);
    QVERIFY(!runningDownloads->contains(3002));
    // After finishing, the Cat rows are the same widgets, and none of them took 3002's progress or
    // state.
    QCOMPARE(m_store->shownRows(), rows);
    for (SoftItem* row : rows) {
        QCOMPARE(rowState(row), int(SoftItem::Install));
        QCOMPARE(rowProgress(row), 0);
    }
}

// Two vendors' "A.EXE": the second entry downloads its own package, which
// the installer queue and the finished list get under a name of its own.
void TestSoftStoreTab::twoEntriesWithOneFileName()
{
    const QByteArray first = randomBytes(3000);
    const QByteArray second = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/A.EXE"), first);
    // The second body is 10000 bytes, matching 3004's catalogue size, so its size check passes.
    m_http->setContent(QStringLiteral("/other-vendor/A.EXE"), second);
    selectCategory(DownloadsRow);
    m_store->rowOf(3004)->software()->setFileUrl(m_http->url(QStringLiteral("/other-vendor/A.EXE")));
    const QString firstPath = downloadFolder() + QStringLiteral("/A.EXE");
    // The second package of the same name gets " (2)" before the suffix instead of overwriting the
    // first.
    const QString secondPath = downloadFolder() + QStringLiteral("/A (2).EXE");

    QTest::mouseClick(button(m_store->rowOf(3001), "SoftFuncBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{firstPath}, 30000);
    // The first installer must end before the second download, so that installerRuns shows the two
    // paths in order.
    releaseInstallers();
    QTRY_VERIFY_WITH_TIMEOUT(!actionThread->hasTask(3001), 30000);
    QTest::mouseClick(button(m_store->rowOf(3004), "SoftFuncBtn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), (QStringList{firstPath, secondPath}), 30000);

    QCOMPARE(readFile(firstPath), first);
    QCOMPARE(readFile(secondPath), second);
    QCOMPARE(requestsFor(QStringLiteral("/other-vendor/A.EXE")).size(), 1);
    QStringList records;
    for (const SoftModel::DownloadedSoftware* record : m_store->tabs->downloadManagerTab->finishedSoftwares())
        records << QString::number(record->softID) + QLatin1Char('|') + record->filePath();
    QCOMPARE(records, (QStringList{QStringLiteral("3001|") + firstPath, QStringLiteral("3004|") + secondPath}));
}

// A package finished by a build that kept no URL beside it: the finished
// list's record of the entry vouches for it, and no request is made.
void TestSoftStoreTab::packageOfFinishedListNeedsNoRequest()
{
    const QByteArray package = randomBytes(10000);
    // The served body differs from the kept package, so an unwanted request would change the file
    // compared below.
    m_http->setContent(QStringLiteral("/p/d.exe"), randomBytes(10000));
    QVERIFY(QDir().mkpath(downloadFolder()));
    const QString path = downloadFolder() + QStringLiteral("/d.exe");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(package) == package.size());
    file.close();
    auto* record = new SoftModel::DownloadedSoftware(nullptr);
    record->softID = 3004;
    record->setName(QStringLiteral("Download d.exe"));
    record->setCompletedDate(QStringLiteral("2026-01-02"));
    record->fileSize = package.size();
    record->setFilePath(path);
    // The record vouches for the file on disk, so the click that follows goes straight to the
    // installer.
    m_store->tabs->downloadManagerTab->saveFinlishedSoftware(record);

    selectCategory(DownloadsRow);
    QTest::mouseClick(button(m_store->rowOf(3004), "SoftFuncBtn"), Qt::LeftButton);
    QCOMPARE(rowState(m_store->rowOf(3004)), int(SoftItem::Installing));
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{path}, 30000);
    QCOMPARE(readFile(path), package);
    QVERIFY(requestsFor(QStringLiteral("/p/d.exe")).isEmpty());
}

// A cache found damaged after its first page was shown, while a package of
// that page downloads: the download stays the user's to pause and continue,
// ends with its record and its installer, and the page says why it is empty.
void TestSoftStoreTab::downloadOutlivesADamagedCache()
{
    m_store.reset();
    // Entry 5 plus the 40 entries 100 to 139 make the 41 of the category.
    ZVModel::Software* package = makeSoftware(5, 1, QStringLiteral("Early package"));
    package->setFileUrl(m_http->url(QStringLiteral("/p/big.exe")));
    package->size = 10000;
    QList<ZVModel::Software*> entries{package};
    for (int i = 0; i < 40; ++i)
        entries << makeSoftware(100 + i, 1);
    writeCatalogueCache(categoryReply({makeCategory(1, QStringLiteral("Cat"), 41)}), softwareReply(entries));
    QByteArray cached = readFile(CatalogueCache::defaultPath());
    // One byte of the cache file is overwritten just after the text "soft 135", so the damage is
    // found only after the first page was shown.
    const int at = cached.indexOf("soft 135");
    QVERIFY(at > 0);
    cached[at + 5] = char(0xff);
    QVERIFY(writeFile(CatalogueCache::defaultPath(), cached));
    const QByteArray body = randomBytes(10000);
    m_http->setContent(QStringLiteral("/p/big.exe"), body);
    m_http->setStallAfter(2499);

    m_store.reset(new StorePage);
    // The fill is left pending, so the first page is shown while the rest of the cache is still
    // unread.
    QVERIFY(Catalogue::fillPending());
    SoftItem* row = m_store->rowOf(5);
    QVERIFY(row);
    emit row->actionButtonClicked(SoftItem::Install, row->software());
    // The download starts before the damage is found.
    QVERIFY(runningDownloads->contains(5));
    // Completing the fill finds the damage: the page empties and the status bar says why.
    Catalogue::completeFill();
    QVERIFY(m_store->shownRows().isEmpty());
    QVERIFY2(m_store->statusText().startsWith(QStringLiteral("本地软件库缓存已损坏，")), qPrintable(m_store->statusText()));

    DownloadManagerTab* manager = m_store->tabs->downloadManagerTab;
    // The download manager keeps the running entry although the catalogue no longer lists it.
    QCOMPARE(manager->downloadingSoftwares().size(), 1);
    QCOMPARE(manager->downloadingSoftwares().first()->name(), QStringLiteral("Early package"));
    QCOMPARE(managerRows(manager).size(), 1);
    DownloadManagerItem* running = managerRows(manager).first();
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 5000);
    running->findChild<QPushButton*>(QStringLiteral("PauseButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!runningDownloads->value(5)->isDownloading(), 5000);
    m_http->setStallAfter(-1);
    m_http->releaseStalls();
    // The wait makes sure that releasing the stall while paused sends no new request.
    QTest::qWait(100);
    QCOMPARE(requestsFor(QStringLiteral("/p/big.exe")).size(), 1);

    running->findChild<QPushButton*>(QStringLiteral("ContinueButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(manager->finishedSoftwares().size(), 1, 5000);
    // Continue resumes with a Range header from the bytes kept before the pause.
    QVERIFY(requestsFor(QStringLiteral("/p/big.exe")).at(1).hasHeader("Range"));
    const QString path = downloadFolder() + QStringLiteral("/big.exe");
    QCOMPARE(readFile(path), body);
    const SoftModel::DownloadedSoftware* record = manager->finishedSoftwares().first();
    QCOMPARE(record->softID, 5);
    QCOMPARE(record->name(), QStringLiteral("Early package"));
    QCOMPARE(record->filePath(), path);
    QTRY_COMPARE_WITH_TIMEOUT(installerRuns(), QStringList{path}, 30000);
    releaseInstallers();
    // The installer ended: nothing is shown as running any more.
    QTRY_VERIFY_WITH_TIMEOUT(manager->downloadingSoftwares().isEmpty(), 30000);
    QVERIFY(managerRows(manager).isEmpty());
}

// moc output is included here because the Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestSoftStoreTab)
#include "tst_softstoretab.moc"
