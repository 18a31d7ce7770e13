#include "softlistview.h"

#include "scrollarea.h"
#include "zvcore/controls/zvpagination.h"
#include "zvcore/controls/zvscrollbar.h"
#include "zvcore/core/bulkaction.h"
#include "zvcore/core/stylesheets.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QVBoxLayout>

SoftListView::SoftListView(QWidget* parent)
    : ZVWidget(parent)
    , scrollArea(new ScrollArea(this))
    , contentLayout(new QVBoxLayout)
    , pagination(new ZVControl::ZVPagination)
    , loadingLabel(new QLabel(this))
    , loadingMovie(new QMovie(QStringLiteral("://resources/images/loading.gif"), QByteArray("gif"), this))
    , noItemLabel(new QLabel(this))
    , contentFrame(new QFrame)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->setAlignment(Qt::AlignTop);
    contentLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    contentFrame->setLayout(contentLayout);

    scrollArea->setWidget(contentFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setVerticalScrollBar(new ZVControl::ZVScrollBar(Qt::Vertical));
    scrollArea->setHorizontalScrollBar(new ZVControl::ZVScrollBar(Qt::Horizontal));
    outer->addWidget(scrollArea);

    pagination->hide();
    connect(pagination, &ZVControl::ZVPagination::indexButtonClicked, this, &SoftListView::on_pagination_indexChanged);
    connect(pagination, &ZVControl::ZVPagination::prevButtonClicked, this, &SoftListView::on_pagination_indexChanged);
    connect(pagination, &ZVControl::ZVPagination::nextButtonClicked, this, &SoftListView::on_pagination_indexChanged);
    contentLayout->addWidget(pagination);

    // Both overlays lie over the whole list, outside every layout.
    loadingLabel->setObjectName(QStringLiteral("loading"));
    loadingLabel->setAlignment(Qt::AlignCenter);
    noItemLabel->setScaledContents(true);
    noItemLabel->setAlignment(Qt::AlignCenter);
    loadingMovie->start();
    loadingLabel->setMovie(loadingMovie);
    loadingLabel->hide();
    noItemLabel->hide();

    // A scroll moves the rows' frame within the viewport.
    contentFrame->installEventFilter(this);
    scrollArea->viewport()->installEventFilter(this);
}

SoftListView::~SoftListView() = default;

void SoftListView::addItem(QWidget* item)
{
    if (!item || items.contains(item))
        return;
    items.append(item);
    // Just above the page-number bar, which stays last.
    contentLayout->insertWidget(contentLayout->count() - 1, item);
    updateHeaderWidth();
}

QWidget* SoftListView::itemParent() const
{
    return contentFrame;
}

bool SoftListView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        checkRowsInSight();
        break;
    default:
        break;
    }
    return ZVWidget::eventFilter(watched, event);
}

void SoftListView::checkRowsInSight()
{
    QWidget* viewport = scrollArea->viewport();
    if (items.isEmpty() || !contentFrame->isVisible())
        return;
    const QRect sight(contentFrame->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // The rows lie top to bottom: the first one reaching into sight.
    int first = 0;
    int last = items.size();
    while (first < last) {
        const int middle = (first + last) / 2;
        if (items.at(middle)->geometry().bottom() < sight.top())
            first = middle + 1;
        else
            last = middle;
    }
    // Rows not laid out yet all lie at the top: no more than a screen shows.
    const int most = 100;
    last = first - 1;
    while (last + 1 < items.size() && last + 1 - first < most && items.at(last + 1)->y() <= sight.bottom())
        ++last;
    if (last >= first)
        emit rowsInSight(first, last);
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
    contentLayout->removeWidget(item);
}

void SoftListView::showItems(const int& total, const int& shown)
{
    totalCount = total;
    const int pages = total > 0 ? (total + pageSize - 1) / pageSize : 1;
    pagination->setPageCount(pages);

    for (QWidget* item : qAsConst(items)) {
        // A new page starts without a highlighted row.
        if (item->property("selected").toBool()) {
            item->setProperty("selected", false);
            ZVCore::Stylesheets::restyle(item);
        }
    }

    // Rows that stay on screen are not hidden and shown again: each hide and
    // show relays out the whole list.
    const int visible = qBound(0, shown, items.size());
    ZVCore::BulkAction::setVisible(items.mid(visible), false);
    pagination->setVisible(total > pageSize);
    ZVCore::BulkAction::setVisible(items.mid(0, visible), true);
    scrollToTop();
}

void SoftListView::setPageSize(const int& size)
{
    if (size > 0)
        pageSize = size;
}

void SoftListView::resetPage()
{
    pagination->restCurIndex();
}

void SoftListView::scrollToTop()
{
    scrollArea->verticalScrollBar()->setValue(0);
}

void SoftListView::setLoading(const bool& on)
{
    if (on) {
        noItemLabel->hide();
        loadingLabel->raise();
    }
    loadingLabel->setVisible(on);
}

void SoftListView::setNoItemVisible(const bool& visible)
{
    if (visible)
        noItemLabel->raise();
    noItemLabel->setVisible(visible);
}

void SoftListView::setNoItemObjectName(QString name)
{
    noItemLabel->setObjectName(name);
    // The stylesheet picks the picture by this name.
    ZVCore::Stylesheets::restyle(noItemLabel);
}

void SoftListView::setHeaderWidget(QWidget* header)
{
    if (header == headerWidget)
        return;
    delete headerWidget.data();
    headerWidget = header;
    if (header) {
        header->setParent(scrollArea);
        scrollArea->setViewportMargins(0, headerHeight, 0, 0);
        updateHeaderWidth();
        // Shown with the list; shown here, a list not yet on screen would
        // style it now and again once the list is placed.
        if (header->isHidden())
            header->show();
    } else {
        scrollArea->setViewportMargins(0, 0, 0, 0);
    }
}

void SoftListView::setListUpdatesEnabled(bool enabled)
{
    // Rows bound meanwhile are laid out once at the end, out of sight, not
    // the whole list again after each row (thousands of rows took minutes).
    if (!enabled) {
        contentFrame->setVisible(false);
        scrollArea->setUpdatesEnabled(false);
        return;
    }
    contentLayout->activate();
    // Drawing resumes while the rows are still hidden: resumed over shown
    // rows, it asks each row to be drawn on its own, and each such request
    // is weighed against every other row, thousands of times thousands.
    scrollArea->setUpdatesEnabled(true);
    // The same for the requests the rows make as they show: others' requests
    // go their way first, the rows' are replaced by one for the whole list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    contentFrame->setVisible(true);
    QCoreApplication::removePostedEvents(nullptr, QEvent::UpdateLater);
    contentFrame->update();
}

void SoftListView::updateHeaderWidth()
{
    if (!headerWidget)
        return;
    int width = scrollArea->width();
    if (items.size() >= scrollingRows)
        width -= scrollBarRoom;
    const QRect inner = scrollArea->contentsRect();
    headerWidget->setGeometry(inner.left(), inner.top(), qMax(0, width), headerHeight);
}

void SoftListView::resizeEvent(QResizeEvent* event)
{
    Q_UNUSED(event)
    updateHeaderWidth();
    loadingLabel->setGeometry(0, 0, width(), height());
    noItemLabel->setGeometry(0, 0, width(), height());
}

void SoftListView::on_pagination_indexChanged(int page)
{
    emit paginationIndexChanged(page);
    scrollToTop();
}
