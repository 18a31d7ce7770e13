#include "zvcore/controls/zvscrollbar.h"

namespace ZVControl {

ZVScrollBar::ZVScrollBar(QWidget* parent)
    : QScrollBar(parent)
{
}

ZVScrollBar::ZVScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

ZVTransparentScrollBar::ZVTransparentScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

} // namespace ZVControl
