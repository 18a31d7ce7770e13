#pragma once

#include "zvcore/controls/zvwidget.h"

// Column header of the uninstall list: name, size, install date, action.
class UninstallTabHeaderLabel : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit UninstallTabHeaderLabel(QWidget* parent = nullptr);
};
