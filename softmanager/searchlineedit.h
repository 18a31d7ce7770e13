#pragma once

#include "zvcore/controls/zvwidget.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;

// The header's search box: an edit and a search button.
class SearchLineEdit : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit SearchLineEdit(QWidget* parent = nullptr);

    void setPlaceholderText(const QString& text);

signals:
    void searchText(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_searchButton_clicked();

private:
    QPushButton* m_searchButton;
    QLineEdit* m_lineEdit;
    QHBoxLayout* m_layout;
};
