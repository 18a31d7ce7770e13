#include "zvcore/controls/zvlabel.h"

#include <QMouseEvent>

namespace ZVControl {

ZVLabel::ZVLabel(QWidget* parent)
    : QLabel(parent)
{
}

void ZVLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

ZVLinkLabel::ZVLinkLabel(QWidget* parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ZVLinkLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

} // namespace ZVControl
