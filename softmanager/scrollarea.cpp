#include "scrollarea.h"

ScrollArea::ScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
}

void ScrollArea::setViewportMargins(int left, int top, int right, int bottom)
{
    QScrollArea::setViewportMargins(left, top, right, bottom);
}
