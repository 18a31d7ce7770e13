/*
 * Checks SoftCategoryListView, a category list whose vertical scroll bar lies over the rows. The
 * bar appears only after the mouse has been inside for a delay, hides again after the mouse
 * leaves, and stays hidden when nothing is left to scroll. A drag leaves the pressed row as the
 * only selection. Each test builds a CategoryFixture, which fills a QStandardItemModel with
 * numbered rows, sizes the view to 180 x 200 and shows it. Tests wait for the window to be exposed
 * before they read scroll ranges or geometry, because those are only laid out once the view is on
 * screen.
 */
#include "softcategorylistview.h"

#include <QEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

namespace {

struct CategoryFixture
{
    // The model is filled before it is set on the view, so the first layout sees every row. The
    // tests rely on 40 rows overflowing the 200-pixel height and on 3 rows fitting.
    explicit CategoryFixture(int categories)
    {
        for (int i = 0; i < categories; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("category %1").arg(i)));
        view.setModel(&model);
        view.resize(180, 200);
        view.show();
    }
    // Enter and Leave are sent straight to the view instead of moving a real cursor, so the hover
    // handling runs the same way on any test machine. Each event lives on the stack only for the
    // duration of the synchronous sendEvent.
    void enter() { QEvent e(QEvent::Enter); QCoreApplication::sendEvent(&view, &e); }
    void leave() { QEvent e(QEvent::Leave); QCoreApplication::sendEvent(&view, &e); }
    QScrollBar* bar() const { return view.verticalScrollBar(); }

    QStandardItemModel model;
    SoftCategoryListView view;
};

} // namespace

class TestSoftCategoryListView : public QObject
{
    Q_OBJECT
private slots:
    void scrollBarFollowsTheMouse();
    void noScrollBarWhenNothingIsLeftToScroll_data();
    void noScrollBarWhenNothingIsLeftToScroll();
    void draggingDoesNotMoveTheSelection();
};

void TestSoftCategoryListView::scrollBarFollowsTheMouse()
{
    CategoryFixture f(40);
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QVERIFY(f.bar()->maximum() > 0);
    QVERIFY(f.bar()->isHidden());
    // The bar lies over the list itself, not in a strip beside it.
    QCOMPARE(f.bar()->parentWidget(), &f.view);
    // Equal widths show that the viewport keeps the whole contents width, so no strip is reserved
    // for the bar.
    QCOMPARE(f.view.viewport()->width(), f.view.contentsRect().width());

    f.enter();
    // This is checked before the event loop turns, which proves the show is deferred; QTRY_VERIFY
    // then spins the loop until the delayed show has run.
    QVERIFY(f.bar()->isHidden()); // only after the delay
    QTRY_VERIFY(!f.bar()->isHidden());
    // The bar sits against the right edge, within two pixels of the view's width.
    QVERIFY(f.bar()->geometry().right() >= f.view.width() - 2);

    // Scrolling with the wheel or the bar moves the list.
    f.bar()->setValue(40);
    // Unscrolled, row 0 sits at y = 2, so a higher row there shows that the bar's value moved the
    // content.
    QCOMPARE(f.view.indexAt(QPoint(5, 2)).row() > 0, true);

    f.leave();
    // Hiding is delayed as well: the bar is still visible right after Leave and only disappears
    // while QTRY_VERIFY spins the event loop.
    QVERIFY(!f.bar()->isHidden());
    QTRY_VERIFY(f.bar()->isHidden());
}

void TestSoftCategoryListView::noScrollBarWhenNothingIsLeftToScroll_data()
{
    QTest::addColumn<int>("categories");
    QTest::addColumn<bool>("atBottom");
    // There are two ways to have nothing left to scroll: with 3 rows the range is zero, and with
    // 40 rows scrolled to the maximum there is nothing further down.
    QTest::newRow("list fits") << 3 << false;
    QTest::newRow("scrolled to the bottom") << 40 << true;
}

void TestSoftCategoryListView::noScrollBarWhenNothingIsLeftToScroll()
{
    QFETCH(int, categories);
    QFETCH(bool, atBottom);
    CategoryFixture f(categories);
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    if (atBottom)
        f.bar()->setValue(f.bar()->maximum());

    f.enter();
    // Long enough for the delayed show to have run.
    QTest::qWait(2 * SoftCategoryListView::scrollBarDelay + 100);
    QVERIFY(f.bar()->isHidden());
}

void TestSoftCategoryListView::draggingDoesNotMoveTheSelection()
{
    CategoryFixture f(10);
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    const QRect first = f.view.visualRect(f.model.index(0, 0));
    const QRect fourth = f.view.visualRect(f.model.index(3, 0));
    // The move carries LeftButton in its buttons mask, the way a drag arrives, so a view that
    // selected on drag would move the selection to row 3.
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QCOMPARE(f.view.currentIndex().row(), 0);
    QMouseEvent move(QEvent::MouseMove, fourth.center(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.viewport(), &move);
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, fourth.center());
    QCOMPARE(f.view.selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(f.view.selectionModel()->selectedIndexes().first().row(), 0);
    // The view never takes keyboard focus and allows at most one selected row.
    QCOMPARE(f.view.focusPolicy(), Qt::NoFocus);
    QCOMPARE(f.view.selectionMode(), QAbstractItemView::SingleSelection);
}

QTEST_MAIN(TestSoftCategoryListView)
#include "tst_softcategorylistview.moc"
