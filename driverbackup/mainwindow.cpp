#include "mainwindow.h"

#include "common/windowsingleton.h"
#include "zvcore/core/consts.h"

#include <QCloseEvent>

MainWindow::MainWindow(QWidget* parent)
    : ZVDialog(parent)
{
    setWindowTitle(ZVCore::Consts::programName);
    setMinimiseButtonVisible(true);
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::instance()
{
    return WindowSingleton<MainWindow>::instance();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    ZVDialog::closeEvent(event);
    emit closeApp();
}
