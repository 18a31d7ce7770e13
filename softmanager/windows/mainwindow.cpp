#include "windows/mainwindow.h"

#include "common/windowsingleton.h"

MainWindow::MainWindow(QWidget* parent)
    : ZVDialog(parent)
{
    setHeaderColor(QColor(QStringLiteral("#269fcd")));
    setHightlightColor(QColor(QStringLiteral("#278eb5")));
    setTitleHeight(26);
    setFocusOutEffectEnabled(false);
    setShowTitle(false);
    setShowLogo(false);
    setMinimiseButtonVisible(true);
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::instance()
{
    return WindowSingleton<MainWindow>::instance();
}
