#include "zvcore/controls/zvbuttons.h"

namespace ZVControl {

ZVPushButton::ZVPushButton(QWidget* parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

ZVPushButton::ZVPushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ZVPushButton::setLetterSpacing(int pixels)
{
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
    setFont(f);
}

ZVCheckBox::ZVCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
}

} // namespace ZVControl
