#include "headerbar.h"

#include "searchlineedit.h"
#include "zvcore/core/bulkaction.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

HeaderBar::HeaderBar(QWidget* parent)
    : ZVWidget(parent)
    , logo(new QLabel(this))
    , tabButtonRow(new QHBoxLayout)
    , windowButtonRow(new QHBoxLayout)
    , searchRow(new QHBoxLayout)
    , closeButton(new QToolButton(this))
    , minimiseButton(new QToolButton(this))
    , searchLineEdit(new SearchLineEdit(this))
{
    logo->setObjectName(QStringLiteral("logo"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 2, 0);
    layout->setSpacing(0);
    layout->addWidget(logo);

    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setToolTip(QStringLiteral("关闭"));
    closeButton->setObjectName(QStringLiteral("windowCloseButton"));
    connect(closeButton, &QToolButton::clicked, this, &HeaderBar::on_closeButton_clicked);
    minimiseButton->setFocusPolicy(Qt::NoFocus);
    minimiseButton->setToolTip(QStringLiteral("最小化"));
    minimiseButton->setObjectName(QStringLiteral("windowMinimiseButton"));
    connect(minimiseButton, &QToolButton::clicked, this, &HeaderBar::on_minimiseButton_clicked);

    windowButtonRow->setSpacing(1);
    windowButtonRow->setAlignment(Qt::AlignRight | Qt::AlignTop);
    windowButtonRow->addWidget(minimiseButton);
    windowButtonRow->addWidget(closeButton);

    searchLineEdit->setPlaceholderText(QStringLiteral("请输入想搜索的软件"));
    connect(searchLineEdit, &SearchLineEdit::searchText, this, &HeaderBar::on_searchText);

    searchRow->setContentsMargins(0, 10, 0, 0);
    searchRow->addStretch();
    searchRow->setAlignment(Qt::AlignRight);
    searchRow->addWidget(searchLineEdit);

    auto* rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(10);
    rightColumn->setAlignment(Qt::AlignTop);
    rightColumn->addLayout(windowButtonRow);
    rightColumn->addLayout(searchRow);

    layout->addLayout(tabButtonRow);
    layout->addStretch();
    layout->addLayout(rightColumn);
}

void HeaderBar::addTabButton(QString text, QString iconPath)
{
    auto* button = new QToolButton(this);
    tabButtons.append(button);
    button->setObjectName(QStringLiteral("tabButton"));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(QIcon(iconPath));
    button->setText(text);
    button->setCheckable(true);
    button->setChecked(tabButtons.size() == 1);
    connect(button, &QToolButton::clicked, this, &HeaderBar::on_tabButton_clicked);
    tabButtonRow->addWidget(button);
}

QPainterPath HeaderBar::buttonArea() const
{
    QPainterPath area;
    area.addRect(closeButton->frameGeometry().translated(5, 5));
    area.addRect(minimiseButton->frameGeometry().translated(5, 5));
    area.addRect(searchLineEdit->frameGeometry());
    for (QToolButton* button : tabButtons)
        area.addRect(button->frameGeometry());
    // Overlapping rectangles must not cancel each other out.
    area.setFillRule(Qt::WindingFill);
    return area;
}

void HeaderBar::on_setEditEnabled(bool enabled)
{
    searchLineEdit->setEnabled(enabled);
}

void HeaderBar::on_setTabSelected(int index)
{
    if (index < 0 || index >= tabButtons.size())
        return;
    selectButton(index);
}

void HeaderBar::selectButton(int index)
{
    ZVCore::BulkAction::setProperty(tabButtons, "checked", false);
    tabButtons.at(index)->setChecked(true);
    currentIndex = index;
}

void HeaderBar::on_tabButton_clicked()
{
    const int index = tabButtons.indexOf(qobject_cast<QToolButton*>(sender()));
    if (index < 0)
        return;
    selectButton(index);
    emit tabIndexChanged(index);
}

void HeaderBar::on_minimiseButton_clicked()
{
    // The header's own window: the active window may be another one, or none.
    QWidget* top = window();
    top->setWindowState(top->windowState() | Qt::WindowMinimized);
}

void HeaderBar::on_closeButton_clicked()
{
    QCoreApplication::exit(0);
}

void HeaderBar::on_searchText(QString text)
{
    emit searchText(text, currentIndex);
}
