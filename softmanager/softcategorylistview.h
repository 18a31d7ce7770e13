#pragma once

#include <QListView>

namespace ZVControl {
class ZVTransparentScrollBar;
}

// The category list of the store and download manager pages. Its scroll bar
// lies over the list's right edge and shows only while the mouse is over it.
class SoftCategoryListView : public QListView
{
    Q_OBJECT
public:
    explicit SoftCategoryListView(QWidget* parent = nullptr);

    static const int scrollBarDelay = 200; // milliseconds

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void showVerticalScrollBar();
    void hideVerticalScrollBar();

private:
    ZVControl::ZVTransparentScrollBar* m_scrollBar;
};
