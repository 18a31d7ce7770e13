#include "statusbar.h"

#include <QHBoxLayout>
#include <QLabel>

StatusBar* statusBar = nullptr;

StatusBar::StatusBar(QWidget* parent)
    : ZVWidget(parent)
    , m_label(new QLabel(this))
{
    statusBar = this;
    m_label->setObjectName(QStringLiteral("TextLabel"));
    // Status texts name entries, files and errors from outside.
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignLeft);
    layout->addStretch();
}

StatusBar::~StatusBar()
{
    if (statusBar == this)
        statusBar = nullptr;
}

void StatusBar::setText(QString text)
{
    m_label->setText(text);
}

QString StatusBar::text() const
{
    return m_label->text();
}

void showStatusLater(ZVCore::ThreadQueue& queue, const QString& text)
{
    queue.post([text] {
        if (statusBar)
            statusBar->setText(text);
    });
}
