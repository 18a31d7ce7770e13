#pragma once

#include <QScrollBar>

namespace ZVControl {

// A scroll bar the stylesheet can select by type.
class ZVScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit ZVScrollBar(QWidget* parent = nullptr);
    explicit ZVScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// A scroll bar drawn over its list without a background of its own.
class ZVTransparentScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit ZVTransparentScrollBar(QWidget* parent = nullptr);
};

} // namespace ZVControl
