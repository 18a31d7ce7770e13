#pragma once

#include "zvcore/controls/zvwidget.h"

// The column titles over the update list.
class UpdateHeaderLabel : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit UpdateHeaderLabel(QWidget* parent = nullptr);
    ~UpdateHeaderLabel() override;
};
