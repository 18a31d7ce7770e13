#include "zvcore/model/software.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <cstring>
#include <limits>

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

// A record: two bytes, little-endian, with bit i set when text i is set;
// then, for each set text in order, its length in bytes (seven bits a byte,
// low first, the top bit saying another byte follows) and its bytes.
constexpr int kMaskBytes = 2;
static_assert(Software::TextCount <= 8 * kMaskBytes, "the mask holds every text");
static_assert(Software::Name == 0 && kMaskBytes == 2, "Software::recordName reads the name so");
constexpr quint32 kAllTexts = (1u << Software::TextCount) - 1;

int lengthBytes(quint32 length)
{
    int bytes = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++bytes;
    }
    return bytes;
}

uchar* writeLength(quint32 length, uchar* out)
{
    while (length >= 0x80) {
        *out++ = uchar(0x80 | (length & 0x7f));
        length >>= 7;
    }
    *out++ = uchar(length);
    return out;
}

// The length at p, checked against end; null when it does not read.
const uchar* readLengthChecked(const uchar* p, const uchar* end, quint32* length)
{
    quint32 value = 0;
    for (int shift = 0; shift < 32; shift += 7) {
        if (p >= end)
            return nullptr;
        const uchar c = *p++;
        value |= quint32(c & 0x7f) << shift;
        if (!(c & 0x80)) {
            *length = value;
            return p;
        }
    }
    return nullptr;
}

inline quint32 maskOf(const uchar* record)
{
    return record ? quint32(record[0]) | quint32(record[1]) << 8 : 0;
}

// The record's length in bytes, from its start; -1 when it does not lie
// whole before end or says more than it may.
qint64 recordLength(const uchar* record, const uchar* end)
{
    if (end - record < kMaskBytes)
        return -1;
    const quint32 mask = maskOf(record);
    if (mask & ~kAllTexts)
        return -1;
    const uchar* p = record + kMaskBytes;
    for (int i = 0; i < Software::TextCount; ++i) {
        if (!(mask & (1u << i)))
            continue;
        quint32 length = 0;
        p = readLengthChecked(p, end, &length);
        if (!p || length > quint64(end - p))
            return -1;
        p += length;
    }
    return p - record;
}

// Text which of a whole record: its bytes, false for a null text.
inline bool partOf(const uchar* record, Software::Text which, const uchar** data, int* size)
{
    const quint32 mask = maskOf(record);
    if (!(mask & (1u << which)))
        return false;
    const uchar* p = record + kMaskBytes;
    quint32 length = 0;
    for (quint32 before = mask & ((1u << which) - 1); before; before &= before - 1) {
        p = Software::readTextLength(p, &length);
        p += length;
    }
    p = Software::readTextLength(p, &length);
    *data = p;
    *size = int(length);
    return true;
}

qint64 recordSize(const Software::TextParts& parts)
{
    qint64 bytes = kMaskBytes;
    for (const Software::TextBytes& part : parts) {
        if (part.set)
            bytes += lengthBytes(quint32(part.size)) + part.size;
    }
    return bytes;
}

uchar* writeRecord(const Software::TextParts& parts, uchar* out)
{
    quint32 mask = 0;
    for (size_t i = 0; i < parts.size(); ++i)
        mask |= parts[i].set ? 1u << i : 0u;
    *out++ = uchar(mask);
    *out++ = uchar(mask >> 8);
    for (const Software::TextBytes& part : parts) {
        if (!part.set)
            continue;
        out = writeLength(quint32(part.size), out);
        if (part.size)
            std::memcpy(out, part.data, size_t(part.size));
        out += part.size;
    }
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
#define ZV_ENTRY_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ENTRY_SLABS 0
#endif
#endif
#ifndef ZV_ENTRY_SLABS
#define ZV_ENTRY_SLABS 1
#endif

// Entries come by the ten thousand and mostly stay: they are cut from slabs
// of their own, without the heap's header and rounding per block (which
// make 64 bytes of 48). The room of a freed entry goes to the next one; the
// slabs are kept. Under AddressSanitizer entries are plain heap blocks,
// which it watches.
class EntrySlabs
{
public:
    void* take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free) {
            void* entry = m_free;
            m_free = *static_cast<void**>(entry);
            return entry;
        }
        if (m_next == m_end) {
            m_next = static_cast<char*>(::operator new(kSlabBytes));
            m_end = m_next + kSlabBytes / sizeof(Software) * sizeof(Software);
        }
        void* entry = m_next;
        m_next += sizeof(Software);
        return entry;
    }

    void give(void* entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *static_cast<void**>(entry) = m_free;
        m_free = entry;
    }

private:
    // 64 KiB with the heap's header: well below what the heap maps apart.
    static constexpr size_t kSlabBytes = 64 * 1024 - 64;
    static_assert(sizeof(Software) % alignof(Software) == 0 && alignof(Software) <= alignof(std::max_align_t),
                  "entries lie one after another in a slab");

    std::mutex m_mutex;
    void* m_free = nullptr; // freed entries, each holding the next
    char* m_next = nullptr;
    char* m_end = nullptr;
};

EntrySlabs& entrySlabs()
{
    // Never destroyed: entries may go after static destruction began.
    static auto* slabs = new EntrySlabs();
    return *slabs;
}

} // namespace

void* Software::operator new(std::size_t size)
{
    if (!ZV_ENTRY_SLABS || size != sizeof(Software))
        return ::operator new(size);
    return entrySlabs().take();
}

void Software::operator delete(void* entry, std::size_t size)
{
    if (!entry)
        return;
    if (!ZV_ENTRY_SLABS || size != sizeof(Software)) {
        ::operator delete(entry);
        return;
    }
    entrySlabs().give(entry);
}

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
    compactTexts();
}

const uchar* Software::record() const
{
    return m_texts.isEmpty() ? nullptr : reinterpret_cast<const uchar*>(m_texts.constData()) + m_base;
}

void Software::compactTexts()
{
    const uchar* from = record();
    if (!from)
        return;
    // A small block of the entry's alone stays as it is: reading every
    // record through on each fill cost more than the few bytes it can save.
    constexpr int kSmallBlock = 4096;
    if (m_base == 0 && m_texts.isDetached() && m_texts.size() <= kSmallBlock)
        return;
    const auto length = int(recordLength(from, reinterpret_cast<const uchar*>(m_texts.constData()) + m_texts.size()));
    if (m_base == 0 && m_texts.size() == length)
        return;
    m_texts = QByteArray(reinterpret_cast<const char*>(from), length);
    m_base = 0;
}

bool Software::textBytes(Text which, const char** data, int* size) const
{
    const uchar* from = record();
    const uchar* bytes = nullptr;
    if (!from || !partOf(from, which, &bytes, size))
        return false;
    *data = reinterpret_cast<const char*>(bytes);
    return true;
}

QString Software::text(Text which) const
{
    const char* data = nullptr;
    int length = 0;
    if (!textBytes(which, &data, &length))
        return QString();
    // Set but empty: empty, not null, whatever the block is.
    if (length == 0)
        return QString(QLatin1String(""));
    return decodeText(data, length);
}

void Software::setOwnRecord(const TextParts& parts)
{
    QByteArray block(int(recordSize(parts)), Qt::Uninitialized);
    writeRecord(parts, reinterpret_cast<uchar*>(block.data()));
    m_texts = block;
    m_base = 0;
}

void Software::setText(Text which, const QString& value)
{
    const QByteArray bytes = encodeText(value);
    TextParts parts;
    for (int i = 0; i < TextCount; ++i)
        parts[size_t(i)].set = textBytes(Text(i), &parts[size_t(i)].data, &parts[size_t(i)].size);
    parts[size_t(which)] = {bytes.constData(), bytes.size(), !value.isNull()};
    // Written before the old block can go: the parts may lie in it.
    setOwnRecord(parts);
}

void Software::setTexts(const TextValues& values)
{
    std::array<QByteArray, TextCount> bytes;
    TextParts parts;
    for (size_t i = 0; i < values.size(); ++i) {
        bytes[i] = encodeText(values[i]);
        parts[i] = {bytes[i].constData(), bytes[i].size(), !values[i].isNull()};
    }
    setOwnRecord(parts);
}

void Software::appendUtf8(Text which, QByteArray& out) const
{
    const char* data = nullptr;
    int length = 0;
    if (!textBytes(which, &data, &length))
        return;
    // Stored UTF-8 is what toUtf8 gives; a lone surrogate or bytes a bulk
    // reader left that are not UTF-8 read otherwise.
    if (!isUtf8(data, length))
        out += text(which).toUtf8();
    else
        out.append(data, length);
}

bool Software::setTexts(const QByteArray& block, const TextEnds& ends, quint32 nonNull)
{
    TextParts parts;
    int from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        const bool set = nonNull & (1u << i);
        if (ends[i] < from || (!set && ends[i] != from))
            return false;
        parts[i] = {block.constData() + from, ends[i] - from, set};
        from = ends[i];
    }
    if (from != block.size())
        return false;
    setOwnRecord(parts);
    return true;
}

bool Software::appendRecord(QByteArray* block, const TextParts& parts)
{
    const qint64 bytes = recordSize(parts);
    if (bytes > qint64(std::numeric_limits<int>::max()) - 32 - block->size())
        return false;
    const int at = block->size();
    block->resize(at + int(bytes));
    writeRecord(parts, reinterpret_cast<uchar*>(block->data()) + at);
    return true;
}

bool Software::setRecord(const QByteArray& block, int base)
{
    if (base < 0 || base >= block.size())
        return false;
    const auto* data = reinterpret_cast<const uchar*>(block.constData());
    if (recordLength(data + base, data + block.size()) < 0)
        return false;
    m_texts = block;
    m_base = base;
    return true;
}

} // namespace ZVModel
