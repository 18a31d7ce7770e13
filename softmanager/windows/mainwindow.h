#pragma once

#include "zvcore/controls/zvdialog.h"

#include <QMap>

class HeaderBar;
class QVBoxLayout;
class StatusBar;
class TabWidget;

// The software manager's window: header bar, page host and status bar. It
// routes the page buttons and the searches to the pages, disables the search
// box while the current page loads, and moves when dragged by the header.
class MainWindow : public ZVControl::ZVDialog
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* instance();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_tabIndex_changed(int index);
    void on_storeLoadingData(bool loading);
    void on_uninstallLoadingData(bool loading);
    void on_updateLoadingData(bool loading);
    void on_downloadManagerLoadingData(bool loading);

private:
    void InitUI();
    void setPageLoading(int index, bool loading);
    void updateEditEnabled(int index);

    QVBoxLayout* contentLayout = nullptr;
    HeaderBar* headerBar = nullptr;
    TabWidget* tabWidget = nullptr;
    StatusBar* statusBarWidget = nullptr;
    // Page index -> whether that page is loading; no entry: not loading.
    QMap<int, bool> loadingStates;
};
