#pragma once

#include "zvcore/controls/zvwidget.h"

#include <QList>
#include <QPointer>

class QFrame;
class QLabel;
class QMovie;
class QVBoxLayout;
class ScrollArea;

namespace ZVControl {
class ZVPagination;
}

// A scrolling list of row widgets with a page-number bar under the rows, a
// loading animation and an empty-list picture over it, and an optional
// column-header band that stays above the scrolled rows.
class SoftListView : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit SoftListView(QWidget* parent = nullptr);
    ~SoftListView() override;

    void addItem(QWidget* item);
    // The parent rows live under. Rows built there before the window is
    // shown are styled once; moved there, each widget is styled again.
    QWidget* itemParent() const;
    // Tells which rows the user can see now (rowsInSight), if any.
    void checkRowsInSight();
    QWidget* itemAt(int index) const;
    int count() const;
    void removeItem(QWidget* item);
    void removeLastItems(int n);
    void takeItem(QWidget* item);

    // One page: total entries in the list, the first `shown` rows visible.
    void showItems(const int& total, const int& shown);
    void setPageSize(const int& size);
    void resetPage();
    void scrollToTop();

    void setLoading(const bool& on);
    void setNoItemVisible(const bool& visible);
    void setNoItemObjectName(QString name);
    void setHeaderWidget(QWidget* header);
    void setListUpdatesEnabled(bool enabled);

    // Room left for the vertical scroll bar beside a header band.
    static const int scrollBarRoom = 17;
    // Rows from which the list is expected to scroll.
    static const int scrollingRows = 8;
    static const int headerHeight = 23;

signals:
    void paginationIndexChanged(int page);
    // Rows first to last (by position) are in sight: after a scroll, a
    // resize or a showing of the list.
    void rowsInSight(int first, int last);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_pagination_indexChanged(int page);

private:
    void detach(QWidget* item);
    void updateHeaderWidth();

    ScrollArea* scrollArea;
    QVBoxLayout* contentLayout;
    ZVControl::ZVPagination* pagination;
    int totalCount = 0;
    int pageSize = 30;
    QList<QWidget*> items;
    QLabel* loadingLabel;
    QMovie* loadingMovie;
    QLabel* noItemLabel;
    QPointer<QWidget> headerWidget;
    QFrame* contentFrame;
};
