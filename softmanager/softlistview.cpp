#include "softlistview.h"

#include "scrollarea.h"
#include "zvcore/controls/zvpagination.h"
#include "zvcore/controls/zvscrollbar.h"
#include "zvcore/core/bulkaction.h"

#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

SoftListView::SoftListView(QWidget* parent)
    : ZVWidget(parent)
    , m_scrollArea(new ScrollArea(this))
    , m_contentLayout(new QVBoxLayout)
    , m_pagination(new ZVControl::ZVPagination)
    , m_loadingLabel(new QLabel(this))
    , m_loadingMovie(new QMovie(QStringLiteral("://resources/images/loading.gif"), QByteArray("gif"), this))
    , m_noItemLabel(new QLabel(this))
    , m_contentFrame(new QFrame)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setAlignment(Qt::AlignTop);
    m_contentLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_contentFrame->setLayout(m_contentLayout);

    m_scrollArea->setWidget(m_contentFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setVerticalScrollBar(new ZVControl::ZVScrollBar(Qt::Vertical));
    m_scrollArea->setHorizontalScrollBar(new ZVControl::ZVScrollBar(Qt::Horizontal));
    outer->addWidget(m_scrollArea);

    m_pagination->hide();
    connect(m_pagination, &ZVControl::ZVPagination::indexButtonClicked, this, &SoftListView::on_pagination_indexChanged);
    connect(m_pagination, &ZVControl::ZVPagination::prevButtonClicked, this, &SoftListView::on_pagination_indexChanged);
    connect(m_pagination, &ZVControl::ZVPagination::nextButtonClicked, this, &SoftListView::on_pagination_indexChanged);
    m_contentLayout->addWidget(m_pagination);

    // Both overlays lie over the whole list, outside every layout.
    m_loadingLabel->setObjectName(QStringLiteral("loading"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_noItemLabel->setScaledContents(true);
    m_noItemLabel->setAlignment(Qt::AlignCenter);
    m_loadingMovie->start();
    m_loadingLabel->setMovie(m_loadingMovie);
    m_loadingLabel->hide();
    m_noItemLabel->hide();
}

SoftListView::~SoftListView() = default;

void SoftListView::addItem(QWidget* item)
{
    if (!item || items.contains(item))
        return;
    items.append(item);
    // Just above the page-number bar, which stays last.
    m_contentLayout->insertWidget(m_contentLayout->count() - 1, item);
    updateHeaderWidth();
}

QWidget* SoftListView::itemAt(int index) const
{
    if (index < 0 || index >= items.size())
        return nullptr;
    return items.at(index);
}

int SoftListView::count() const
{
    return items.size();
}

void SoftListView::removeItem(QWidget* item)
{
    if (!item || !items.contains(item))
        return;
    detach(item);
    delete item;
    updateHeaderWidth();
}

void SoftListView::removeLastItems(int n)
{
    n = qMin(n, items.size());
    for (int i = 0; i < n; ++i) {
        QWidget* item = items.last();
        detach(item);
        delete item;
    }
    if (n > 0)
        updateHeaderWidth();
}

void SoftListView::takeItem(QWidget* item)
{
    if (!item || !items.contains(item))
        return;
    detach(item);
    updateHeaderWidth();
}

void SoftListView::detach(QWidget* item)
{
    items.removeOne(item);
    m_contentLayout->removeWidget(item);
}

void SoftListView::showItems(const int& total, const int& shown)
{
    totalCount = total;
    const int pages = total > 0 ? (total + pageSize - 1) / pageSize : 1;
    m_pagination->setPageCount(pages);

    for (QWidget* item : qAsConst(items)) {
        item->hide();
        // A new page starts without a highlighted row.
        if (item->property("selected").toBool()) {
            item->setProperty("selected", false);
            item->style()->unpolish(item);
            item->style()->polish(item);
        }
    }

    m_pagination->setVisible(total > pageSize);
    ZVCore::BulkAction::setVisible(items.mid(0, qMax(0, shown)), true);
    scrollToTop();
}

void SoftListView::setPageSize(const int& size)
{
    if (size > 0)
        pageSize = size;
}

void SoftListView::resetPage()
{
    m_pagination->restCurIndex();
}

void SoftListView::scrollToTop()
{
    m_scrollArea->verticalScrollBar()->setValue(0);
}

void SoftListView::setLoading(const bool& on)
{
    if (on) {
        m_noItemLabel->hide();
        m_loadingLabel->raise();
    }
    m_loadingLabel->setVisible(on);
}

void SoftListView::setNoItemVisible(const bool& visible)
{
    if (visible)
        m_noItemLabel->raise();
    m_noItemLabel->setVisible(visible);
}

void SoftListView::setNoItemObjectName(QString name)
{
    m_noItemLabel->setObjectName(name);
    // The stylesheet picks the picture by this name.
    m_noItemLabel->style()->unpolish(m_noItemLabel);
    m_noItemLabel->style()->polish(m_noItemLabel);
}

void SoftListView::setHeaderWidget(QWidget* header)
{
    if (header == headerWidget)
        return;
    delete headerWidget.data();
    headerWidget = header;
    if (header) {
        header->setParent(m_scrollArea);
        m_scrollArea->setViewportMargins(0, headerHeight, 0, 0);
        updateHeaderWidth();
        header->show();
    } else {
        m_scrollArea->setViewportMargins(0, 0, 0, 0);
    }
}

void SoftListView::setListUpdatesEnabled(bool enabled)
{
    m_scrollArea->setUpdatesEnabled(enabled);
}

void SoftListView::updateHeaderWidth()
{
    if (!headerWidget)
        return;
    int width = m_scrollArea->width();
    if (items.size() >= scrollingRows)
        width -= scrollBarRoom;
    const QRect inner = m_scrollArea->contentsRect();
    headerWidget->setGeometry(inner.left(), inner.top(), qMax(0, width), headerHeight);
}

void SoftListView::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event)
    updateHeaderWidth();
    m_loadingLabel->setGeometry(0, 0, width(), height());
    m_noItemLabel->setGeometry(0, 0, width(), height());
}

void SoftListView::on_pagination_indexChanged(int page)
{
    emit paginationIndexChanged(page);
    scrollToTop();
}
