/*
 * Builds the uninstall list's header as a row of four titled labels, left-aligned, 25 pixels in
 * from the left and with no spacing between them.
 */
#include "uninstalltabheaderlabel.h"

#include <QHBoxLayout>
#include <QLabel>

UninstallTabHeaderLabel::UninstallTabHeaderLabel(QWidget* parent)
    : ZVWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft);
    layout->setContentsMargins(25, 0, 0, 0);
    layout->setSpacing(0);
    const struct {
        const char* name;
        QString text;
        bool centred;
    } columns[] = {
        {"NameLabel", QStringLiteral("软件名称"), false},
        {"SizeLabel", QStringLiteral("软件大小"), true},
        {"InstallDateLabel", QStringLiteral("安装时间"), true},
        {"OperateLabel", QStringLiteral("      操作"), true},
    };
    // Each label is added without stretch, named from the table, and centred unless it is the name
    // column.
    for (const auto& column : columns) {
        auto* label = new QLabel(column.text, this);
        label->setObjectName(QLatin1String(column.name));
        if (column.centred)
            label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
}
