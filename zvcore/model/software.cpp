#include "zvcore/model/software.h"

#include <algorithm>

namespace ZVModel {

namespace {

// UTF-8, but a lone surrogate takes the three-byte form of its value
// instead of being replaced, so that any QString comes back whole. Writes
// at most three bytes per QChar at out; returns where it stopped.
uchar* encodeInto(const QString& text, uchar* out)
{
    const int n = text.size();
    const QChar* in = text.constData();
    for (int i = 0; i < n; ++i) {
        uint code = in[i].unicode();
        if (code < 0x80) {
            *out++ = uchar(code);
            continue;
        }
        if (code < 0x800) {
            *out++ = uchar(0xc0 | (code >> 6));
            *out++ = uchar(0x80 | (code & 0x3f));
            continue;
        }
        if (QChar::isHighSurrogate(code) && i + 1 < n && in[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(ushort(code), in[++i].unicode());
            *out++ = uchar(0xf0 | (code >> 18));
            *out++ = uchar(0x80 | ((code >> 12) & 0x3f));
            *out++ = uchar(0x80 | ((code >> 6) & 0x3f));
            *out++ = uchar(0x80 | (code & 0x3f));
            continue;
        }
        *out++ = uchar(0xe0 | (code >> 12));
        *out++ = uchar(0x80 | ((code >> 6) & 0x3f));
        *out++ = uchar(0x80 | (code & 0x3f));
    }
    return out;
}

// The number of bytes encodeInto writes for text.
int encodedSize(const QString& text)
{
    const int n = text.size();
    const QChar* in = text.constData();
    int size = 0;
    for (int i = 0; i < n; ++i) {
        const uint code = in[i].unicode();
        if (code < 0x80)
            size += 1;
        else if (code < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(code) && i + 1 < n && in[i + 1].isLowSurrogate())
            size += 4, ++i;
        else
            size += 3;
    }
    return size;
}

QByteArray encodeText(const QString& text)
{
    QByteArray bytes(encodedSize(text), Qt::Uninitialized);
    encodeInto(text, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// The length of the sequence of two or more bytes at p (before end), its
// value in code; 0 where p starts no well-formed one (overlong, cut, or past
// U+10FFFF). A lone surrogate's three-byte form counts as well formed.
inline int readSequence(const uchar* p, const uchar* end, uint* code)
{
    const uchar c = *p;
    int more = 0;
    uint value = 0;
    uint least = 0;
    if ((c & 0xe0) == 0xc0)
        more = 1, value = c & 0x1f, least = 0x80;
    else if ((c & 0xf0) == 0xe0)
        more = 2, value = c & 0x0f, least = 0x800;
    else if ((c & 0xf8) == 0xf0)
        more = 3, value = c & 0x07, least = 0x10000;
    if (more == 0 || end - p <= more)
        return 0;
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3f);
    }
    if (value < least || value > 0x10ffff)
        return 0;
    *code = value;
    return more + 1;
}

// Whether data is UTF-8 as toUtf8 writes it: no lone surrogate's form
// (which encodeInto writes), nothing that reads as U+FFFD.
bool isUtf8(const char* data, int size)
{
    const auto* p = reinterpret_cast<const uchar*>(data);
    const uchar* end = p + size;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        uint code = 0;
        const int length = readSequence(p, end, &code);
        if (length == 0 || QChar::isSurrogate(code))
            return false;
        p += length;
    }
    return true;
}

// The inverse of encodeText; a byte that starts no well-formed sequence
// reads as U+FFFD.
QString decodeText(const char* data, int size)
{
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    const auto* p = reinterpret_cast<const uchar*>(data);
    const uchar* end = p + size;
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            *out++ = QChar(ushort(c));
            ++p;
            continue;
        }
        uint code = 0;
        const int length = readSequence(p, end, &code);
        if (length == 0) {
            *out++ = QChar(QChar::ReplacementCharacter);
            ++p;
            continue;
        }
        p += length;
        if (code >= 0x10000) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(ushort(code));
        }
    }
    text.truncate(int(out - text.constData()));
    return text;
}

} // namespace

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
    m_base = other.m_base;
    m_ends = other.m_ends;
    m_nonNull = other.m_nonNull;
    compactTexts();
}

void Software::compactTexts()
{
    const int length = m_ends.back();
    if (m_base == 0 && m_texts.size() == length)
        return;
    m_texts = QByteArray(texts(), length);
    m_base = 0;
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
    return decodeText(texts() + from, length);
}

void Software::setText(Text which, const QString& value)
{
    const QByteArray bytes = encodeText(value);
    const int from = begin(which);
    const int to = m_ends[size_t(which)];
    const int length = m_ends.back();
    const int grow = bytes.size() - (to - from);
    // A block of the entry's own, holding its texts alone.
    QByteArray block(length + grow, Qt::Uninitialized);
    char* out = block.data();
    const char* in = texts();
    std::copy(in, in + from, out);
    std::copy(bytes.constData(), bytes.constData() + bytes.size(), out + from);
    std::copy(in + to, in + length, out + from + bytes.size());
    m_texts = block;
    m_base = 0;
    for (size_t i = size_t(which); i < m_ends.size(); ++i)
        m_ends[i] += grow;
    if (value.isNull())
        m_nonNull &= ~(1u << which);
    else
        m_nonNull |= 1u << which;
}

void Software::setTexts(const TextValues& values)
{
    TextEnds ends{};
    quint32 nonNull = 0;
    int length = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        length += encodedSize(values[i]);
        ends[i] = length;
        if (!values[i].isNull())
            nonNull |= 1u << i;
    }
    QByteArray block(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(block.data());
    for (const QString& value : values)
        out = encodeInto(value, out);
    m_texts = block;
    m_base = 0;
    m_ends = ends;
    m_nonNull = nonNull;
}

void Software::appendUtf8(Text which, QByteArray& out) const
{
    const int from = begin(which);
    const int length = m_ends[size_t(which)] - from;
    // Stored UTF-8 is what toUtf8 gives; a lone surrogate or bytes a bulk
    // reader left that are not UTF-8 read otherwise.
    if (!isUtf8(texts() + from, length))
        out += text(which).toUtf8();
    else
        out.append(texts() + from, length);
}

bool Software::setTexts(const QByteArray& block, const TextEnds& ends, quint32 nonNull)
{
    if (ends.back() != block.size())
        return false;
    return setTexts(block, 0, ends, nonNull);
}

bool Software::setTexts(const QByteArray& block, int base, const TextEnds& ends, quint32 nonNull)
{
    int from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] < from || (!(nonNull & (1u << i)) && ends[i] != from))
            return false;
        from = ends[i];
    }
    if (base < 0 || from > block.size() - base)
        return false;
    m_texts = block;
    m_base = base;
    m_ends = ends;
    m_nonNull = nonNull & ((1u << TextCount) - 1);
    return true;
}

} // namespace ZVModel
