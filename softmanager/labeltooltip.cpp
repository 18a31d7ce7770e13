#include "labeltooltip.h"

#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

bool showLabelToolTip(QWidget* row, const QHelpEvent* event, std::initializer_list<QLabel*> labels)
{
    // childAt() skips widgets that let the mouse through: look by geometry.
    for (QLabel* label : labels) {
        if (!label->isVisible() || label->toolTip().isEmpty())
            continue;
        if (QRect(label->mapTo(row, QPoint(0, 0)), label->size()).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), label->toolTip(), row);
            return true;
        }
    }
    return false;
}
