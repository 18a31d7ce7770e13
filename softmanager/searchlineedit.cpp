#include "searchlineedit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

SearchLineEdit::SearchLineEdit(QWidget* parent)
    : ZVWidget(parent)
    , m_searchButton(new QPushButton(this))
    , m_lineEdit(new QLineEdit(this))
    , m_layout(new QHBoxLayout(this))
{
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setCursor(Qt::PointingHandCursor);
    connect(m_searchButton, &QPushButton::clicked, this, &SearchLineEdit::on_searchButton_clicked);

    m_lineEdit->setObjectName(QStringLiteral("searchLineEdit"));
    m_lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_lineEdit->setFocusPolicy(Qt::ClickFocus);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &SearchLineEdit::on_searchButton_clicked);

    m_layout->setSpacing(0);
    m_layout->setContentsMargins(8, 0, 15, 0);
    m_layout->addWidget(m_lineEdit);
    m_layout->addWidget(m_searchButton);
}

void SearchLineEdit::setPlaceholderText(const QString& text)
{
    m_lineEdit->setPlaceholderText(text);
}

void SearchLineEdit::on_searchButton_clicked()
{
    const QString text = m_lineEdit->text();
    if (!text.isEmpty())
        emit searchText(text);
}

void SearchLineEdit::keyPressEvent(QKeyEvent* event)
{
    // The edit passes Return on after it has started the search; in a dialog
    // it would also press the default button (a second search, or a row's
    // button). The search box keeps it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    ZVWidget::keyPressEvent(event);
}
