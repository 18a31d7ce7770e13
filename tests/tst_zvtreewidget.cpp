/*
 * Checks ZVTreeWidget, a tree that puts one widget per row in column 0 with one level of nesting.
 * Top-level rows are added with addTopLevelWidget and child rows with addChildWidget under them.
 * itemForWidget maps only top-level widgets to their items, while childWidgets and childItemCount
 * cover only the second level. The tests also pin a fresh tree's look (no selection, no focus,
 * pixel scrolling, one stretched header section, a hidden loading overlay) and a wheel that moves
 * exactly 20 pixels per event. QTEST_MAIN supplies the full QApplication that the shown windows
 * need.
 */
#include "zvtreewidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// The labels are 38 px tall and have no parent, and the ones added are never deleted here, so the
// tree is left to own them. The wheel test's 40 children plus its top row give 41 × 38 = 1558 px
// of rows, far more than its 200-px-tall window.
QLabel* rowWidget(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFixedHeight(38);
    return label;
}

} // namespace

class TestZVTreeWidget : public QObject
{
    Q_OBJECT
private slots:
    void lookAndBehaviour();
    void rowsAndLookups();
    void childWithoutTopLevelParentIsNotCreated();
    void emptyTree();
    void wheelMovesByTwenty_data();
    void wheelMovesByTwenty();
};

void TestZVTreeWidget::lookAndBehaviour()
{
    ZVTreeWidget tree;
    // The leading spaces are part of the label and are compared back verbatim below.
    tree.setHeaderLabel(QStringLiteral("   名称"));
    tree.resize(400, 300);
    tree.show();
    // The tree is shown and exposed so the header lays out its section against the real viewport
    // width.
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    QCOMPARE(tree.selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(tree.focusPolicy(), Qt::NoFocus);
    QCOMPARE(tree.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    // One visible, stretched, left-aligned section over the tree's width.
    QHeaderView* header = tree.header();
    QCOMPARE(header->objectName(), QStringLiteral("headerView"));
    QVERIFY(header->isVisible());
    QCOMPARE(header->count(), 1);
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
    // With a single Stretch section, the section's width equals the viewport's, which is the
    // 400-px window less its frame and any scroll bar.
    QCOMPARE(header->sectionSize(0), tree.viewport()->width());
    // The alignment is compared as a whole int, so it must be exactly AlignLeft;
    // AlignLeft|AlignVCenter would fail.
    QCOMPARE(tree.model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    QCOMPARE(tree.headerItem()->text(0), QStringLiteral("   名称"));
    // The overlay exists but never shows.
    auto* overlay = tree.findChild<QLabel*>(QStringLiteral("loadingLabel"));
    // The overlay is found by object name. It must exist yet still be hidden after the window is
    // shown.
    QVERIFY(overlay);
    QVERIFY(overlay->isHidden());
}

void TestZVTreeWidget::rowsAndLookups()
{
    ZVTreeWidget tree;
    QWidget* first = rowWidget(QStringLiteral("first"));
    QWidget* second = rowWidget(QStringLiteral("second"));
    QWidget* empty = rowWidget(QStringLiteral("empty"));
    tree.addTopLevelWidget(first);
    tree.addTopLevelWidget(second);
    tree.addTopLevelWidget(empty);
    QWidget* a = rowWidget(QStringLiteral("a"));
    QWidget* b = rowWidget(QStringLiteral("b"));
    QWidget* c = rowWidget(QStringLiteral("c"));
    // c is added after b has gone under second, so first's children must keep their own order, a
    // then c.
    tree.addChildWidget(a, first);
    tree.addChildWidget(b, second);
    tree.addChildWidget(c, first);

    QCOMPARE(tree.topLevelItemCount(), 3);
    QTreeWidgetItem* firstItem = tree.itemForWidget(first);
    QVERIFY(firstItem);
    QCOMPARE(tree.itemWidget(firstItem, 0), first);
    QCOMPARE(firstItem->childCount(), 2);
    QCOMPARE(tree.itemWidget(firstItem->child(0), 0), a);
    QCOMPARE(tree.itemWidget(firstItem->child(1), 0), c);
    QCOMPARE(tree.itemForWidget(second)->childCount(), 1);

    // Only top-level rows are looked up.
    QCOMPARE(tree.itemForWidget(a), nullptr);
    QLabel stranger;
    QCOMPARE(tree.itemForWidget(&stranger), nullptr);

    // Counts rows under all top-level rows: 2 under first, 1 under second, none under empty.
    QCOMPARE(tree.childItemCount(), 3);
    const QList<QWidget*> children = tree.childWidgets();
    QCOMPARE(children.size(), 3);
    // Each category's children stay in row order.
    QVERIFY(children.indexOf(a) < children.indexOf(c));
    // Only the order within one parent is checked; where b falls relative to first's children is
    // not.
    QVERIFY(children.contains(b));
    QVERIFY(!children.contains(first) && !children.contains(empty));
}

void TestZVTreeWidget::childWithoutTopLevelParentIsNotCreated()
{
    ZVTreeWidget tree;
    QWidget* top = rowWidget(QStringLiteral("top"));
    tree.addTopLevelWidget(top);
    QWidget* child = rowWidget(QStringLiteral("child"));
    tree.addChildWidget(child, top);

    // These labels live on the stack and are declared after the tree, so they are destroyed before
    // it.
    QLabel orphanRow;
    QLabel stranger;
    // Three parents are rejected: one never added, one that is itself a child row, and nullptr.
    // None of them may add a row.
    tree.addChildWidget(&orphanRow, &stranger); // parent never added
    QLabel grandChild;
    tree.addChildWidget(&grandChild, child); // parent is a child row
    QLabel noParent;
    tree.addChildWidget(&noParent, nullptr);

    QCOMPARE(tree.childItemCount(), 1);
    QCOMPARE(tree.itemForWidget(top)->child(0)->childCount(), 0);
    // The widgets were not taken over: they are still the caller's.
    QCOMPARE(orphanRow.parentWidget(), nullptr);
    QCOMPARE(grandChild.parentWidget(), nullptr);
    QCOMPARE(noParent.parentWidget(), nullptr);
}

void TestZVTreeWidget::emptyTree()
{
    ZVTreeWidget tree;
    QVERIFY(tree.childWidgets().isEmpty());
    QCOMPARE(tree.childItemCount(), 0);
    // A top-level row without children adds nothing to the child list or count.
    tree.addTopLevelWidget(rowWidget(QStringLiteral("lonely")));
    QVERIFY(tree.childWidgets().isEmpty());
    QCOMPARE(tree.childItemCount(), 0);
}

void TestZVTreeWidget::wheelMovesByTwenty_data()
{
    // start sets the scroll bar before the event, angle is the event's angleDelta, and move is the
    // exact change expected.
    QTest::addColumn<QString>("start"); // "top", "middle" or "bottom"
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("move"); // from the start; 0 pinned at an end

    // A negative y (towards the user) scrolls down 20 px and a positive y scrolls up 20 px,
    // whatever the size: 240 and -8 still move exactly 20. A zero delta goes down. With y at zero,
    // a positive x goes up and a negative x goes down.
    QTest::newRow("notch towards the user") << "middle" << QPoint(0, -120) << 20;
    QTest::newRow("notch away") << "middle" << QPoint(0, 120) << -20;
    QTest::newRow("fast wheel, one event") << "middle" << QPoint(0, 240) << -20;
    QTest::newRow("fine wheel step") << "middle" << QPoint(0, -8) << 20;
    QTest::newRow("zero delta scrolls down") << "middle" << QPoint(0, 0) << 20;
    QTest::newRow("tilt left scrolls up") << "middle" << QPoint(120, 0) << -20;
    QTest::newRow("tilt right scrolls down") << "middle" << QPoint(-120, 0) << 20;
    // At either end the bar clamps, so a step past it gives no change.
    QTest::newRow("away at the top stays") << "top" << QPoint(0, 120) << 0;
    QTest::newRow("towards at the bottom stays") << "bottom" << QPoint(0, -120) << 0;
}

void TestZVTreeWidget::wheelMovesByTwenty()
{
    QFETCH(QString, start);
    QFETCH(QPoint, angle);
    QFETCH(int, move);

    ZVTreeWidget tree;
    QWidget* top = rowWidget(QStringLiteral("top"));
    tree.addTopLevelWidget(top);
    // Forty expanded children under one row make the view scrollable.
    for (int i = 0; i < 40; ++i)
        tree.addChildWidget(rowWidget(QString::number(i)), top);
    tree.expandAll();
    tree.resize(300, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QScrollBar* bar = tree.verticalScrollBar();
    // Row layout settles only after showing, so QTRY waits until the range exceeds 200. That
    // leaves room for a 20-px step either way from the middle.
    QTRY_VERIFY(bar->maximum() > 200);

    // The middle start is maximum()/2, so both directions have more than 20 px of room.
    if (start == QLatin1String("top"))
        bar->setValue(bar->minimum());
    else if (start == QLatin1String("bottom"))
        bar->setValue(bar->maximum());
    else
        bar->setValue(bar->maximum() / 2);
    const int before = bar->value();

    const QPointF inside(50, 50);
    // pixelDelta is empty, so only angleDelta carries the step; the event has no phase and is not
    // inverted.
    QWheelEvent event(inside, tree.viewport()->mapToGlobal(inside.toPoint()), QPoint(), angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event synchronously to the viewport, so the scroll bar can be read at
    // once.
    QApplication::sendEvent(tree.viewport(), &event);
    QCOMPARE(bar->value(), before + move);
}

QTEST_MAIN(TestZVTreeWidget)
#include "tst_zvtreewidget.moc"
