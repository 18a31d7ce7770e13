// A download from the store page as the download manager page follows it:
// listed under the running category with its percentage while paused, and
// under the finished category after it completes and the program restarts.
#include "support/catalogueobjects.h"
#include "support/urlcatcher.h"
#include "support/storepage.h"

#include "downloadedsoftware.h"
#include "downloadmanageritem.h"
#include "downloadmanagertab.h"
#include "httpfixture.h"
#include "httpget.h"
#include "zvcore/net/socketclient.h"

#include <QDesktopServices>
#include <QDir>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ZvTest::HttpFixture;

namespace {

// Returns the first SoftListView found under the page, which holds the rows of whichever manager
// category is selected; the helpers below rely on it existing.
SoftListView* managerList(DownloadManagerTab* page)
{
    return page->findChild<SoftListView*>();
}

// Yields null when the index has no item or the item is not a DownloadManagerItem, so callers
// dereferencing it need the list count checked first.
DownloadManagerItem* managerRow(DownloadManagerTab* page, int index)
{
    return qobject_cast<DownloadManagerItem*>(managerList(page)->itemAt(index));
}

// Reads only model rows 0 and 1, the running and finished categories; a count in parentheses is
// appended to a label only when that category has entries.
QStringList managerCategories(DownloadManagerTab* page)
{
    QAbstractItemModel* model = page->findChild<SoftCategoryListView*>()->model();
    return {model->index(0, 0).data().toString(), model->index(1, 0).data().toString()};
}

} // namespace

class TestDownloadRoad : public QObject
{
    Q_OBJECT

private slots:
    void pausedThenFinishedAcrossARestart();
};

void TestDownloadRoad::pausedThenFinishedAcrossARestart()
{
    UrlCatcher urls;
    // Catches file URL opens so finishing a download never launches a real application.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    const QString previousDir = QDir::currentPath();
    QTemporaryDir dir;
    // The working directory, config file and program dir all point into the temporary directory,
    // so the cache, download folder and finished record start empty and are shared by both
    // StorePage instances below.
    QVERIFY(QDir::setCurrent(dir.path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(dir.path()));
    HttpGet::setProgramDirForTest(dir.path());
    // With the server port closed, the catalogue comes only from the cache written below.
    useCatalogueServer(closedPort());

    HttpFixture http;
    QVERIFY(http.listen());
    // A name with characters that need care on a command line and in the
    // finished list's record: kept as it is.
    const QString url = http.url(QStringLiteral("/p/tool%20%26%20100%25%3B%20v1%2C2.zip"));
    http.setContent(QUrl(url).path(), QByteArray(200000, 'z'));
    // The server holds the body after 49999 bytes, so one released byte brings the file to 50000
    // of 200000 bytes, which is 25 percent.
    http.setStallAfter(49999);
    ZVModel::Software* entry = makeSoftware(501, 1, QStringLiteral("Tool"));
    entry->setFileUrl(url);
    entry->size = 200000;
    writeCatalogueCache(categoryReply({makeCategory(1, QStringLiteral("Tools"), 1)}), softwareReply({entry}));

    {
        StorePage store;
        store.tabs->resize(770, 620);
        store.tabs->show();
        QTRY_COMPARE_WITH_TIMEOUT(store.categoryRows().size(), 2, 10000);
        store.categories()->setCurrentIndex(store.categories()->model()->index(1, 0));
        SoftItem* row = store.rowOf(501);
        QVERIFY(row);
        DownloadManagerTab* manager = store.tabs->downloadManagerTab;

        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(http.stalledCount(), 1, 10000);
        // Progress is reported at most every 100 ms: let one more byte through later.
        QTest::qWait(400);
        http.releaseStalls(1);
        QTRY_COMPARE_WITH_TIMEOUT(managerList(manager)->count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(managerRow(manager, 0)->findChild<QProgressBar*>()->value(), 25, 10000);

        // The store row's own pause button drives the manager row; pausing must keep the bar at 25
        // and the running count at 1.
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("pauseButton")), Qt::LeftButton);
        DownloadManagerItem* running = managerRow(manager, 0);
        QCOMPARE(running->findChild<QLabel*>(QStringLiteral("StatusLabel"))->text(), QStringLiteral("暂停下载"));
        QCOMPARE(running->findChild<QProgressBar*>()->value(), 25);
        QCOMPARE(managerCategories(manager), (QStringList{QStringLiteral("  正在下载(1)"), QStringLiteral("  下载完成")}));

        // Lifting the limit and releasing held connections lets the resumed transfer reach all
        // 200000 bytes.
        http.setStallAfter(-1);
        http.releaseStalls();
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("continueButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(manager->finishedSoftwares().size(), 1, 10000);
        // The running category is still selected, so its list empties once the item moves to the
        // finished list.
        QTRY_COMPARE_WITH_TIMEOUT(managerList(manager)->count(), 0, 10000);
    }
    // The shared socket client is aborted before the next StorePage is built.
    socketClient->abort();

    {
        // The program starts again.
        StorePage store;
        DownloadManagerTab* manager = store.tabs->downloadManagerTab;
        QCOMPARE(managerCategories(manager), (QStringList{QStringLiteral("  正在下载"), QStringLiteral("  下载完成(1)")}));
        QAbstractItemModel* model = manager->findChild<SoftCategoryListView*>()->model();
        // Selecting row 1 shows the finished category, whose entries are restored from the record
        // written before the restart.
        manager->findChild<SoftCategoryListView*>()->setCurrentIndex(model->index(1, 0));
        QCOMPARE(managerList(manager)->count(), 1);
        QCOMPARE(manager->finishedSoftwares().size(), 1);
        // The saved path uses the URL's decoded file name, with spaces, ampersand, percent sign,
        // semicolon and comma kept unchanged.
        QCOMPARE(manager->finishedSoftwares().at(0)->filePath(),
                 HttpGet::downloadFolder() + QStringLiteral("/tool & 100%; v1,2.zip"));
        QCOMPARE(QFileInfo(manager->finishedSoftwares().at(0)->filePath()).size(), qint64(200000));
        QCOMPARE(managerRow(manager, 0)->findChild<QLabel*>(QStringLiteral("NameLabel"))->text(), QStringLiteral("Tool"));
        // The finish date is today's, because the download completed during this run.
        QCOMPARE(managerRow(manager, 0)->findChild<QLabel*>(QStringLiteral("DownloadTimeLabel"))->text(),
                 QStringLiteral("完成时间: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    socketClient->abort();
    // Clears the test program dir and leaves the temporary directory before its destructor removes
    // it at the end of the function.
    HttpGet::setProgramDirForTest(QString());
    QDir::setCurrent(previousDir);
}

// Generates main() and runs every private slot of TestDownloadRoad as a test.
QTEST_MAIN(TestDownloadRoad)
#include "tst_downloadroad.moc"
