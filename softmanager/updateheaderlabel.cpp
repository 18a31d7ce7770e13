/*
 * Builds the update list's header: five titled labels in a left-aligned row, 25 pixels in from the
 * left, with no spacing between them.
 */
#include "updateheaderlabel.h"

#include <QHBoxLayout>
#include <QLabel>

UpdateHeaderLabel::UpdateHeaderLabel(QWidget* parent)
    : ZVWidget(parent)
{
    struct Column
    {
        const char* name;
        QString text;
        bool centred;
        int stretch;
    };
    const Column columns[] = {
        {"NameLabel", QStringLiteral("软件名称"), false, 1},
        {"VersionLabel", QStringLiteral("升级版本"), true, 0},
        {"UpdateDateLabel", QStringLiteral("发布时间"), true, 0},
        {"SizeLabel", QStringLiteral("软件大小"), true, 0},
        {"OperateLabel", QStringLiteral("操作"), true, 0},
    };

    auto* layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft);
    layout->setContentsMargins(25, 0, 0, 0);
    layout->setSpacing(0);
    for (const Column& column : columns) {
        // Made without a parent; addWidget() on this widget's layout reparents it to this widget.
        auto* label = new QLabel(column.text);
        label->setObjectName(QString::fromLatin1(column.name));
        if (column.centred)
            label->setAlignment(Qt::AlignCenter);
        // Only the name column has stretch 1, so it takes all the spare width while the four
        // centred titles keep their own size.
        layout->addWidget(label, column.stretch);
    }
}

UpdateHeaderLabel::~UpdateHeaderLabel() = default;
