#include "zvcore/model/software.h"

#include <algorithm>

namespace ZVModel {

Software::Software(QObject* parent)
    : Base(parent)
{
}

Software::~Software() = default;

Software* Software::clone(QObject* parent) const
{
    auto* copy = new Software(parent);
    copy->assign(*this);
    return copy;
}

void Software::assign(const Software& other)
{
    if (&other == this)
        return;
    id = other.id;
    categoryId = other.categoryId;
    size = other.size;
    estimatedSize = other.estimatedSize;
    // The block is shared until one of the two changes a text.
    m_texts = other.m_texts;
    m_ends = other.m_ends;
    m_nonNull = other.m_nonNull;
}

QString Software::text(Text which) const
{
    if (!(m_nonNull & (1u << which)))
        return QString();
    const int from = begin(which);
    const int length = m_ends[size_t(which)] - from;
    // Set but empty: empty, not null, whatever the block is.
    if (length == 0)
        return QString(QLatin1String(""));
    return QString(m_texts.constData() + from, length);
}

QStringView Software::textView(Text which) const
{
    const int from = begin(which);
    return QStringView(m_texts.constData() + from, m_ends[size_t(which)] - from);
}

void Software::setText(Text which, const QString& value)
{
    const int from = begin(which);
    const int to = m_ends[size_t(which)];
    const int grow = value.size() - (to - from);
    QString block(m_texts.size() + grow, Qt::Uninitialized);
    QChar* out = block.data();
    std::copy(m_texts.constData(), m_texts.constData() + from, out);
    std::copy(value.constData(), value.constData() + value.size(), out + from);
    std::copy(m_texts.constData() + to, m_texts.constData() + m_texts.size(), out + from + value.size());
    m_texts = block;
    for (size_t i = size_t(which); i < m_ends.size(); ++i)
        m_ends[i] += grow;
    if (value.isNull())
        m_nonNull &= ~(1u << which);
    else
        m_nonNull |= 1u << which;
}

bool Software::setTexts(const QString& block, const TextEnds& ends, quint32 nonNull)
{
    int from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] < from || (!(nonNull & (1u << i)) && ends[i] != from))
            return false;
        from = ends[i];
    }
    if (from != block.size())
        return false;
    m_texts = block;
    m_ends = ends;
    m_nonNull = nonNull & ((1u << TextCount) - 1);
    return true;
}

} // namespace ZVModel
