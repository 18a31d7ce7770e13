#pragma once

#include "zvcore/controls/zvwidget.h"

#include <QList>

class QHBoxLayout;
class QPushButton;

namespace ZVControl {

// A row of page buttons between "previous" and "next". Pages count from 1;
// the current page shows as a disabled page button.
class ZVPagination : public ZVWidget
{
    Q_OBJECT
public:
    // How many page buttons are shown at most around the current page.
    static const int visibleButtons = 7;

    explicit ZVPagination(QWidget* parent = nullptr);

    void setPageCount(int count);
    int pageCount() const { return m_pageCount; }
    int currentIndex() const { return m_currentIndex; }

    // Back to the first page, without a signal.
    void restCurIndex();

signals:
    void indexButtonClicked(int page);
    void prevButtonClicked(int page);
    void nextButtonClicked(int page);

private slots:
    void on_pageButton_clicked();
    void on_prevButton_clicked();
    void on_nextButton_clicked();

private:
    void rebuild();

    int m_pageCount = 1;
    int m_currentIndex = 1;
    QHBoxLayout* m_layout;
    QPushButton* m_prevButton;
    QPushButton* m_nextButton;
    QList<QPushButton*> m_pageButtons;
};

} // namespace ZVControl
