#include "zvcore/controls/zvpagination.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVariant>

namespace ZVControl {

ZVPagination::ZVPagination(QWidget* parent)
    : ZVWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_prevButton(new QPushButton(QStringLiteral("上一页"), this))
    , m_nextButton(new QPushButton(QStringLiteral("下一页"), this))
{
    m_layout->setContentsMargins(0, 8, 0, 8);
    m_layout->setSpacing(4);
    m_prevButton->setObjectName(QStringLiteral("prevButton"));
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    for (QPushButton* b : {m_prevButton, m_nextButton}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(m_prevButton, &QPushButton::clicked, this, &ZVPagination::on_prevButton_clicked);
    connect(m_nextButton, &QPushButton::clicked, this, &ZVPagination::on_nextButton_clicked);
    rebuild();
}

void ZVPagination::setPageCount(int count)
{
    m_pageCount = qMax(1, count);
    m_currentIndex = qBound(1, m_currentIndex, m_pageCount);
    rebuild();
}

void ZVPagination::restCurIndex()
{
    m_currentIndex = 1;
    rebuild();
}

void ZVPagination::on_pageButton_clicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const int page = button->property("page").toInt();
    if (page < 1 || page > m_pageCount || page == m_currentIndex)
        return;
    m_currentIndex = page;
    rebuild();
    emit indexButtonClicked(page);
}

void ZVPagination::on_prevButton_clicked()
{
    if (m_currentIndex <= 1)
        return;
    --m_currentIndex;
    rebuild();
    emit prevButtonClicked(m_currentIndex);
}

void ZVPagination::on_nextButton_clicked()
{
    if (m_currentIndex >= m_pageCount)
        return;
    ++m_currentIndex;
    rebuild();
    emit nextButtonClicked(m_currentIndex);
}

void ZVPagination::rebuild()
{
    // A window of page buttons around the current page.
    int first = qMax(1, m_currentIndex - visibleButtons / 2);
    const int last = qMin(m_pageCount, first + visibleButtons - 1);
    first = qMax(1, last - visibleButtons + 1);
    const int wanted = last - first + 1;

    while (m_pageButtons.size() > wanted)
        delete m_pageButtons.takeLast();
    while (m_pageButtons.size() < wanted) {
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("pageButton"));
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, &ZVPagination::on_pageButton_clicked);
        m_pageButtons.append(b);
    }

    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    m_layout->addStretch();
    m_layout->addWidget(m_prevButton);
    for (int i = 0; i < wanted; ++i) {
        QPushButton* b = m_pageButtons.at(i);
        const int page = first + i;
        b->setText(QString::number(page));
        b->setProperty("page", page);
        b->setEnabled(page != m_currentIndex);
        m_layout->addWidget(b);
    }
    m_layout->addWidget(m_nextButton);
    m_layout->addStretch();
    m_prevButton->setEnabled(m_currentIndex > 1);
    m_nextButton->setEnabled(m_currentIndex < m_pageCount);
}

} // namespace ZVControl
