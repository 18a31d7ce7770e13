#pragma once

#include "zvcore/controls/zvdialog.h"

// The driver backup tool's window.
class MainWindow : public ZVControl::ZVDialog
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* instance();

signals:
    void closeApp();

protected:
    void closeEvent(QCloseEvent* event) override;
};
