/*
 * Shows the real MainWindow with the program's style sheet and checks its layout, page switching
 * and the header's search routing, as well as several list row widgets, the log lines and the
 * style sheet itself. WindowFixture builds and shows one window, finds the header and the page
 * host, and gives helpers that press page buttons, submit searches and make a page emit
 * loadingData as the real pages do. initTestCase points the program folder, the wine prefix, the
 * working directory and the config file at a temporary folder, and aims the store's server at a
 * local listener that never answers. The tests expect the search box enabled only while the shown
 * page is not loading, and a search to go to the uninstall page while it is shown and to the store
 * otherwise.
 */
#include "downloadedsoftware.h"
#include "downloadmanageritem.h"
#include "downloadmanagertab.h"
#include "headerbar.h"
#include "internalsignals.h"
#include "mainwindow.h"
#include "searchlineedit.h"
#include "softlistview.h"
#include "softstoretab.h"
#include "softuninstalltab.h"
#include "softupdatetab.h"
#include "statusbar.h"
#include "support/catalogueobjects.h"
#include "support/csswarnings.h"
#include "support/showntext.h"
#include "support/storepage.h"
#include "tabwidget.h"
#include "titlelabel.h"
#include "uninstallsoftitem.h"
#include "updateitem.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/stylesheets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpServer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A shown main window with the program's look, and its parts.
struct WindowFixture
{
    // Without loadUpdates the update page counts as loaded already: tests
    // of the routing make the pages announce their loading themselves.
    explicit WindowFixture(bool loadUpdates = false)
    {
        // qWaitForWindowExposed waits until the window system shows the window; ok records whether
        // it did, for tests that need real geometry.
        window.show();
        ok = QTest::qWaitForWindowExposed(&window);
        header = window.findChild<HeaderBar*>();
        tabs = window.findChild<TabWidget*>();
        if (!loadUpdates)
            tabs->updateLoaded = true;
    }
    // The header's page buttons in child order, which the tests take as page order 0 to 3.
    QList<QToolButton*> pageButtons() const { return header->findChildren<QToolButton*>(QStringLiteral("tabButton")); }
    // One character per page button, '1' when checked, e.g. "0100" while the update page's button
    // is the checked one.
    QString checked() const
    {
        QString s;
        for (QToolButton* b : pageButtons())
            s += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    QLineEdit* edit() const { return header->findChild<QLineEdit*>(QStringLiteral("searchLineEdit")); }
    // The store page's title: it names the last search while it shows one.
    QString storeTitle() const
    {
        // Takes the first TitleLabel on the store page and its first QLabel.
        return tabs->storeTab->findChild<TitleLabel*>()->findChild<QLabel*>()->text();
    }
    static QString searchTitle(const QString& text)
    {
        // The title expected for a search that found nothing, with a count of 0; only the search
        // text changes between searches.
        return QStringLiteral("<b></b> 一共为您找到 <b style='color:#00ac08'>0</b> 款<b> %1 </b>相关软件").arg(text);
    }
    bool searchEnabled() const { return header->findChild<SearchLineEdit*>()->isEnabled(); }
    void pressPage(int index)
    {
        // The spy is made before the click so that a scan started by this showing is caught.
        QSignalSpy uninstallLoading(tabs->uninstallTab, &SoftUninstallTab::loadingData);
        QTest::mouseClick(pageButtons().at(index), Qt::LeftButton);
        // The uninstall page's first showing starts a scan, whose list
        // arrives from the event loop.
        if (!uninstallLoading.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!uninstallLoading.last().at(0).toBool(), 20000);
        QCoreApplication::processEvents();
    }
    void search(const QString& text)
    {
        edit()->setText(text);
        // Return in the edit submits the search.
        QTest::keyClick(edit(), Qt::Key_Return);
    }
    // Makes a page announce its loading state, as the real pages do.
    void pageLoading(int index, bool loading)
    {
        // The indices follow TabWidget's page enum; any index not listed is treated as the
        // download manager page.
        switch (index) {
        case TabWidget::StorePage:
            emit tabs->storeTab->loadingData(loading);
            break;
        case TabWidget::UpdatePage:
            emit tabs->updateTab->loadingData(loading);
            break;
        case TabWidget::UninstallPage:
            emit tabs->uninstallTab->loadingData(loading);
            break;
        default:
            emit tabs->downloadManagerTab->loadingData(loading);
            break;
        }
    }

    MainWindow window;
    // False when the window was not exposed within qWaitForWindowExposed's timeout.
    bool ok = false;
    HeaderBar* header = nullptr;
    TabWidget* tabs = nullptr;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsOnTheStorePage();
    void pagesAndButtons();
    void relayLivesWithThePageHost();
    void pageButtonRoutesToItsPage_data();
    void pageButtonRoutesToItsPage();
    void loadingOfTheCurrentPageOnly();
    void searchGoesWhereItCanBeAnswered_data();
    void searchGoesWhereItCanBeAnswered();
    void searchSwitchingToTheStoreShowsItsResults();
    void emptySearchSendsNothing();
    void listsAreReadOnFirstShowingOnly();
    void draggingByTheHeader_data();
    void draggingByTheHeader();
    void fixedSize();
    void escapeLeavesTheWindowShown_data();
    void escapeLeavesTheWindowShown();
    void statusTextShownAsItStands();
    void storeDescriptionTakesItsRoom();
    void longNameKeepsTheButtonsInTheList_data();
    void longNameKeepsTheButtonsInTheList();
    void singleton();
    void logLinesNameSourcesInsideTheTree();
    void stylesheetReadsWithoutWarnings();

private:
    // The program folder, the wine prefix, the config file and the working directory all lie in
    // here.
    QTemporaryDir m_programDir;
    // Accepts the store page's connection and never answers, so the page
    // stays in its first loading look.
    QTcpServer m_silentServer;
};

void TestMainWindow::initTestCase()
{
    // The window writes a log line under the program's folder.
    QVERIFY(m_programDir.isValid());
    // Set before any window is built, so the logger and the pages read the test's folders.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    // The uninstall page scans the registry of a prefix of our own (empty).
    qputenv("WINEPREFIX", QFile::encodeName(m_programDir.filePath(QStringLiteral("prefix"))));
    // The store page keeps its catalogue cache in the working directory.
    QVERIFY(QDir::setCurrent(m_programDir.path()));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_programDir.filePath(QStringLiteral("zvcore.ini"))));
    // Listens on localhost on a free port, which is then put in the configuration so the store
    // connects here.
    QVERIFY(m_silentServer.listen(QHostAddress::LocalHost));
    ZVCore::Configure::setServerHost(QStringLiteral("127.0.0.1"));
    ZVCore::Configure::setServerPort(m_silentServer.serverPort());
    // Plain TCP, matching the listener, which speaks no TLS.
    ZVCore::Configure::setServerTls(false);

    QFile qss(QStringLiteral("://resources/qss/common.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    // The application-wide sheet is the built-in initial rules followed by common.qss, so later
    // rules from the file override earlier ones of equal specificity.
    qApp->setStyleSheet(ZVCore::Stylesheets::initial + QString::fromUtf8(qss.readAll()));
}

void TestMainWindow::startsOnTheStorePage()
{
    WindowFixture f;
    QVERIFY(f.ok);
    QCOMPARE(f.tabs->currentIndex(), 0);
    // Only the first page button is checked.
    QCOMPARE(f.checked(), QStringLiteral("1000"));
    QVERIFY(f.searchEnabled());
    auto* status = f.window.findChild<StatusBar*>();
    QVERIFY(status);
    // statusBar is a global pointer, expected to name the window's own status bar.
    QCOMPARE(statusBar, status);
    QCOMPARE(status->findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), QStringLiteral("正在获取最新软件库..."));
    // Header on top, then the pages, then the status line.
    QVERIFY(f.header->geometry().bottom() < f.tabs->mapTo(&f.window, QPoint(0, 0)).y() + 1);
    QVERIFY(f.tabs->mapTo(&f.window, QPoint(0, f.tabs->height())).y() <= status->mapTo(&f.window, QPoint(0, 0)).y());
    QVERIFY(f.window.headerBand()->isHidden());
}

void TestMainWindow::pagesAndButtons()
{
    WindowFixture f;
    // The tab bar is hidden; the header's buttons switch the pages instead.
    QVERIFY(f.tabs->tabBar()->isHidden());
    const QStringList names{QStringLiteral("PageStore"), QStringLiteral("PageUpdate"), QStringLiteral("PageUninstall"),
                            QStringLiteral("PageDownloadManager")};
    const QStringList tabTexts{QStringLiteral("Store"), QStringLiteral("Update"), QStringLiteral("Uninstall"),
                               QStringLiteral("DownloadManager")};
    const QStringList buttonTexts{QStringLiteral("软件仓库"), QStringLiteral("软件升级"), QStringLiteral("软件卸载"),
                                  QStringLiteral("下载管理")};
    QCOMPARE(f.tabs->count(), 4);
    QCOMPARE(f.pageButtons().size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(f.tabs->widget(i)->objectName(), names.at(i));
        QCOMPARE(f.tabs->tabText(i), tabTexts.at(i));
        QCOMPARE(f.pageButtons().at(i)->text(), buttonTexts.at(i));
        QVERIFY(!f.pageButtons().at(i)->icon().isNull());
    }
    QCOMPARE(f.tabs->widget(0), f.tabs->storeTab);
    QCOMPARE(f.tabs->widget(1), f.tabs->updateTab);
    QCOMPARE(f.tabs->widget(2), f.tabs->uninstallTab);
    QCOMPARE(f.tabs->widget(3), f.tabs->downloadManagerTab);
}

void TestMainWindow::relayLivesWithThePageHost()
{
    // A QPointer, so the relay's deletion can be seen after the fixture's scope ends.
    QPointer<SoftModel::InternalSignals> relay;
    {
        WindowFixture f;
        relay = internalSignals;
        QVERIFY(relay);
        // The relay is a child of the page host.
        QCOMPARE(relay->parent(), f.tabs);
    }
    // Leaving the block destroys the window, the page host and with it the relay; both global
    // pointers are then expected to be null.
    QVERIFY(relay.isNull());
    QCOMPARE(internalSignals, nullptr);
    QCOMPARE(statusBar, nullptr);
}

void TestMainWindow::pageButtonRoutesToItsPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("checked");
    QTest::newRow("store") << 0 << "1000";
    QTest::newRow("update") << 1 << "0100";
    QTest::newRow("uninstall") << 2 << "0010";
    QTest::newRow("download manager") << 3 << "0001";
}

void TestMainWindow::pageButtonRoutesToItsPage()
{
    QFETCH(int, page);
    QFETCH(QString, checked);
    WindowFixture f;
    // The next page in order, wrapping from 3 to 0, so the page is always reached from another
    // one.
    const int other = (page + 1) % 4;
    // The uninstall page scans when first shown; that scan is done first.
    f.pressPage(TabWidget::UninstallPage);
    f.pressPage(other);

    // The page starts loading while another page is shown.
    f.pageLoading(page, true);
    QVERIFY(f.searchEnabled());
    f.pressPage(page);
    QCOMPARE(f.tabs->currentIndex(), page);
    QCOMPARE(f.checked(), checked);
    QVERIFY(!f.searchEnabled());

    // Ending the load turns search back on, and leaving the page and coming back keeps it on.
    f.pageLoading(page, false);
    QVERIFY(f.searchEnabled());
    f.pressPage(other);
    f.pressPage(page);
    QVERIFY(f.searchEnabled());
}

// Only the shown page's loading state decides the search box, and each page's last reported state
// is kept for when it is shown again.
void TestMainWindow::loadingOfTheCurrentPageOnly()
{
    WindowFixture f;
    // The uninstall page's own first scan is over before the test starts.
    f.pressPage(TabWidget::UninstallPage);
    // The download manager page has no entry until it reports one.
    f.pressPage(TabWidget::DownloadManagerPage);
    QVERIFY(f.searchEnabled());
    f.pageLoading(TabWidget::StorePage, true);
    f.pageLoading(TabWidget::UninstallPage, true);
    QVERIFY(f.searchEnabled());
    f.pageLoading(TabWidget::DownloadManagerPage, true);
    QVERIFY(!f.searchEnabled());
    f.pageLoading(TabWidget::StorePage, false);
    QVERIFY(!f.searchEnabled());
    // The uninstall page still reports loading, so search stays off there; the store's load ended,
    // so it comes back on for the store.
    f.pressPage(TabWidget::UninstallPage);
    QVERIFY(!f.searchEnabled());
    f.pressPage(TabWidget::StorePage);
    QVERIFY(f.searchEnabled());
}

void TestMainWindow::searchGoesWhereItCanBeAnswered_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("receiver"); // "store" or "uninstall"
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("checked");
    // Columns: the page shown before the search, the page that answers it, the page shown after,
    // and the checked buttons.
    QTest::newRow("store") << 0 << "store" << 0 << "1000";
    QTest::newRow("update") << 1 << "store" << 0 << "1000";
    QTest::newRow("uninstall") << 2 << "uninstall" << 2 << "0010";
    QTest::newRow("download manager") << 3 << "store" << 0 << "1000";
}

void TestMainWindow::searchGoesWhereItCanBeAnswered()
{
    QFETCH(int, from);
    QFETCH(QString, receiver);
    QFETCH(int, shown);
    QFETCH(QString, checked);
    WindowFixture f;
    f.pressPage(from);
    f.search(QStringLiteral("Tool"));

    // The store answers by naming the search in its title; the uninstall page answers through its
    // searchText, which must stay empty when the store answered.
    const bool store = receiver == QLatin1String("store");
    QCOMPARE(f.storeTitle() == WindowFixture::searchTitle(QStringLiteral("Tool")), store);
    QCOMPARE(f.tabs->uninstallTab->searchText, store ? QString() : QStringLiteral("Tool"));
    QCOMPARE(f.tabs->currentIndex(), shown);
    QCOMPARE(f.checked(), checked);

    // The next search goes by the page now shown.
    f.search(QStringLiteral("More"));
    if (store)
        QCOMPARE(f.storeTitle(), WindowFixture::searchTitle(QStringLiteral("More")));
    else
        QCOMPARE(f.tabs->uninstallTab->searchText, QStringLiteral("More"));
}

void TestMainWindow::searchSwitchingToTheStoreShowsItsResults()
{
    WindowFixture f;
    f.pressPage(TabWidget::UpdatePage);
    // The store fetches its catalogue (the server stays silent).
    f.tabs->storeTab->on_titleLabel_refreshButtonClicked();
    QVERIFY(f.searchEnabled());
    f.search(QStringLiteral("Tool"));
    // Searching from the update page moves the view to the store, which was loading a catalogue
    // that never arrives.
    QCOMPARE(f.tabs->currentIndex(), int(TabWidget::StorePage));
    // Its search results are a finished list.
    QVERIFY(f.searchEnabled());
    // The store's loading state is still followed after the switch.
    f.pageLoading(TabWidget::StorePage, true);
    QVERIFY(!f.searchEnabled());
}

void TestMainWindow::emptySearchSendsNothing()
{
    WindowFixture f;
    // For pages 0, 2 and 3, neither Return nor the search button with an empty text may switch
    // pages or start a search.
    for (int page : {0, 2, 3}) {
        f.pressPage(page);
        f.search(QString());
        QTest::mouseClick(f.header->findChild<QPushButton*>(QStringLiteral("searchButton")), Qt::LeftButton);
        QCOMPARE(f.tabs->currentIndex(), page);
    }
    // The store title never shows the search-result phrase used by searchTitle.
    QVERIFY(!f.storeTitle().contains(QStringLiteral("一共为您找到")));
    QVERIFY(f.tabs->uninstallTab->searchText.isEmpty());
}

void TestMainWindow::listsAreReadOnFirstShowingOnly()
{
    // loadUpdates is true, so the update page really loads when it is first shown.
    WindowFixture f(true);
    // Each scan of the uninstall page starts with loadingData(true).
    QSignalSpy uninstallLoads(f.tabs->uninstallTab, &SoftUninstallTab::loadingData);
    // Counts the emissions that carry true, one for each scan started.
    const auto uninstallScans = [&uninstallLoads]() {
        int scans = 0;
        for (const QList<QVariant>& emitted : uninstallLoads)
            scans += emitted.at(0).toBool() ? 1 : 0;
        return scans;
    };
    // Each load of the update list ends with loadingData(false).
    QSignalSpy updateLoading(f.tabs->updateTab, &SoftUpdateTab::loadingData);
    // QSignalSpy is a list of argument lists, so count({false}) counts the emissions equal to
    // false, one per finished load.
    const auto updateLoads = [&updateLoading] { return updateLoading.count(QVariantList{false}); };
    QCOMPARE(uninstallScans(), 0);
    // Showing the uninstall page twice, with the store in between, must start one scan only.
    f.pressPage(TabWidget::UninstallPage);
    f.pressPage(TabWidget::StorePage);
    f.pressPage(TabWidget::UninstallPage);
    QCOMPARE(uninstallScans(), 1);
    QVERIFY(updateLoading.isEmpty());
    f.pressPage(TabWidget::UpdatePage);
    f.pressPage(TabWidget::UpdatePage);
    f.search(QStringLiteral("x")); // over to the store and back
    f.pressPage(TabWidget::UpdatePage);
    // The update page is shown three times, with a search in between that takes the view to the
    // store; only one load may finish, checked again after 100 ms for late ones.
    QTRY_COMPARE_WITH_TIMEOUT(updateLoads(), 1, 10000);
    QTest::qWait(100);
    QCOMPARE(updateLoads(), 1);
    QCOMPARE(uninstallScans(), 1);
}

void TestMainWindow::draggingByTheHeader_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("moves");
    // Only the logo and free header space start a move; controls, the search box's margin and
    // anything below the header do not.
    QTest::newRow("free area") << "free" << true;
    QTest::newRow("logo") << "logo" << true;
    QTest::newRow("page button") << "page" << false;
    QTest::newRow("search edit") << "edit" << false;
    QTest::newRow("search box margin") << "margin" << false;
    QTest::newRow("minimise button") << "minimise" << false;
    QTest::newRow("close button") << "close" << false;
    QTest::newRow("below the header") << "page host" << false;
}

void TestMainWindow::draggingByTheHeader()
{
    QFETCH(QString, where);
    QFETCH(bool, moves);
    WindowFixture f;
    QVERIFY(f.ok);
    f.window.move(100, 50);
    QCOMPARE(f.window.pos(), QPoint(100, 50));

    auto* search = f.header->findChild<SearchLineEdit*>();
    const QRect lastPage = f.pageButtons().last()->geometry();
    QPoint inHeader;
    // Free space is halfway between the last page button's right edge and the search box's left
    // edge; the margin point is 3 pixels in from the search box's left edge at half its height;
    // the last case is 100 pixels below the header, in the page host.
    if (where == QLatin1String("free"))
        inHeader = QPoint((lastPage.right() + search->geometry().left()) / 2, lastPage.center().y());
    else if (where == QLatin1String("logo"))
        inHeader = f.header->findChild<QLabel*>(QStringLiteral("logo"))->geometry().center();
    else if (where == QLatin1String("page"))
        inHeader = f.pageButtons().at(1)->geometry().center();
    else if (where == QLatin1String("edit"))
        inHeader = f.edit()->mapTo(f.header, f.edit()->rect().center());
    else if (where == QLatin1String("margin"))
        inHeader = search->geometry().topLeft() + QPoint(3, search->height() / 2);
    else if (where == QLatin1String("minimise"))
        inHeader = f.header->findChild<QToolButton*>(QStringLiteral("windowMinimiseButton"))->geometry().center();
    else if (where == QLatin1String("close"))
        inHeader = f.header->findChild<QToolButton*>(QStringLiteral("windowCloseButton"))->geometry().center();
    else
        inHeader = QPoint(f.window.width() / 2, f.header->height() + 100);

    // Through the window, as the window system delivers the mouse.
    QWindow* handle = f.window.windowHandle();
    // The point, given in header coordinates, is mapped into the window, since the events go to
    // the window handle.
    const QPoint start = f.header->mapTo(&f.window, inHeader);
    // The end point is fixed in screen coordinates before the press, so the release lands at the
    // right spot even if the window moved during the drag.
    const QPoint end = handle->mapToGlobal(start + QPoint(-40, 30));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(handle, start + QPoint(-40, 30));
    // Released where the mouse now is, wherever the window went.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(end));

    // A drag by (-40, 30) takes the window from (100, 50) to (60, 80) when it moves at all.
    QCOMPARE(f.window.pos(), moves ? QPoint(60, 80) : QPoint(100, 50));
    // A press on a control never minimised or closed anything here.
    QVERIFY(!(f.window.windowState() & Qt::WindowMinimized));
}

void TestMainWindow::fixedSize()
{
    WindowFixture f;
    // Minimum, maximum and actual size are all 950 by 705, so the window cannot be resized.
    QCOMPARE(f.window.minimumSize(), QSize(950, 705));
    QCOMPARE(f.window.maximumSize(), QSize(950, 705));
    QCOMPARE(f.window.size(), QSize(950, 705));
}

// The program ends only from the header's close button: Escape, wherever
// the focus is, neither hides the window nor ends anything.
void TestMainWindow::escapeLeavesTheWindowShown_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("window") << "window";
    QTest::newRow("search box") << "search box";
}

void TestMainWindow::escapeLeavesTheWindowShown()
{
    QFETCH(QString, focus);
    WindowFixture f;
    QVERIFY(f.ok);
    f.window.activateWindow();
    QWidget* target = &f.window;
    if (focus == QLatin1String("search box")) {
        f.edit()->setFocus();
        QTRY_VERIFY(f.edit()->hasFocus());
        target = f.edit();
    }
    // MainWindow is a QDialog, whose own Escape handling would reject it and emit finished; the
    // test expects neither that nor the window hidden.
    QSignalSpy finished(&f.window, &QDialog::finished);
    QTest::keyClick(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(f.window.isVisible());
    QVERIFY(finished.isEmpty());
}

// Status texts name entries and files from outside: a name that looks like
// markup is read as it stands.
void TestMainWindow::statusTextShownAsItStands()
{
    StatusBar bar;
    const QString text = QStringLiteral("<i>斜体</i> 无法下载：下载地址无效");
    bar.setText(text);
    // The label must show the text with its tags as written, not rendered as markup.
    QCOMPARE(shownText(bar.findChild<QLabel*>(QStringLiteral("TextLabel"))), text);
}

// In the window, a store row's description has its whole 500 pixels while
// the row is idle, and gives room back while the progress controls show.
void TestMainWindow::storeDescriptionTakesItsRoom()
{
    // Repeated six times, so the description is far wider than its label and must be elided.
    const QString description = QStringLiteral("一款小巧的文本编辑器，支持语法高亮、多标签页和插件。").repeated(6);
    ZVModel::Software* entry = makeSoftware(11, 3, QStringLiteral("Editor"));
    entry->setVersion(QStringLiteral("2.1"));
    entry->setDescription(description);
    entry->setWebsite(QStringLiteral("http://example.org/editor"));
    entry->size = 5452595;
    // The store page reads this catalogue cache from the working directory on start, so the row
    // appears without any server reply.
    writeCatalogueCache(categoryReply({makeCategory(3, QStringLiteral("工具"), 1)}), softwareReply({entry}));
    // The destructor runs when the test returns, also after a failed check, removing the cache and
    // resetting the shared catalogue so later tests start without this entry.
    struct Restore
    {
        ~Restore()
        {
            QFile::remove(CatalogueCache::defaultPath());
            Catalogue::resetLists();
            Catalogue::resetSoftwares();
        }
    } restore;

    WindowFixture f;
    QVERIFY(f.ok);
    SoftItem* row = nullptr;
    // Waits for the row built from the cache to exist and be visible.
    QTRY_VERIFY((row = f.tabs->storeTab->findChild<SoftItem*>()) && row->isVisible());
    auto* label = row->findChild<QLabel*>(QStringLiteral("descriptionLabel"));
    const QFontMetrics metrics(label->font());
    // While idle, the label's contents are exactly descriptionWidth wide, and the text is elided
    // to that width with a trailing ellipsis.
    QTRY_COMPARE(label->contentsRect().width(), int(SoftItem::descriptionWidth));
    QCOMPARE(label->text(), metrics.elidedText(description, Qt::ElideRight, SoftItem::descriptionWidth));
    // The elided text fills the width to within 40 pixels, so it is not cut shorter than needed.
    QVERIFY(metrics.horizontalAdvance(label->text()) > SoftItem::descriptionWidth - 40);

    // Busy: the text column narrows, and the progress controls keep their
    // room inside the row.
    row->setState(SoftItem::Downloading);
    auto* status = row->findChild<QLabel*>(QStringLiteral("statusLabel"));
    auto* stop = row->findChild<QPushButton*>(QStringLiteral("stopButton"));
    // Waits for the layout to follow the state change: the description narrows while the status
    // label gets at least its size hint.
    QTRY_VERIFY(label->width() < SoftItem::descriptionWidth && status->width() >= status->sizeHint().width());
    QCOMPARE(label->text(), metrics.elidedText(description, Qt::ElideRight, label->contentsRect().width()));
    // The stop button ends inside the row, and the description ends left of the size label.
    QVERIFY(stop->mapTo(row, QPoint(stop->width(), 0)).x() <= row->width());
    QVERIFY(label->mapTo(row, QPoint(label->width(), 0)).x()
            <= row->findChild<QLabel*>(QStringLiteral("sizeLabel"))->mapTo(row, QPoint(0, 0)).x());
}

void TestMainWindow::longNameKeepsTheButtonsInTheList_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("state"); // the row's own state value; -1: as built

    // Each row picks a page and a state value of that page's own row class.
    QTest::newRow("store, install") << int(TabWidget::StorePage) << int(SoftItem::Install);
    QTest::newRow("store, downloading") << int(TabWidget::StorePage) << int(SoftItem::Downloading);
    QTest::newRow("update, available") << int(TabWidget::UpdatePage) << int(UpdateItem::UpdateAvailable);
    QTest::newRow("update, paused") << int(TabWidget::UpdatePage) << int(UpdateItem::DownloadPaused);
    QTest::newRow("uninstall") << int(TabWidget::UninstallPage) << int(UnInstallSoftItem::Installed);
    QTest::newRow("download, paused") << int(TabWidget::DownloadManagerPage) << int(DownloadManagerItem::Paused);
    QTest::newRow("download, finished") << int(TabWidget::DownloadManagerPage) << int(DownloadManagerItem::Finished);
}

// One entry with a very long name (and version and publisher) in a page's
// list: the row keeps to the list's width, its buttons stay in view, and the
// name ends in an ellipsis with the whole name as its tip.
void TestMainWindow::longNameKeepsTheButtonsInTheList()
{
    QFETCH(int, page);
    QFETCH(int, state);

    // 120 CJK characters followed by eight English words, far wider than any row.
    QString name = QStringLiteral("青鸟聊天").repeated(30);
    for (int i = 0; i < 8; ++i)
        name += QStringLiteral(" Internationalization");
    ZVModel::Software entry;
    entry.id = 7;
    entry.setName(name);
    entry.setVersion(QStringLiteral("2024.06.02-nightly-build-").repeated(6));
    entry.setOldVersion(QStringLiteral("2023.01.01-release-").repeated(6));
    entry.setDescription(QStringLiteral("说明"));
    entry.setPublisher(QStringLiteral("Zevra Labs International ").repeated(8));
    entry.setWebsite(QStringLiteral("https://example.org/"));
    entry.setUpdateDate(QStringLiteral("2024-06-02"));
    entry.size = 5452595;
    // The record is used only for a finished download row, which shows a downloaded record in
    // place of an entry.
    SoftModel::DownloadedSoftware record;
    record.setName(name);
    record.setCompletedDate(QStringLiteral("2024-06-02"));
    record.fileSize = 5452595;

    WindowFixture f;
    QVERIFY(f.ok);
    f.tabs->uninstallLoaded = true; // no registry scan: the row is the test's
    // Shows the page directly, without pressing its header button.
    f.tabs->showPage(page);
    QCoreApplication::processEvents();

    // Each page's row, filled as its page fills it.
    QWidget* row = nullptr;
    // Each branch builds the row class of that page and fills it the way that page does, before
    // the row is added to the page's list below.
    if (page == TabWidget::StorePage) {
        auto* item = new SoftItem;
        item->setSoftware(&entry);
        item->setState(SoftItem::State(state));
        row = item;
    } else if (page == TabWidget::UpdatePage) {
        auto* item = new UpdateItem;
        item->setSoftware(&entry);
        item->setState(state);
        row = item;
    } else if (page == TabWidget::UninstallPage) {
        auto* item = new UnInstallSoftItem;
        item->setSoftware(&entry);
        item->setState(state);
        row = item;
    } else {
        auto* item = new DownloadManagerItem;
        if (state == DownloadManagerItem::Finished)
            item->setDownloadedSoftware(&record);
        else
            item->setSoftware(&entry);
        item->setState(state);
        row = item;
    }
    // The download manager row names its label NameLabel; the other rows use nameLabel.
    auto* nameLabel = row->findChild<QLabel*>(page == TabWidget::DownloadManagerPage ? QStringLiteral("NameLabel")
                                                                                      : QStringLiteral("nameLabel"));
    auto* list = f.tabs->widget(page)->findChild<SoftListView*>();
    QVERIFY(list && nameLabel);
    list->addItem(row);
    auto* area = list->findChild<QScrollArea*>();
    QWidget* viewport = area->viewport();
    QTRY_VERIFY(row->isVisible() && row->width() > 0);
    QTest::qWait(50); // let the layouts settle

    // No horizontal scroll bar may appear, and the row's right edge stays within the viewport's
    // width.
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY(row->mapTo(viewport, QPoint(row->width(), 0)).x() <= viewport->width());
    const QList<QPushButton*> buttons = row->findChildren<QPushButton*>();
    int shownButtons = 0;
    // Hidden buttons are skipped; each shown button must lie wholly inside the viewport, and at
    // least one must be shown.
    for (QPushButton* button : buttons) {
        if (!button->isVisible())
            continue;
        ++shownButtons;
        const QRect inViewport(button->mapTo(viewport, QPoint(0, 0)), button->size());
        QVERIFY2(inViewport.left() >= 0 && inViewport.right() < viewport->width(),
                 qPrintable(QStringLiteral("%1 at %2..%3 of %4").arg(button->objectName()).arg(inViewport.left())
                                .arg(inViewport.right()).arg(viewport->width())));
    }
    QVERIFY(shownButtons > 0);
    // The name reads from its start up to the ellipsis; the tip has it all.
    const QString shown = nameLabel->text().trimmed();
    // U+2026 is the ellipsis character that ends an elided name.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    // The shown part without its ellipsis must be the start of the full name.
    QVERIFY(name.startsWith(shown.chopped(1)));
    QCOMPARE(nameLabel->toolTip(), name);
    // The elided text fits inside the label's contents width.
    QVERIFY(QFontMetrics(nameLabel->font()).horizontalAdvance(nameLabel->text()) <= nameLabel->contentsRect().width());
}

void TestMainWindow::singleton()
{
    // Two calls return the same window; once it is deleted, instance() returns null.
    MainWindow* window = MainWindow::instance();
    QVERIFY(window);
    QCOMPARE(MainWindow::instance(), window);
    delete window;
    QCOMPARE(MainWindow::instance(), nullptr); // never built again
}

// Every line names its source one way: the file's path inside the tree.
void TestMainWindow::logLinesNameSourcesInsideTheTree()
{
    {
        // Building and destroying a window writes, among others, the main window's loading line to
        // the log.
        WindowFixture f;
    }
    QFile log(loggerInstance()->logFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Matches two leading fields without spaces, a bracketed upper-case level, then captures the
    // source path that comes before the colon and the line number.
    static const QRegularExpression source(QStringLiteral("^\\S+ \\S+ \\[[A-Z]+\\] (\\S+):\\d+ "));
    bool windowLine = false;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = source.match(line);
        if (!match.hasMatch())
            continue; // the rest of a text with a line break
        const QString file = match.captured(1);
        // The path must be relative, use forward slashes and name an existing file under
        // ZV_SOURCE_DIR.
        QVERIFY2(!file.startsWith(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')), qPrintable(line));
        QVERIFY2(QFileInfo::exists(QStringLiteral(ZV_SOURCE_DIR "/") + file), qPrintable(line));
        // The main window's loading line must name its own file by this path in the tree.
        if (line.contains(QStringLiteral("正在获取最新软件库")))
            windowLine = windowLine || file == QLatin1String("softmanager/windows/mainwindow.cpp");
    }
    QVERIFY(windowLine);
}

// Every rule as Qt 5 reads it: the sheet set anew, every page shown, every
// widget polished and drawn, also in its hover look.
void TestMainWindow::stylesheetReadsWithoutWarnings()
{
    CssWarnings warnings;
    const QString sheet = qApp->styleSheet();
    // Clearing the sheet and setting it again makes Qt parse it anew while CssWarnings is
    // collecting messages.
    qApp->setStyleSheet(QString());
    qApp->setStyleSheet(sheet);
    WindowFixture f;
    QVERIFY(f.ok);
    for (int page = 0; page < f.pageButtons().size(); ++page) {
        f.pressPage(page);
        for (QWidget* widget : f.window.findChildren<QWidget*>()) {
            // grab() polishes and paints the widget; the second grab, with WA_UnderMouse set,
            // draws its hover look.
            widget->grab();
            widget->setAttribute(Qt::WA_UnderMouse, true);
            widget->grab();
            widget->setAttribute(Qt::WA_UnderMouse, false);
        }
    }
    // Any style sheet warning caught during all of this fails the test.
    QCOMPARE(warnings.messages(), QStringList());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
