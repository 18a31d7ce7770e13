#pragma once

#include "zvcore/controls/zvwidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

// A page's title bar: back button, result text, refresh button.
class TitleLabel : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit TitleLabel(QWidget* parent = nullptr);

    // "<b>first</b> second <b style='color:#00ac08'>third</b> fourth"; the
    // parts are shown as plain text (search texts and catalogue names come
    // from outside), only the frame around them is markup.
    void setTitle(QString first, QString second, QString third, QString fourth);
    // The same frame with parts that are rich text already: the caller
    // escapes whatever came from outside.
    void setRichTitle(QString first, QString second, QString third, QString fourth);

    void setRefreshEnabled(bool enabled);
    void setRefreshVisible(bool visible);

public slots:
    void on_backButton_visible(bool visible);

signals:
    void refreshButtonClicked();
    void backButtonClicked();

private slots:
    void on_refreshButton_clicked();

private:
    QLabel* titleText;
    QPushButton* refreshButton;
    QPushButton* backButton;
    QHBoxLayout* layout;
};
