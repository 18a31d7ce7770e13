#pragma once

#include <QList>
#include <QMap>
#include <QTreeWidget>

class QLabel;
class QVBoxLayout;

namespace ZVControl {
class ZVScrollBar;
}

// A tree whose rows are widgets: category rows at the top level, driver rows
// under them. Keeps the item of every top-level row widget so that a
// category's children can be reached through its widget.
class ZVTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ZVTreeWidget(QWidget* parent = nullptr);
    ~ZVTreeWidget() override;

    void addTopLevelWidget(QWidget* widget);
    // Nothing is created when parentWidget is not a top-level row.
    void addChildWidget(QWidget* widget, QWidget* parentWidget);
    QTreeWidgetItem* itemForWidget(QWidget* widget) const;
    QList<QWidget*> childWidgets() const;
    int childItemCount() const;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QMap<QWidget*, QTreeWidgetItem*> topLevelItems;
    ZVControl::ZVScrollBar* verticalBar;
    ZVControl::ZVScrollBar* horizontalBar;
    QLabel* loadingLabel;
    QVBoxLayout* loadingLayout;
};
