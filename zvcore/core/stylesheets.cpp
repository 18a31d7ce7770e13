#include "zvcore/core/stylesheets.h"

#include <QStyle>
#include <QWidget>

namespace ZVCore {

const QString Stylesheets::initial = QStringLiteral(
    "* { font-family: \"Noto Sans CJK SC\", \"WenQuanYi Micro Hei\", sans-serif; font-size: 12px; }\n"
    "QDialog { background: #ffffff; }\n"
    "ZVControl--ZVDialog { border: 1px solid #1b7fa6; }\n"
    "QWidget#ZVDialogHeader QLabel#ZVDialogTitle { color: #ffffff; font-weight: bold; padding-left: 6px; }\n"
    "QWidget#ZVDialogHeader QToolButton { border: none; color: #ffffff; min-width: 26px; min-height: 22px; }\n"
    "ZVControl--ZVMessageBox QLabel#ZVMessageBoxText { padding: 12px; }\n"
    "ZVControl--ZVMessageBox QPushButton { min-width: 72px; min-height: 24px; }\n"
    "ZVControl--ZVPagination { background: #ffffff; }\n"
    "ZVControl--ZVPagination QPushButton { border: 1px solid #d0d0d0; border-radius: 3px; min-width: 24px; padding: 2px 6px; }\n"
    "ZVControl--ZVPagination QPushButton#pageButton:disabled { font-weight: bold; border-color: #269fcd; color: #269fcd; }\n"
    "ZVControl--ZVTransparentScrollBar { background: transparent; width: 8px; }\n");

void Stylesheets::restyle(QWidget* widget)
{
    if (!widget || !widget->testAttribute(Qt::WA_WState_Polished))
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace ZVCore
