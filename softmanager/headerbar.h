#pragma once

#include "zvcore/controls/zvwidget.h"

#include <QList>
#include <QPainterPath>

class QBoxLayout;
class QLabel;
class QToolButton;
class SearchLineEdit;

// The window's header: logo, page buttons, search box, minimise and close.
class HeaderBar : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit HeaderBar(QWidget* parent = nullptr);

    void addTabButton(QString text, QString iconPath);
    // The parts of the header that are controls, in header coordinates; the
    // rest of the header moves the window.
    QPainterPath buttonArea() const;

public slots:
    void on_setEditEnabled(bool enabled);
    void on_setTabSelected(int index);

signals:
    void tabIndexChanged(int index);
    void searchText(QString text, int index);

private slots:
    void on_tabButton_clicked();
    void on_minimiseButton_clicked();
    void on_closeButton_clicked();
    void on_searchText(QString text);

private:
    void selectButton(int index);

    QLabel* logo;
    QList<QToolButton*> tabButtons;
    QBoxLayout* tabButtonRow;
    QBoxLayout* windowButtonRow;
    QBoxLayout* searchRow;
    QToolButton* closeButton;
    QToolButton* minimiseButton;
    SearchLineEdit* searchLineEdit;
    // The page button last selected.
    int currentIndex = 0;
};
