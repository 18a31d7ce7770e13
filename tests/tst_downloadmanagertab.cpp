// The download manager page: its two categories, the running list that
// follows the relay, the finished list kept across restarts, and the title
// bar's buttons, with real downloads from a loopback HTTP server.
#include "support/catalogueobjects.h"
#include "support/downloadpage.h"
#include "support/files.h"
#include "support/showntext.h"
#include "support/urlcatcher.h"
#include "support/downloadlists.h"

#include "downloadmanageritem.h"
#include "downloadmanagertab.h"
#include "downloadtitlelabel.h"
#include "httpfixture.h"
#include "httpget.h"
#include "internalconfigure.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "softcategorylistview.h"
#include "softlistview.h"
#include "statusbar.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/qunqlite.h"
#include "zvcore/core/storekeys.h"
#include "platform/testing/privatetmpfs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using SoftModel::DownloadedSoftware;
using ZvTest::HttpFixture;

namespace {

// What the user sees of the page.
struct PageView
{
    // Holds only the page pointer; each accessor looks its widget up again, so it stays right
    // after the page rebuilds its rows.
    explicit PageView(DownloadManagerTab* page)
        : page(page)
    {
    }
    SoftListView* list() const { return page->findChild<SoftListView*>(); }
    DownloadTitleLabel* titleBar() const { return page->findChild<DownloadTitleLabel*>(); }
    // Title bar buttons are found by object name: ActionButton, CancelAllButton, ClearAllButton
    // and OpenDownloadDirButton.
    QToolButton* button(const char* name) const { return titleBar()->findChild<QToolButton*>(QLatin1String(name)); }
    // The first QLabel under the title bar is the count text, whose number sits in the markup that
    // bold builds.
    QString countText() const { return titleBar()->findChild<QLabel*>()->text(); }
    SoftCategoryListView* categories() const { return page->findChild<SoftCategoryListView*>(); }
    QStringList categoryTexts() const
    {
        QStringList out;
        // Rows of the category model in order: row 0 is the running category, row 1 the finished
        // one.
        QAbstractItemModel* model = categories()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString();
        return out;
    }
    bool noItemShown() const
    {
        return !list()->findChild<QLabel*>(QStringLiteral("DownloadManagerNoItemLabel"))->isHidden();
    }
    QList<DownloadManagerItem*> rows() const
    {
        QList<DownloadManagerItem*> out;
        // Rows in list order; an item that is not a DownloadManagerItem would come through as
        // null.
        for (int i = 0; i < list()->count(); ++i)
            out << qobject_cast<DownloadManagerItem*>(list()->itemAt(i));
        return out;
    }
    DownloadManagerItem* rowOf(int id) const
    {
        for (DownloadManagerItem* row : rows()) {
            // Rows without a software are skipped, so this finds the row of a running download by
            // its id.
            if (row->software() && row->software()->id == id)
                return row;
        }
        return nullptr;
    }
    void select(int category) const
    {
        QAbstractItemModel* model = categories()->model();
        // Selecting the index is what switches the page's category; 0 is running, 1 finished.
        categories()->selectionModel()->select(model->index(category, 0), QItemSelectionModel::ClearAndSelect);
    }

    DownloadManagerTab* page;
};

QString status(DownloadManagerItem* row)
{
    return row->findChild<QLabel*>(QStringLiteral("StatusLabel"))->text();
}

int progress(DownloadManagerItem* row)
{
    return row->findChild<QProgressBar*>(QStringLiteral("DownloadManagerProgressBar"))->value();
}

// The whole name a row shows: the label elides it to the room the row has
// left, which in the downloading form of a narrow page can be none.
QString name(DownloadManagerItem* row)
{
    return shownToolTip(row->findChild<QLabel*>(QStringLiteral("NameLabel")));
}

QStringList namesOf(const QList<DownloadManagerItem*>& rows)
{
    QStringList out;
    for (DownloadManagerItem* row : rows)
        out << name(row);
    return out;
}

QStringList describe(const QList<DownloadedSoftware*>& list)
{
    QStringList out;
    for (DownloadedSoftware* r : list)
        out << QString::number(r->softID) + QLatin1Char('|') + r->name() + QLatin1Char('|') + r->filePath();
    return out;
}

QStringList stored()
{
    // Reads the finished list straight from the store, as a new start would, and deletes the
    // records it made.
    const QList<DownloadedSoftware*> list = InternalConfigure::loadDownloadedSoftware();
    const QStringList out = describe(list);
    qDeleteAll(list);
    return out;
}

QString bold(const QString& count)
{
    // An empty count still gives the bold tags with nothing inside, as the empty-list texts
    // expect.
    return QStringLiteral("<b style='color:#00ac08'>%1</b>").arg(count);
}

} // namespace

class TestDownloadManagerTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRun();
    void counts_data();
    void counts();
    void relayStatesReachRunningRows();
    void categorySwitchShowsOneCategory();
    void finishedListAcrossRestart();
    void sameSoftwareFinishedTwice();
    void clearList();
    void cancelAllKeepsTemporaryFiles();
    void allStartAndAllPause();
    void resumeAnnouncesBeforeTheDownloaderReports_data();
    void resumeAnnouncesBeforeTheDownloaderReports();
    void stopFromTheRow();
    void finishingDuringARebuildLosesNothing();
    void buttonsAreOffDuringARebuild();
    void rebuildTakesStatesFromDownloadsAndInstallers();
    void unreadableListIsSaid_data();
    void unreadableListIsSaid();
    void failedSaveKeepsTheRecord_data();
    void failedSaveKeepsTheRecord();

private:
    // A file in the download folder, as a finished package.
    QString package(const QString& file)
    {
        // Writes a few bytes so the file exists; a record whose file is gone is dropped when the
        // list is loaded.
        QDir().mkpath(HttpGet::downloadFolder());
        const QString path = HttpGet::downloadFolder() + QLatin1Char('/') + file;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("package");
        return path;
    }
    Software* software(int id)
    {
        Software* s = makeSoftware(id, 1, QStringLiteral("Soft %1").arg(id));
        // Parented to m_catalogue, so cleanup deletes every software a test made, after the page
        // is gone.
        s->setParent(&m_catalogue);
        return s;
    }
    // A download in the map, held by the server after its first bytes.
    HttpGet* startDownload(int id)
    {
        // Put in the map before it starts, so the page finds it by id; the server holds each
        // transfer after 1000 bytes.
        auto* download = new HttpGet;
        runningDownloads->insert(id, download);
        download->download(id, m_http->url(QStringLiteral("/p/pkg%1.exe").arg(id)));
        return download;
    }
    std::unique_ptr<DownloadManagerTab> newPage()
    {
        std::unique_ptr<DownloadManagerTab> page(new DownloadManagerTab);
        // Shown at a fixed size, so the rows get the same layout on every run.
        page->resize(770, 620);
        page->show();
        return page;
    }

    // Made new for each test; init points the config file, the program folder and HttpGet's folder
    // at it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Loopback server that init fills with the packages pkg1 to pkg9 and sets to hold each
    // transfer after its first 1000 bytes.
    std::unique_ptr<HttpFixture> m_http;
    // Parent of every Software a test makes through software().
    QObject m_catalogue;
    // Collects file URLs passed to QDesktopServices::openUrl, so opening the download folder is
    // recorded instead of performed.
    UrlCatcher m_urls;
};

void TestDownloadManagerTab::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    SoftItem::registerMetaTypes();
}

void TestDownloadManagerTab::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    HttpGet::setProgramDirForTest(m_dir->path());
    internalSignals = new SoftModel::InternalSignals;
    runningDownloads = new QMap<int, HttpGet*>;
    m_http.reset(new HttpFixture);
    QVERIFY(m_http->listen());
    // 200000 bytes each, filled with a different letter per id, so the packages of different ids
    // differ.
    for (int id = 1; id <= 9; ++id)
        m_http->setContent(QStringLiteral("/p/pkg%1.exe").arg(id), QByteArray(200000, char('a' + id)));
    // Transfers stop receiving after 1000 bytes, so downloads stay running until a test pauses,
    // stops or nudges them.
    m_http->setStallAfter(1000);
}

void TestDownloadManagerTab::cleanup()
{
    // Only tests that made the action thread reach this; its installer is released before the
    // thread is deleted.
    if (actionThread) {
        InstallerStub(m_dir->path()).release();
        delete actionThread;
        actionThread = nullptr;
    }
    qDeleteAll(*runningDownloads);
    delete runningDownloads;
    runningDownloads = nullptr;
    delete internalSignals;
    internalSignals = nullptr;
    m_http.reset();
    // Deleted after the page, so no row outlives the software it shows.
    qDeleteAll(m_catalogue.children());
    HttpGet::setProgramDirForTest(QString());
    m_dir.reset();
}

void TestDownloadManagerTab::firstRun()
{
    auto page = newPage();
    PageView view(page.get());
    // With nothing running the count is empty bold tags followed by the no-downloads text.
    QCOMPARE(view.countText(), bold(QString()) + QStringLiteral("  没有正在下载的软件"));
    QCOMPARE(view.categoryTexts(), (QStringList{QStringLiteral("  正在下载"), QStringLiteral("  下载完成")}));
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("DownloadCategoryListTitleLabel"))->text(),
             QStringLiteral("     下载管理"));
    QVERIFY(view.noItemShown());
    // Nothing to start or cancel yet, but the download folder can always be opened.
    QVERIFY(!view.button("ActionButton")->isEnabled());
    QVERIFY(!view.button("CancelAllButton")->isEnabled());
    QVERIFY(view.button("OpenDownloadDirButton")->isEnabled());
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部开始"));
    QVERIFY(view.button("ClearAllButton")->isHidden());

    // The finished category shows the clear button and hides the action button.
    view.select(1);
    QCOMPARE(view.countText(), bold(QString()) + QStringLiteral("  没有下载完成的软件"));
    QVERIFY(view.noItemShown());
    QVERIFY(!view.button("ClearAllButton")->isHidden());
    QVERIFY(view.button("ActionButton")->isHidden());

    QTest::mouseClick(view.button("OpenDownloadDirButton"), Qt::LeftButton);
    // The folder opened is Download under the program folder set in init.
    QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("Download")))});
    m_urls.urls.clear();
}

void TestDownloadManagerTab::counts_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("finished");
    QTest::newRow("three running") << 3 << 0;
    QTest::newRow("two finished") << 0 << 2;
    QTest::newRow("both") << 1 << 12;
}

void TestDownloadManagerTab::counts()
{
    QFETCH(int, running);
    QFETCH(int, finished);
    auto page = newPage();
    PageView view(page.get());
    for (int i = 0; i < finished; ++i)
        page->saveFinlishedSoftware(TestLists::record(100 + i, QStringLiteral("F%1").arg(i), 1, package(QString::number(i))));
    for (int i = 0; i < running; ++i)
        emit internalSignals->softwareStateChanged(software(1 + i), SoftItem::Paused);

    // A category shows its count in brackets only when it is not zero: the "both" row gives "(1)"
    // and "(12)".
    QCOMPARE(view.categoryTexts(),
             (QStringList{running ? QStringLiteral("  正在下载(%1)").arg(running) : QStringLiteral("  正在下载"),
                          finished ? QStringLiteral("  下载完成(%1)").arg(finished) : QStringLiteral("  下载完成")}));
    QCOMPARE(view.countText(), running ? bold(QString::number(running)) + QStringLiteral(" 款软件正在下载")
                                       : bold(QString()) + QStringLiteral("  没有正在下载的软件"));
    QCOMPARE(view.rows().size(), running);
    QCOMPARE(view.noItemShown(), running == 0);
    QCOMPARE(view.button("CancelAllButton")->isEnabled(), running > 0);

    view.select(1);
    QCOMPARE(view.countText(), finished ? bold(QString::number(finished)) + QStringLiteral(" 款软件已下载完成")
                                        : bold(QString()) + QStringLiteral("  没有下载完成的软件"));
    QCOMPARE(view.rows().size(), finished);
    QCOMPARE(view.button("ClearAllButton")->isEnabled(), finished > 0);
}

void TestDownloadManagerTab::relayStatesReachRunningRows()
{
    auto page = newPage();
    PageView view(page.get());
    Software* s = software(4);
    // This progress comes before any row for id 4 exists; the second report, after the Paused
    // state, is the one the row must show.
    emit internalSignals->softwareProgcessChanged(4, 42);
    emit internalSignals->softwareStateChanged(s, SoftItem::Paused);
    emit internalSignals->softwareProgcessChanged(4, 42);
    QCOMPARE(view.rows().size(), 1);
    DownloadManagerItem* row = view.rowOf(4);
    QVERIFY(row);
    QCOMPARE(status(row), QStringLiteral("暂停下载"));
    QCOMPARE(progress(row), 42);

    emit internalSignals->softwareStateChanged(s, SoftItem::Downloading);
    QCOMPARE(status(row), QStringLiteral("正在下载"));
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部暂停"));
    // Nothing runs in the map: the pause mode is worked out again.
    emit internalSignals->softwareStateChanged(s, SoftItem::Installing);
    QCOMPARE(status(row), QStringLiteral("正在安装"));
    // Installing shows the bar full at 100, whatever progress came before.
    QCOMPARE(progress(row), 100);
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部开始"));
    // A state the page does not follow adds the software and nothing more.
    emit internalSignals->softwareStateChanged(software(5), SoftItem::Run);
    QCOMPARE(view.rows().size(), 2);
    // A null software is ignored: still two rows.
    emit internalSignals->softwareStateChanged(nullptr, SoftItem::Paused);
    QCOMPARE(view.rows().size(), 2);

    QPointer<DownloadManagerItem> gone = row;
    // Install takes the row out of the running list at once; the widget is deleted later, hence
    // the QTRY below.
    emit internalSignals->softwareStateChanged(s, SoftItem::Install);
    QCOMPARE(namesOf(view.rows()), QStringList{QStringLiteral("Soft 5")});
    QTRY_VERIFY(gone.isNull());
    // The running category's count drops to one.
    QCOMPARE(view.categoryTexts().first(), QStringLiteral("  正在下载(1)"));
}

void TestDownloadManagerTab::categorySwitchShowsOneCategory()
{
    auto page = newPage();
    PageView view(page.get());
    for (int id = 1; id <= 3; ++id)
        emit internalSignals->softwareStateChanged(software(id), SoftItem::Paused);
    // Finished records, one of them with a running software's id.
    for (int id : {2, 20, 21, 22, 23})
        page->saveFinlishedSoftware(TestLists::record(id, QStringLiteral("done %1").arg(id), 1, package(QString::number(id))));
    // loadingData fires twice per switch: once when the rebuild starts and once when it ends.
    QSignalSpy loading(page.get(), &DownloadManagerTab::loadingData);

    view.select(1);
    QCOMPARE(loading.size(), 2);
    // Finished rows come in saving order and include id 2, although a software with that id is
    // running.
    QCOMPARE(namesOf(view.rows()), (QStringList{QStringLiteral("done 2"), QStringLiteral("done 20"),
                                                QStringLiteral("done 21"), QStringLiteral("done 22"),
                                                QStringLiteral("done 23")}));
    for (DownloadManagerItem* row : view.rows())
        QVERIFY(row->findChild<QProgressBar*>()->isHidden());

    // A download of id 2 goes on meanwhile: the finished row with that id
    // keeps its form.
    DownloadManagerItem* finishedTwo = view.rows().first();
    const int before = progress(finishedTwo);
    emit internalSignals->softwareStateChanged(software(2), SoftItem::Downloading);
    emit internalSignals->softwareProgcessChanged(2, 77);
    QVERIFY(!finishedTwo->findChild<QPushButton*>(QStringLiteral("InstallButton"))->isHidden());
    QVERIFY(finishedTwo->findChild<QProgressBar*>()->isHidden());
    // Progress for id 2 goes to the running row, not to the finished row of the same id.
    QCOMPARE(progress(finishedTwo), before);

    view.select(0);
    // Back to running: the three paused softwares, rebuilt from the page's own list.
    QCOMPARE(view.rows().size(), 3);
    QCOMPARE(namesOf(view.rows()), (QStringList{QStringLiteral("Soft 1"), QStringLiteral("Soft 2"), QStringLiteral("Soft 3")}));
    // Rows are refilled and their state taken from the map: none of these
    // downloads is in it, so their form is kept.
    view.select(1);
    QCOMPARE(view.rows().size(), 5);
}

void TestDownloadManagerTab::finishedListAcrossRestart()
{
    // other.zip is shared by two records, and id 1 appears twice.
    const QString kept = package(QStringLiteral("kept.exe"));
    const QString deleted = package(QStringLiteral("deleted.exe"));
    const QString other = package(QStringLiteral("other.zip"));
    QList<DownloadedSoftware*> list{TestLists::record(1, QStringLiteral("Kept"), 1, kept),
                                    TestLists::record(2, QStringLiteral("Deleted"), 1, deleted),
                                    TestLists::record(1, QStringLiteral("Kept again"), 1, other),
                                    TestLists::record(3, QStringLiteral("Other"), 1, other)};
    // Saved straight to the store, as an earlier run would have left it.
    InternalConfigure::saveDownloadedSoftware(list);
    qDeleteAll(list);
    // With its file gone, "Deleted" is dropped when the list is loaded.
    QVERIFY(QFile::remove(deleted));

    {
        auto page = newPage();
        PageView view(page.get());
        // Loading keeps the first record per id and drops records whose file is missing: "Kept
        // again", a second id 1, and "Deleted" go, leaving two.
        QCOMPARE(describe(page->finishedSoftwares()),
                 (QStringList{QStringLiteral("1|Kept|") + kept, QStringLiteral("3|Other|") + other}));
        QCOMPARE(view.categoryTexts().last(), QStringLiteral("  下载完成(2)"));
        // The file keeps the dropped records until the next save.
        QCOMPARE(stored().size(), 4);
        // This save writes the page's own list, so the dropped records leave the store now.
        page->saveFinlishedSoftware(TestLists::record(4, QStringLiteral("New"), 1, package(QStringLiteral("new.exe"))));
        QCOMPARE(stored(), (QStringList{QStringLiteral("1|Kept|") + kept, QStringLiteral("3|Other|") + other,
                                        QStringLiteral("4|New|") + HttpGet::downloadFolder() + QStringLiteral("/new.exe")}));
    }
    // A new page reads the three saved records back.
    auto page = newPage();
    QCOMPARE(page->finishedSoftwares().size(), 3);
}

void TestDownloadManagerTab::sameSoftwareFinishedTwice()
{
    auto page = newPage();
    page->saveFinlishedSoftware(TestLists::record(6, QStringLiteral("First"), 1, package(QStringLiteral("a.exe"))));
    QPointer<DownloadedSoftware> second =
        TestLists::record(6, QStringLiteral("Second"), 1, package(QStringLiteral("b.exe")));
    second->setCompletedDate(QStringLiteral("2020-01-01"));
    page->saveFinlishedSoftware(second);
    // The page deletes the second record instead of adding it; the first keeps its name and date,
    // and the store holds one record.
    QVERIFY(second.isNull());
    QCOMPARE(page->finishedSoftwares().size(), 1);
    QCOMPARE(page->finishedSoftwares().first()->name(), QStringLiteral("First"));
    QCOMPARE(page->finishedSoftwares().first()->completedDate(), QStringLiteral("2014-03-05"));
    QCOMPARE(stored().size(), 1);
}

void TestDownloadManagerTab::clearList()
{
    auto page = newPage();
    PageView view(page.get());
    QStringList files;
    for (int id = 1; id <= 3; ++id) {
        files << package(QStringLiteral("p%1.exe").arg(id));
        page->saveFinlishedSoftware(TestLists::record(id, QStringLiteral("n"), 1, files.last()));
    }
    view.select(1);
    QCOMPARE(view.rows().size(), 3);
    // Clearing empties the rows, the page's list and the store, and leaves the package files on
    // disk.
    QTest::mouseClick(view.button("ClearAllButton"), Qt::LeftButton);
    QCOMPARE(view.rows().size(), 0);
    QCOMPARE(page->finishedSoftwares().size(), 0);
    QCOMPARE(stored(), QStringList());
    QVERIFY(view.noItemShown());
    QCOMPARE(view.categoryTexts().last(), QStringLiteral("  下载完成"));
    for (const QString& file : files)
        QVERIFY(QFile::exists(file));
}

void TestDownloadManagerTab::cancelAllKeepsTemporaryFiles()
{
    auto page = newPage();
    PageView view(page.get());
    // Made before the downloads start, so it also sees their Downloading announcements; these are
    // cleared before the cancel.
    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    for (int id : {1, 2}) {
        startDownload(id);
        emit internalSignals->softwareStateChanged(software(id), SoftItem::Downloading);
    }
    // Waits until the server holds both transfers, so both downloads are really running before the
    // cancel.
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 2, 20000);
    QCOMPARE(view.rows().size(), 2);
    states.clear();

    QTest::mouseClick(view.button("CancelAllButton"), Qt::LeftButton);
    QVERIFY(runningDownloads->isEmpty());
    QCOMPARE(view.rows().size(), 0);
    // Each cancelled download is announced as Install.
    QCOMPARE(states.size(), 2);
    for (const QList<QVariant>& state : states)
        QCOMPARE(state.at(1).value<SoftItem::State>(), SoftItem::Install);
    // With nothing left running, the action button offers start all again and the running count
    // disappears.
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部开始"));
    QCOMPARE(view.categoryTexts().first(), QStringLiteral("  正在下载"));
    for (int id : {1, 2}) {
        const QString base = HttpGet::downloadFolder() + QStringLiteral("/pkg%1.exe").arg(id);
        // The temporary files beside each package stay on disk after the cancel.
        QVERIFY(QFile::exists(base + QStringLiteral(".zv")));
        QVERIFY(QFile::exists(base + QStringLiteral(".zv.td")));
    }
}

void TestDownloadManagerTab::allStartAndAllPause()
{
    auto page = newPage();
    PageView view(page.get());
    for (int id : {1, 2}) {
        startDownload(id);
        emit internalSignals->softwareStateChanged(software(id), SoftItem::Downloading);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 2, 20000);
    // With downloads running, the action button offers pause all.
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部暂停"));

    // Pausing one of two from its row leaves "pause all" on offer.
    QTest::mouseClick(view.rowOf(1)->findChild<QPushButton*>(QStringLiteral("PauseButton")), Qt::LeftButton);
    QCOMPARE(status(view.rowOf(1)), QStringLiteral("暂停下载"));
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部暂停"));
    QTest::mouseClick(view.rowOf(2)->findChild<QPushButton*>(QStringLiteral("PauseButton")), Qt::LeftButton);
    // Only when no download is running does the button switch to start all.
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部开始"));
    QVERIFY(!runningDownloads->value(1)->isDownloading());
    QVERIFY(!runningDownloads->value(2)->isDownloading());

    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    QTest::mouseClick(view.button("ActionButton"), Qt::LeftButton);
    // Start all announces Downloading for each paused download, ids 1 then 2, and sets each
    // transfer running again.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).at(1).value<SoftItem::State>(), SoftItem::Downloading);
    QCOMPARE(states.at(1).at(0).value<Software*>()->id, 2);
    QVERIFY(runningDownloads->value(1)->isDownloading());
    QVERIFY(runningDownloads->value(2)->isDownloading());
    QCOMPARE(status(view.rowOf(1)), QStringLiteral("正在下载"));
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部暂停"));

    states.clear();
    QTest::mouseClick(view.button("ActionButton"), Qt::LeftButton);
    QCOMPARE(states.size(), 2);
    // Pause all announces Paused for each download and stops each transfer.
    QCOMPARE(states.at(1).at(1).value<SoftItem::State>(), SoftItem::Paused);
    QVERIFY(!runningDownloads->value(1)->isDownloading());
    QCOMPARE(status(view.rowOf(2)), QStringLiteral("暂停下载"));
    QCOMPARE(view.button("ActionButton")->text(), QStringLiteral("全部开始"));
    // The button stays enabled, so the downloads can be started again.
    QVERIFY(view.button("ActionButton")->isEnabled());
}

// A resume can end at once (the package is there already): whatever the
// downloader then reports must come after the downloading state, or the
// entry would be left looking busy with nothing behind it.
void TestDownloadManagerTab::resumeAnnouncesBeforeTheDownloaderReports_data()
{
    QTest::addColumn<bool>("fromTheRow");
    QTest::newRow("start all") << false;
    QTest::newRow("the row's continue") << true;
}

void TestDownloadManagerTab::resumeAnnouncesBeforeTheDownloaderReports()
{
    QFETCH(bool, fromTheRow);
    auto page = newPage();
    PageView view(page.get());
    HttpGet* download = startDownload(1);
    emit internalSignals->softwareStateChanged(software(1), SoftItem::Downloading);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 20000);
    QTest::mouseClick(view.rowOf(1)->findChild<QPushButton*>(QStringLiteral("PauseButton")), Qt::LeftButton);
    QVERIFY(!download->isDownloading());
    // Meanwhile the whole package of that URL arrived by another way.
    QVERIFY(writeFile(HttpGet::downloadFolder() + QStringLiteral("/pkg1.exe"), QByteArray("MZ")));
    // The .zv.src file holds this download's URL beside the package.
    QVERIFY(writeFile(HttpGet::downloadFolder() + QStringLiteral("/pkg1.exe.zv.src"),
                      m_http->url(QStringLiteral("/p/pkg1.exe")).toUtf8()));

    QStringList order;
    // Both connections add to order as things happen, with the page as context so they go when it
    // does.
    connect(internalSignals, &SoftModel::InternalSignals::softwareStateChanged, page.get(),
            [&](Software*, SoftItem::State state) { order << QStringLiteral("state %1").arg(int(state)); });
    connect(download, &HttpGet::finished, page.get(), [&] { order << QStringLiteral("finished"); });
    if (fromTheRow)
        QTest::mouseClick(view.rowOf(1)->findChild<QPushButton*>(QStringLiteral("ContinueButton")), Qt::LeftButton);
    else
        QTest::mouseClick(view.button("ActionButton"), Qt::LeftButton);
    // Downloading must be announced before the download's finished signal, whichever button
    // resumed it.
    QCOMPARE(order, (QStringList{QStringLiteral("state %1").arg(int(SoftItem::Downloading)), QStringLiteral("finished")}));
}

void TestDownloadManagerTab::stopFromTheRow()
{
    auto page = newPage();
    PageView view(page.get());
    QPointer<HttpGet> download = startDownload(3);
    emit internalSignals->softwareStateChanged(software(3), SoftItem::Downloading);
    // A second, paused software that must stay in the list when the first is stopped.
    emit internalSignals->softwareStateChanged(software(4), SoftItem::Paused);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 1, 20000);

    QPointer<DownloadManagerItem> row = view.rowOf(3);
    // The page takes the row out inside the row's own click.
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("StopButton")), Qt::LeftButton);
    // The row is gone from the list as soon as the click returns; the widget and the download are
    // deleted later.
    QCOMPARE(namesOf(view.rows()), QStringList{QStringLiteral("Soft 4")});
    QVERIFY(!runningDownloads->contains(3));
    QTRY_VERIFY(row.isNull());
    QTRY_VERIFY(download.isNull());
    // The temporary .zv file of the stopped download stays on disk.
    QVERIFY(QFile::exists(HttpGet::downloadFolder() + QStringLiteral("/pkg3.exe.zv")));
}

void TestDownloadManagerTab::finishingDuringARebuildLosesNothing()
{
    auto page = newPage();
    PageView view(page.get());
    for (int id = 1; id <= 5; ++id)
        page->saveFinlishedSoftware(TestLists::record(id, QStringLiteral("done %1").arg(id), 1, package(QString::number(id))));
    emit internalSignals->softwareStateChanged(software(40), SoftItem::Downloading);
    emit internalSignals->softwareStateChanged(software(41), SoftItem::Downloading);

    // While the rows are refilled a download finishes, another is stopped
    // and a third starts.
    bool queued = false;
    // On the first rebuild start, a burst of relay events is queued, so they arrive while the rows
    // are being refilled.
    connect(page.get(), &DownloadManagerTab::loadingData, this, [&](bool loading) {
        if (!loading || queued)
            return;
        queued = true;
        // Queued, so the burst runs from the event loop during the rebuild rather than inside the
        // loadingData signal.
        QMetaObject::invokeMethod(page.get(), [&] {
            // 40 finishes and its record is saved, 41 is stopped, and 42 starts.
            emit internalSignals->softwareStateChanged(software(40), SoftItem::Installing);
            page->saveFinlishedSoftware(
                TestLists::record(40, QStringLiteral("done 40"), 1, package(QStringLiteral("40"))));
            emit internalSignals->softwareStateChanged(software(40), SoftItem::Install);
            emit internalSignals->softwareStateChanged(software(41), SoftItem::Install);
            emit internalSignals->softwareStateChanged(software(42), SoftItem::Downloading);
        }, Qt::QueuedConnection);
    });
    view.select(1);
    QVERIFY(queued);

    const QStringList names{QStringLiteral("done 1"), QStringLiteral("done 2"), QStringLiteral("done 3"),
                            QStringLiteral("done 4"), QStringLiteral("done 5"), QStringLiteral("done 40")};
    // The record saved during the rebuild is at the end of the finished rows.
    QCOMPARE(namesOf(view.rows()), names);
    QCOMPARE(stored().size(), 6);
    QCOMPARE(view.countText(), bold(QStringLiteral("6")) + QStringLiteral(" 款软件已下载完成"));
    // Running holds only 42, since 40 and 41 left with Install; finished holds six.
    QCOMPARE(view.categoryTexts(), (QStringList{QStringLiteral("  正在下载(1)"), QStringLiteral("  下载完成(6)")}));
    // The categories are enabled again once the rebuild ends.
    QVERIFY(view.categories()->isEnabled());

    // Set again so the handler queues no second burst on the next switch.
    queued = true;
    view.select(0);
    QCOMPARE(namesOf(view.rows()), QStringList{QStringLiteral("Soft 42")});
}

void TestDownloadManagerTab::buttonsAreOffDuringARebuild()
{
    auto page = newPage();
    PageView view(page.get());
    for (int id = 1; id <= 3; ++id)
        page->saveFinlishedSoftware(TestLists::record(id, QStringLiteral("n"), 1, package(QString::number(id))));
    QList<bool> seen;
    // Checks from within the rebuild that the clear button and the categories are off, then tries
    // a click.
    connect(page.get(), &DownloadManagerTab::loadingData, this, [&](bool loading) {
        if (loading)
            QMetaObject::invokeMethod(page.get(), [&] {
                seen << view.button("ClearAllButton")->isEnabled() << view.categories()->isEnabled();
                // A press now would find nothing to act on.
                QTest::mouseClick(view.button("ClearAllButton"), Qt::LeftButton);
            }, Qt::QueuedConnection);
    });
    view.select(1);
    // Both were off while the rows were being refilled.
    QCOMPARE(seen, (QList<bool>{false, false}));
    QCOMPARE(view.rows().size(), 3);
    // The click during the rebuild cleared nothing: three rows and three stored records.
    QCOMPARE(stored().size(), 3);
    QVERIFY(view.button("ClearAllButton")->isEnabled());
}

// The running list's rows, rebuilt by a category switch, show what the
// downloads and the installer queue say, whatever the relay said last.
void TestDownloadManagerTab::rebuildTakesStatesFromDownloadsAndInstallers()
{
    // InstallerStub lists in runs() each installer the action thread starts.
    InstallerStub installer(m_dir->path());
    QVERIFY(installer.install());
    actionThread = new SoftActionThread;
    auto page = newPage();
    PageView view(page.get());
    // Both held after their first 1000 bytes: half of one, a quarter of the other.
    m_http->setContent(QStringLiteral("/p/pkg1.exe"), QByteArray(2000, 'a'));
    m_http->setContent(QStringLiteral("/p/pkg2.exe"), QByteArray(4000, 'b'));
    startDownload(1);
    startDownload(2);
    QTRY_COMPARE_WITH_TIMEOUT(m_http->stalledCount(), 2, 20000);
    nudgeStalled(*m_http);
    // Progress is polled, since each download reports it from its own transfer.
    QTRY_COMPARE_WITH_TIMEOUT(runningDownloads->value(1)->progress(), 50, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(runningDownloads->value(2)->progress(), 25, 5000);
    // Download 2 is paused directly, without any announcement, so only the download itself knows.
    runningDownloads->value(2)->pause();
    QVERIFY(!runningDownloads->value(2)->isDownloading());
    // Task 3 starts an installer; waiting for its run means id 3 is being installed.
    actionThread->addTask(3, package(QStringLiteral("setup3.exe")));
    QTRY_COMPARE_WITH_TIMEOUT(installer.runs().size(), 1, 30000);

    // The relay now says the opposite of each true state, with wrong progress, and the rows follow
    // it.
    emit internalSignals->softwareStateChanged(software(1), SoftItem::Paused);
    emit internalSignals->softwareProgcessChanged(1, 7);
    emit internalSignals->softwareStateChanged(software(2), SoftItem::Downloading);
    emit internalSignals->softwareProgcessChanged(2, 9);
    emit internalSignals->softwareStateChanged(software(3), SoftItem::Paused);
    QCOMPARE(status(view.rowOf(1)), QStringLiteral("暂停下载"));
    QCOMPARE(status(view.rowOf(2)), QStringLiteral("正在下载"));
    QCOMPARE(status(view.rowOf(3)), QStringLiteral("暂停下载"));

    // Switching away and back rebuilds the running rows.
    view.select(1);
    view.select(0);
    QCOMPARE(namesOf(view.rows()), (QStringList{QStringLiteral("Soft 1"), QStringLiteral("Soft 2"), QStringLiteral("Soft 3")}));
    // After the rebuild each row shows its download's state and progress, or the installer's, not
    // the relay's.
    QCOMPARE(status(view.rowOf(1)), QStringLiteral("正在下载"));
    QCOMPARE(progress(view.rowOf(1)), 50);
    QCOMPARE(status(view.rowOf(2)), QStringLiteral("暂停下载"));
    QCOMPARE(progress(view.rowOf(2)), 25);
    QCOMPARE(status(view.rowOf(3)), QStringLiteral("正在安装"));
}

void TestDownloadManagerTab::unreadableListIsSaid_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a store") << "bytes";
    QTest::newRow("a list written under another key") << "key";
}

// The finished category comes up empty: the status bar says why.
void TestDownloadManagerTab::unreadableListIsSaid()
{
    QFETCH(QString, damage);
    const QString config = InternalConfigure::configPath();
    QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
    // Two ways to make the stored list unreadable: a file of repeated bytes that is not a store,
    // or a store whose list value cannot be read back.
    if (damage == "bytes") {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    } else {
        QUnQLite db;
        QVERIFY(db.open(config, QUnQLite::Create));
        // The key is stored the way the code writes it, but the value is plain text, so reading
        // fails at the value.
        QVERIFY(db.store(ZVCore::CommonFunc::encryptString(QStringLiteral("downloaded_software"), ZVCore::storeKeyText()),
                         QStringLiteral("not enciphered with this build's key")));
    }
    // Made before the page, which loads its list when it is built.
    StatusBar bar;
    auto page = newPage();
    QVERIFY(page->finishedSoftwares().isEmpty());
    // The message names the list, says it cannot be read, and gives the config path with native
    // separators.
    QVERIFY2(bar.text().contains(QStringLiteral("下载完成列表")) && bar.text().contains(QStringLiteral("无法读取"))
                 && bar.text().contains(QDir::toNativeSeparators(config)),
             qPrintable(bar.text()));
}

void TestDownloadManagerTab::failedSaveKeepsTheRecord_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("atExit"); // saved at exit, or at the next change
    QTest::newRow("disk full, saved at the next change") << "full" << false;
    QTest::newRow("disk full, saved at exit") << "full" << true;
    QTest::newRow("a file where the cache folder goes, saved at exit") << "file" << true;
}

// "cache/config" on a full disk (or where nothing can be written): the new
// record stays on screen and in memory, the status bar says it was not
// saved, and it reaches the disk once there is room.
void TestDownloadManagerTab::failedSaveKeepsTheRecord()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, atExit);
    const QString config = InternalConfigure::configPath();
    const QString cacheFolder = QFileInfo(config).absolutePath();
    // A full disk is a tmpfs of one page, seen by this thread alone (a mount
    // namespace of its own) and taken away at the end: a link to /dev/full
    // under the name would only be replaced by a file of our own.
    struct Unmount {
        // Set only after the mount succeeds, so the destructor unmounts only what was mounted.
        QString folder;
        ~Unmount()
        {
            if (!folder.isEmpty())
                Platform::unmountPrivate(folder);
        }
    } unmount;
    // A private tmpfs of one page and 8 inodes over the cache folder; skipped where no mount
    // namespace can be made.
    if (obstacle == "full") {
        QVERIFY(QDir().mkpath(cacheFolder));
        QString why;
        if (!Platform::mountPrivateTmpfs(cacheFolder, QStringLiteral("size=4096,nr_inodes=8"), &why))
            QSKIP(qPrintable("no private mount namespace with a tmpfs here: " + why));
        unmount.folder = cacheFolder;
    } else {
        // A plain file stands where the cache folder goes, so nothing can be created inside it.
        QFile file(cacheFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString first = package(QStringLiteral("pkg3.exe"));
    const QString second = package(QStringLiteral("pkg4.exe"));

    StatusBar bar;
    auto page = newPage();
    // This save fails against the obstacle.
    page->saveFinlishedSoftware(TestLists::record(3, QStringLiteral("Three"), 7, first));
    // The status bar says the finished list was not saved.
    QVERIFY2(bar.text().startsWith(QStringLiteral("下载完成列表未能保存")), qPrintable(bar.text()));
    // The record stays in the page's list and on screen in the finished category.
    QCOMPARE(describe(page->finishedSoftwares()), QStringList{QStringLiteral("3|Three|") + first});
    PageView view(page.get());
    view.select(1);
    QCOMPARE(namesOf(view.rows()), QStringList{QStringLiteral("Three")});

    // Room again.
    if (obstacle == "full") {
        QString why;
        // The tmpfs is grown in place, so the store now fits.
        QVERIFY2(Platform::remountPrivateTmpfs(cacheFolder, QStringLiteral("size=1048576,nr_inodes=64"), &why),
                 qPrintable(why));
    } else {
        QVERIFY(QFile::remove(cacheFolder));
    }
    QStringList expected{QStringLiteral("3|Three|") + first};
    if (atExit) {
        // Destroying the page saves its list.
        page.reset();
    } else {
        page->saveFinlishedSoftware(TestLists::record(4, QStringLiteral("Four"), 7, second));
        expected << QStringLiteral("4|Four|") + second;
        // A successful save clears the earlier failure text.
        QCOMPARE(bar.text(), QString());
    }
    // Either way the record that once failed to save reaches the store, ahead of any later one.
    QCOMPARE(stored(), expected);
}

QTEST_MAIN(TestDownloadManagerTab)
#include "tst_downloadmanagertab.moc"
