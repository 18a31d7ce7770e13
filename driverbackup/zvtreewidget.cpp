#include "zvtreewidget.h"

#include "zvcore/controls/zvscrollbar.h"

#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
const int kWheelStep = 20;
}

ZVTreeWidget::ZVTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setHeaderHidden(true);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    // A header of our own, shown, so the stylesheet can select it by name.
    auto* headerView = new QHeaderView(Qt::Horizontal, this);
    setHeader(headerView);
    headerView->setVisible(true);
    headerView->setObjectName(QStringLiteral("headerView"));
    headerView->setSectionResizeMode(0, QHeaderView::Stretch);
    model()->setHeaderData(0, Qt::Horizontal, int(Qt::AlignLeft), Qt::TextAlignmentRole);

    setStyleSheet(QStringLiteral("QLabel#loadingLabel{background: rgba(255, 255, 255, 40%)}"));

    verticalBar = new ZVControl::ZVScrollBar(Qt::Vertical);
    setVerticalScrollBar(verticalBar);
    horizontalBar = new ZVControl::ZVScrollBar(Qt::Horizontal);
    setHorizontalScrollBar(horizontalBar);

    loadingLabel = new QLabel;
    loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    auto* movie = new QMovie(QStringLiteral("://img/loading.gif"), QByteArray("gif"), this);
    movie->start();
    loadingLabel->setMovie(movie);
    loadingLabel->hide();
    loadingLayout = new QVBoxLayout(this);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(loadingLabel);
}

ZVTreeWidget::~ZVTreeWidget() = default;

void ZVTreeWidget::addTopLevelWidget(QWidget* widget)
{
    auto* item = new QTreeWidgetItem(0);
    addTopLevelItem(item);
    setItemWidget(item, 0, widget);
    topLevelItems.insert(widget, item);
}

void ZVTreeWidget::addChildWidget(QWidget* widget, QWidget* parentWidget)
{
    QTreeWidgetItem* parentItem = itemForWidget(parentWidget);
    // An item without a parent would belong to no tree and never be freed.
    if (!parentItem)
        return;
    auto* item = new QTreeWidgetItem(parentItem, 0);
    setItemWidget(item, 0, widget);
}

QTreeWidgetItem* ZVTreeWidget::itemForWidget(QWidget* widget) const
{
    return topLevelItems.value(widget, nullptr);
}

QList<QWidget*> ZVTreeWidget::childWidgets() const
{
    QList<QWidget*> widgets;
    for (QTreeWidgetItem* item : topLevelItems) {
        for (int i = 0; i < item->childCount(); ++i)
            widgets.append(itemWidget(item->child(i), 0));
    }
    return widgets;
}

int ZVTreeWidget::childItemCount() const
{
    int count = 0;
    for (QTreeWidgetItem* item : topLevelItems)
        count += item->childCount();
    return count;
}

void ZVTreeWidget::wheelEvent(QWheelEvent* event)
{
    // A fixed step whatever the wheel reports; a sideways wheel scrolls
    // vertically too.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (delta > 0 ? -kWheelStep : kWheelStep));
    event->accept();
}
