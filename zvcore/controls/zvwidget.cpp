#include "zvcore/controls/zvwidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace ZVControl {

ZVWidget::ZVWidget(QWidget* parent)
    : QWidget(parent)
{
}

void ZVWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void ZVWidget::mousePressEvent(QMouseEvent* event)
{
    emit clicked();
    QWidget::mousePressEvent(event);
}

} // namespace ZVControl
