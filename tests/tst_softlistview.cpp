/*
 * Exercises SoftListView as a paged list of row widgets. ListFixture fills a 600 by 400 view with
 * fixed-height labels, and each slot drives the public calls and then inspects the widgets the
 * view builds, found by type or object name. The paging slots check that showItems(total, shown)
 * sets the page count of the ZVPagination bar and shows only the first shown rows. The row slots
 * check that rows sit above the page bar in one content layout, that removal deletes rows, and
 * that takeItem hands them back. Other slots cover the header band, the loading and empty-list
 * overlays, the page signal with its scroll reset, and the rowsInSight signal; those that test
 * visibility or geometry show the view and wait for it to be exposed first.
 */
#include "softlistview.h"

#include "zvcore/controls/zvpagination.h"

#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct ListFixture
{
    // Rows are 63 px labels added in order, so row i is itemAt(i) and its text carries i.
    explicit ListFixture(int rows)
    {
        view.resize(600, 400);
        for (int i = 0; i < rows; ++i) {
            auto* row = new QLabel(QStringLiteral("row %1").arg(i));
            row->setFixedHeight(63);
            view.addItem(row);
        }
    }
    // findChild returns the first match, so these lookups depend on the view having one pagination
    // bar and one scroll area; overlays are told apart by object name.
    ZVControl::ZVPagination* pagination() const { return view.findChild<ZVControl::ZVPagination*>(); }
    QScrollArea* scrollArea() const { return view.findChild<QScrollArea*>(); }
    QLabel* overlay(const QString& name) const { return view.findChild<QLabel*>(name); }
    // Only the rows, in index order; the page bar is not among them.
    QList<QWidget*> rows() const
    {
        QList<QWidget*> all;
        for (int i = 0; i < view.count(); ++i)
            all.append(view.itemAt(i));
        return all;
    }

    SoftListView view;
};

} // namespace

class TestSoftListView : public QObject
{
    Q_OBJECT
private slots:
    void paging_data();
    void paging();
    void pagesInTurnShowTheirRows_data();
    void pagesInTurnShowTheirRows();
    void pageSizeMustBePositive();
    void showItemsClearsTheHighlight();
    void rowsGoAboveThePageBar();
    void itemAtOutsideTheList();
    void removingRows();
    void removeLastItemsIsClamped_data();
    void removeLastItemsIsClamped();
    void takeItemKeepsTheRow();
    void headerBandNarrowsForTheScrollBar_data();
    void headerBandNarrowsForTheScrollBar();
    void headerBandReplacement();
    void overlays();
    void choosingAPageScrollsToTheTop();
    void rowsInSightFollowTheScroll();
};

// The expected pages imply 30 rows a page: 31 items make 2 pages and 61 make 3. An empty list
// still counts one page, and the bar shows only from two pages up.
void TestSoftListView::paging_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("barShown");

    QTest::newRow("empty") << 0 << 0 << 1 << false;
    QTest::newRow("one full page") << 30 << 30 << 1 << false;
    QTest::newRow("one more") << 31 << 30 << 2 << true;
    QTest::newRow("two full pages") << 60 << 30 << 2 << true;
    QTest::newRow("three pages") << 61 << 30 << 3 << true;
    // 61 items end with a page of one row (30 + 30 + 1), so only row 0 is shown.
    QTest::newRow("last page of three") << 61 << 1 << 3 << true;
}

void TestSoftListView::paging()
{
    QFETCH(int, total);
    QFETCH(int, shown);
    QFETCH(int, pages);
    QFETCH(bool, barShown);

    ListFixture f(30);
    f.view.showItems(total, shown);
    QCOMPARE(f.pagination()->pageCount(), pages);
    // isHidden reports an explicit hide, which works on a view that was never shown.
    QCOMPARE(!f.pagination()->isHidden(), barShown);
    const QList<QWidget*> rows = f.rows();
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(!rows.at(i)->isHidden(), i < shown);
}

// One page after another on the same rows: each shows its own number of
// rows, whatever the page before showed.
void TestSoftListView::pagesInTurnShowTheirRows_data()
{
    QTest::addColumn<QList<int>>("shownInTurn");

    QTest::newRow("full, last, full") << QList<int>{30, 1, 30};
    QTest::newRow("few, more, none") << QList<int>{3, 17, 0};
    QTest::newRow("none, full") << QList<int>{0, 30};
    // 45 is more than the 30 rows, so all of them show; the next page's 12 must then hide the
    // other 18.
    QTest::newRow("more asked than rows, then fewer") << QList<int>{45, 12};
    QTest::newRow("a negative count shows none") << QList<int>{30, -4};
}

void TestSoftListView::pagesInTurnShowTheirRows()
{
    QFETCH(QList<int>, shownInTurn);

    ListFixture f(30);
    // isVisible needs the whole parent chain shown, hence the show and the wait for exposure.
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    for (int shown : shownInTurn) {
        f.view.showItems(100, shown);
        const QList<QWidget*> rows = f.rows();
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i)->isVisible(), i < shown);
    }
}

void TestSoftListView::pageSizeMustBePositive()
{
    ListFixture f(0);
    f.view.setPageSize(10);
    f.view.setPageSize(0);
    f.view.setPageSize(-5);
    // Sizes 0 and -5 are ignored, so the size stays 10 and 21 items make 3 pages (10, 10, 1).
    f.view.showItems(21, 0);
    QCOMPARE(f.pagination()->pageCount(), 3);
}

void TestSoftListView::showItemsClearsTheHighlight()
{
    ListFixture f(3);
    // The "selected" property is the highlight that showItems resets on every row.
    f.view.itemAt(1)->setProperty("selected", true);
    f.view.showItems(3, 5); // more asked than there are rows: all of them
    QCOMPARE(f.view.itemAt(1)->property("selected").toBool(), false);
    for (QWidget* row : f.rows())
        QVERIFY(!row->isHidden());
}

void TestSoftListView::rowsGoAboveThePageBar()
{
    ListFixture f(2);
    auto* third = new QLabel;
    f.view.addItem(third);
    f.view.addItem(third); // already there: still one row
    QCOMPARE(f.view.count(), 3);
    QCOMPARE(f.view.itemAt(2), third);

    QLayout* content = f.pagination()->parentWidget()->layout();
    // Three rows plus the page bar, which stays last.
    QCOMPARE(content->count(), 4);
    QCOMPARE(content->itemAt(2)->widget(), third);
    QCOMPARE(content->itemAt(3)->widget(), f.pagination());
    // The rows live inside the list's content frame.
    QCOMPARE(third->parentWidget(), f.pagination()->parentWidget());
}

void TestSoftListView::itemAtOutsideTheList()
{
    ListFixture f(2);
    QCOMPARE(f.view.itemAt(-1), nullptr);
    QCOMPARE(f.view.itemAt(2), nullptr);
    QVERIFY(f.view.itemAt(1));
}

void TestSoftListView::removingRows()
{
    ListFixture f(3);
    QPointer<QWidget> middle = f.view.itemAt(1);
    // A null row is ignored.
    f.view.removeItem(nullptr);
    QCOMPARE(f.view.count(), 3);

    // A widget that is not a row of the list is left alone.
    QLabel stranger;
    f.view.removeItem(&stranger);
    QCOMPARE(f.view.count(), 3);

    f.view.removeItem(middle);
    QCOMPARE(f.view.count(), 2);
    // The QPointer is null before any event loop turn, so removeItem deletes the row at once; two
    // rows plus the bar remain in the layout.
    QVERIFY(middle.isNull());
    QCOMPARE(f.pagination()->parentWidget()->layout()->count(), 3);
}

void TestSoftListView::removeLastItemsIsClamped_data()
{
    // n is clamped into 0..count: zero or negative removes nothing, and more than four removes all
    // four.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("left");
    QTest::newRow("none") << 0 << 4;
    QTest::newRow("negative") << -3 << 4;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("all") << 4 << 0;
    QTest::newRow("more than there are") << 9 << 0;
}

void TestSoftListView::removeLastItemsIsClamped()
{
    QFETCH(int, n);
    QFETCH(int, left);
    ListFixture f(4);
    QList<QPointer<QWidget>> rows;
    for (QWidget* row : f.rows())
        rows.append(row);

    f.view.removeLastItems(n);
    QCOMPARE(f.view.count(), left);
    // Rows go from the end and are deleted, so every row at index left or beyond is gone.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).isNull(), i >= left);
    // The page bar stays, last.
    QLayout* content = f.pagination()->parentWidget()->layout();
    QCOMPARE(content->count(), left + 1);
    QCOMPARE(content->itemAt(left)->widget(), f.pagination());
}

void TestSoftListView::takeItemKeepsTheRow()
{
    ListFixture f(2);
    QWidget* first = f.view.itemAt(0);
    f.view.takeItem(nullptr);
    // A null take does nothing; a real one takes the row out of the list without deleting it.
    f.view.takeItem(first);
    QCOMPARE(f.view.count(), 1);
    QVERIFY(f.view.itemAt(0) != first);
    first->deleteLater(); // still alive, the caller's to delete
    // deleteLater only runs once control returns to an event loop, so the row is still a live
    // QLabel here.
    QVERIFY(qobject_cast<QLabel*>(first));
}

void TestSoftListView::headerBandNarrowsForTheScrollBar_data()
{
    // The band is set either before the first show or while the view is on screen; both must give
    // the same layout.
    QTest::addColumn<bool>("whileShown");
    QTest::newRow("set before the list is shown") << false;
    QTest::newRow("set while it is shown") << true;
}

void TestSoftListView::headerBandNarrowsForTheScrollBar()
{
    QFETCH(bool, whileShown);
    ListFixture f(7);
    auto* band = new QLabel(QStringLiteral("name | size"));
    if (!whileShown)
        f.view.setHeaderWidget(band);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    if (whileShown)
        f.view.setHeaderWidget(band);

    QCOMPARE(band->parentWidget(), f.scrollArea());
    QVERIFY(band->isVisible());
    // The viewport starts 23 px below the scroll area's contents top, leaving the header band its
    // strip.
    QCOMPARE(f.scrollArea()->viewport()->geometry().top() - f.scrollArea()->contentsRect().top(), 23);
    const int full = f.scrollArea()->width();
    // With seven rows the band spans the whole scroll area.
    QCOMPARE(band->width(), full);

    f.view.addItem(new QLabel);
    // An eighth row makes the band 17 px narrower than the scroll area.
    QCOMPARE(band->width(), full - 17);
    // A resize keeps the room while the list has that many rows.
    f.view.resize(640, 400);
    QCOMPARE(band->width(), f.scrollArea()->width() - 17);

    f.view.removeLastItems(1);
    // Back at seven rows, the band spans the full width again.
    QCOMPARE(band->width(), f.scrollArea()->width());
    QWidget* taken = f.view.itemAt(0);
    f.view.addItem(new QLabel);
    // Adding then taking leaves seven rows, so takeItem must restore the width just as removal
    // does.
    f.view.takeItem(taken);
    delete taken;
    QCOMPARE(band->width(), f.scrollArea()->width());
}

void TestSoftListView::headerBandReplacement()
{
    ListFixture f(1);
    QPointer<QLabel> first = new QLabel;
    f.view.setHeaderWidget(first);
    f.view.setHeaderWidget(first); // the same band again: kept
    QVERIFY(!first.isNull());
    QCOMPARE(first->parentWidget(), f.scrollArea());

    QPointer<QLabel> second = new QLabel;
    f.view.setHeaderWidget(second);
    // Setting a different band deletes the previous one.
    QVERIFY(first.isNull());
    QCOMPARE(second->parentWidget(), f.scrollArea());

    f.view.setHeaderWidget(nullptr);
    QVERIFY(second.isNull());
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // A null band deletes the current one, and the viewport top meets the contents top again.
    QCOMPARE(f.scrollArea()->viewport()->geometry().top(), f.scrollArea()->contentsRect().top());
}

void TestSoftListView::overlays()
{
    ListFixture f(0);
    QLabel* loading = f.overlay(QStringLiteral("loading"));
    QVERIFY(loading);
    QVERIFY(loading->movie());
    QVERIFY(loading->movie()->isValid());
    // The loading animation runs from construction, even while its label is hidden.
    QCOMPARE(loading->movie()->state(), QMovie::Running);
    QVERIFY(loading->isHidden());

    // The empty-list label is found under the object name given here.
    f.view.setNoItemObjectName(QStringLiteral("StoreNoItemLabel"));
    QLabel* noItem = f.overlay(QStringLiteral("StoreNoItemLabel"));
    QVERIFY(noItem);
    QVERIFY(noItem->isHidden());

    f.view.setNoItemVisible(true);
    QVERIFY(!noItem->isHidden());
    f.view.setLoading(true); // the animation replaces the empty-list picture
    QVERIFY(!loading->isHidden());
    QVERIFY(noItem->isHidden());
    f.view.setLoading(false);
    QVERIFY(loading->isHidden());

    f.view.resize(321, 222);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // Both overlays cover the whole view from its origin, following its size.
    QCOMPARE(loading->geometry(), QRect(0, 0, 321, 222));
    QCOMPARE(noItem->geometry(), QRect(0, 0, 321, 222));
}

void TestSoftListView::choosingAPageScrollsToTheTop()
{
    ListFixture f(30);
    // 95 items at 30 a page make 4 pages, the last holding 5; the current page's 30 rows are tall
    // enough to scroll.
    f.view.showItems(95, 30);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QScrollBar* bar = f.scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());

    QSignalSpy spy(&f.view, &SoftListView::paginationIndexChanged);
    auto* next = f.pagination()->findChild<QPushButton*>(QStringLiteral("nextButton"));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // Pages count from 1, so "next" from the first page reports 2.
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
    QCOMPARE(bar->value(), 0);

    // A chosen page number reports that page.
    bar->setValue(bar->maximum());
    QPushButton* four = nullptr;
    for (QPushButton* b : f.pagination()->findChildren<QPushButton*>(QStringLiteral("pageButton"))) {
        if (b->text() == QLatin1String("4"))
            four = b;
    }
    QVERIFY(four);
    QTest::mouseClick(four, Qt::LeftButton);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 4);
    // Choosing a page scrolls back to the top, as "next" did.
    QCOMPARE(bar->value(), 0);

    // resetPage returns to page 1 without emitting paginationIndexChanged, so the spy still holds
    // 2.
    f.view.resetPage();
    QCOMPARE(f.pagination()->currentIndex(), 1);
    QCOMPARE(spy.count(), 2);
}

void TestSoftListView::rowsInSightFollowTheScroll()
{
    SoftListView view;
    view.resize(400, 300);
    const int rowHeight = 30;
    for (int i = 0; i < 50; ++i) {
        auto* row = new QWidget;
        row->setFixedHeight(rowHeight);
        view.addItem(row);
    }
    QSignalSpy inSight(&view, &SoftListView::rowsInSight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QWidget* viewport = view.findChild<QScrollArea*>()->viewport();
    // This is the last row touching the viewport. With a 270 px viewport, (270 - 1) / 30 = 8, and
    // row 8 covers 240 to 269.
    const int lastShown = (viewport->height() - 1) / rowHeight;
    QVERIFY(!inSight.isEmpty());
    QCOMPARE(inSight.last(), QVariantList({0, lastShown}));

    // A scroll tells the rows it brought into sight, those partly there too.
    QScrollBar* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
    inSight.clear();
    bar->setValue(95);
    QCoreApplication::processEvents();
    QVERIFY(!inSight.isEmpty());
    // At 95 the first row is 95 / 30 = 3 (row 3 covers 90 to 119, partly seen). With a 270 px
    // viewport the last is (95 + 269) / 30 = 12.
    QCOMPARE(inSight.last(), QVariantList({95 / rowHeight, (95 + viewport->height() - 1) / rowHeight}));
    inSight.clear();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QVERIFY(!inSight.isEmpty());
    // At the scroll maximum the last row in sight is row 49, the last of the 50.
    QCOMPARE(inSight.last().at(1).toInt(), 49);

    // Asked, it tells them again; an empty list tells nothing.
    inSight.clear();
    view.checkRowsInSight();
    QCOMPARE(inSight.count(), 1);
    view.removeLastItems(50);
    inSight.clear();
    view.checkRowsInSight();
    // Once all 50 rows are removed, checkRowsInSight emits nothing.
    QVERIFY(inSight.isEmpty());
}

// QTEST_MAIN builds an application object for widget tests and runs each private slot, each _data
// slot feeding its rows to the slot of the same name.
QTEST_MAIN(TestSoftListView)
#include "tst_softlistview.moc"
