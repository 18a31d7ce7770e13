#pragma once

#include "zvcore/controls/zvwidget.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

// The download manager's title bar: the count text and the buttons that act
// on every row (all start or all pause, cancel all, clear the list, open the
// download folder).
class DownloadTitleLabel : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit DownloadTitleLabel(QWidget* parent = nullptr);

    // "<b style='color:#00ac08'>count</b>text"
    void setCountText(QString count, QString text);
    // 0: all start/pause and cancel all; 1: clear list.
    void setMode(int mode);
    void setButtonsDisabled(bool disabled);
    void setActionButtonPause(bool pause);
    void setActionButtonEnabled(bool enabled);

    bool pauseMode() const { return m_pauseMode; }

signals:
    void allStartButtonClicked();
    void allPauseButtonClicked();
    void allCancelButtonClicked();
    void allClearButtonClicked();

public slots:
    void on_actionButton_Clicked();
    void on_openDirButton_clicked();

private:
    QHBoxLayout* layout;
    QLabel* countLabel;
    QToolButton* actionButton;
    QToolButton* cancelAllButton;
    QToolButton* clearAllButton;
    QToolButton* openDirButton;
    bool m_pauseMode = false;
};
