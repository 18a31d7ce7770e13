#include "softcategorylistview.h"

#include "zvcore/controls/zvscrollbar.h"

#include <QHBoxLayout>
#include <QTimer>

SoftCategoryListView::SoftCategoryListView(QWidget* parent)
    : QListView(parent)
    , m_scrollBar(new ZVControl::ZVTransparentScrollBar(this))
{
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);

    // The view scrolls through this bar; the layout then takes it out of the
    // view's own (switched off) scroll-bar area and lays it over the list.
    setVerticalScrollBar(m_scrollBar);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(m_scrollBar);
    m_scrollBar->hide();
}

void SoftCategoryListView::enterEvent(QEvent* event)
{
    QListView::enterEvent(event);
    QTimer::singleShot(scrollBarDelay, this, &SoftCategoryListView::showVerticalScrollBar);
}

void SoftCategoryListView::leaveEvent(QEvent* event)
{
    QListView::leaveEvent(event);
    QTimer::singleShot(scrollBarDelay, this, &SoftCategoryListView::hideVerticalScrollBar);
}

void SoftCategoryListView::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging with a button held must not move the selection.
    Q_UNUSED(event)
}

void SoftCategoryListView::showVerticalScrollBar()
{
    if (m_scrollBar->value() != m_scrollBar->maximum())
        m_scrollBar->show();
}

void SoftCategoryListView::hideVerticalScrollBar()
{
    m_scrollBar->hide();
}
