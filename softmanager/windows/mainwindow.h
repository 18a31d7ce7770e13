#pragma once

#include "zvcore/controls/zvdialog.h"

// The software manager's window.
class MainWindow : public ZVControl::ZVDialog
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* instance();
};
