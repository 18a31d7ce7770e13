#include "zvcore/net/catalogueformat.h"

#include "zvcore/net/protocol.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace ZVNet {

namespace {

enum CategoryKey { CategoryId = 0, CategoryName = 1, CategoryCount = 2 };

enum SoftwareKey {
    SoftwareId = 0,
    SoftwareCategoryId = 1,
    SoftwareSize = 5,
    SoftwareEstimatedSize = 6,
};

// Each entry text's key, in the order the entry keeps its texts, which is
// the key order the writer uses.
constexpr int kTextKeys[] = {2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
static_assert(sizeof(kTextKeys) / sizeof(kTextKeys[0]) == ZVModel::Software::TextCount, "every entry text has its key");
constexpr int kLastKey = 16;

// The entry text each key stands for (-1 for the number fields).
const auto kTextIndex = [] {
    std::array<int, kLastKey + 1> index{};
    index.fill(-1);
    for (int text = 0; text < ZVModel::Software::TextCount; ++text)
        index[size_t(kTextKeys[text])] = text;
    return index;
}();

// Whether bytes are valid UTF-8: no overlong forms, surrogates, values
// past U+10FFFF or cut sequences.
bool validUtf8(const uchar* p, const uchar* end)
{
    while (p < end) {
        // Text is mostly ASCII: eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const uchar c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        uint code = 0;
        uint least = 0;
        if ((c & 0xe0) == 0xc0) {
            more = 1, code = c & 0x1f, least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2, code = c & 0x0f, least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3f);
        }
        p += more;
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

// One entry text as it lies in the bytes, checked, its leading byte-order
// mark dropped as QString::fromUtf8 drops it (from each chunk of an
// open-ended string, each chunk having been decoded on its own).
struct TextSlice
{
    const uchar* data = nullptr;
    qint64 size = 0;    // bytes
    bool given = false; // some chunk had bytes: the text is not null
    QByteArray joined;  // an open-ended string's chunks, put together

    // The part of one chunk that is kept; false when it is not UTF-8.
    static bool checkChunk(const uchar* data, qint64 size, const uchar** from, qint64* bytes)
    {
        if (!validUtf8(data, data + size))
            return false;
        *from = data;
        *bytes = size;
        if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf) {
            *from += 3;
            *bytes -= 3;
        }
        return true;
    }
};

// Values skipped over (unknown keys) may nest this deep.
constexpr int kSkipDepth = 64;

bool readInteger(QCborStreamReader& r, qint64* out)
{
    if (r.isUnsignedInteger()) {
        const quint64 u = r.toUnsignedInteger();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(u);
    } else if (r.isNegativeInteger()) {
        // The magnitude; 0 stands for 2^64.
        const quint64 n = quint64(r.toNegativeInteger());
        if (n == 0 || n - 1 > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = -qint64(n - 1) - 1;
    } else {
        return false;
    }
    return r.next();
}

bool readInt(QCborStreamReader& r, int* out)
{
    qint64 v = 0;
    if (!readInteger(r, &v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = int(v);
    return true;
}

bool readText(QCborStreamReader& r, QString* out)
{
    if (!r.isString())
        return false;
    QString text;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status != QCborStreamReader::EndOfString)
        return false;
    *out = text;
    return true;
}

bool ok(QCborStreamReader& r)
{
    return r.lastError() == QCborError::NoError;
}

// Hands each integer key to field(key, reader), which reads the value;
// values of other keys are skipped.
template <typename Field>
bool readMap(QCborStreamReader& r, Field&& field)
{
    if (!r.isMap() || (r.isLengthKnown() && r.length() > MaxMapKeys) || !r.enterContainer())
        return false;
    quint64 keys = 0;
    while (ok(r) && r.hasNext()) {
        if (++keys > MaxMapKeys)
            return false;
        qint64 key = 0;
        const bool known = r.isInteger();
        if (known ? !readInteger(r, &key) : !r.next(kSkipDepth))
            return false;
        if (!ok(r) || !r.hasNext())
            return false;
        if (known ? !field(key, r) : !r.next(kSkipDepth))
            return false;
    }
    return ok(r) && r.leaveContainer();
}

template <typename List, typename Item>
List* readList(QCborStreamReader& r, Item* (*readItem)(QCborStreamReader&))
{
    if (!r.isArray() || (r.isLengthKnown() && r.length() > MaxListItems) || !r.enterContainer())
        return nullptr;
    std::unique_ptr<List> list(new List());
    quint64 count = 0;
    while (ok(r) && r.hasNext()) {
        if (++count > MaxListItems)
            return nullptr;
        Item* item = readItem(r);
        if (!item)
            return nullptr;
        list->append(item);
    }
    if (!ok(r) || !r.leaveContainer())
        return nullptr;
    return list.release();
}

ZVModel::SoftwareCategory* readCategory(QCborStreamReader& r)
{
    std::unique_ptr<ZVModel::SoftwareCategory> category(new ZVModel::SoftwareCategory());
    bool hasId = false;
    const bool read = readMap(r, [&](qint64 key, QCborStreamReader& value) {
        switch (key) {
        case CategoryId:
            hasId = true;
            return readInt(value, &category->id);
        case CategoryName: {
            QString name;
            if (!readText(value, &name))
                return false;
            category->setName(name);
            return true;
        }
        case CategoryCount:
            return readInt(value, &category->count);
        default:
            return value.next(kSkipDepth);
        }
    });
    return read && hasId ? category.release() : nullptr;
}

// Entry lists are read straight from the bytes: a catalogue holds tens of
// thousands of entries, and a stream reader's cost per item was most of the
// start-up. The rules are those of the stream reader above.
class ByteCursor
{
public:
    ByteCursor(const char* data, qint64 size)
        : m_begin(reinterpret_cast<const uchar*>(data))
        , m_p(m_begin)
        , m_end(m_begin + size)
    {
    }

    qint64 used() const { return m_p - m_begin; }
    bool atBreak() const { return m_p < m_end && *m_p == 0xff; }
    bool takeBreak()
    {
        if (!atBreak())
            return false;
        ++m_p;
        return true;
    }

    // An item's first byte and its argument. *indefinite for an open-ended
    // string or container.
    bool head(int* major, quint64* argument, bool* indefinite)
    {
        if (m_p >= m_end)
            return false;
        const uchar first = *m_p++;
        *major = first >> 5;
        const int info = first & 0x1f;
        *indefinite = false;
        if (info < 24) {
            *argument = quint64(info);
            return true;
        }
        if (info == 31) {
            // Open-ended strings and containers only; a break is the caller's.
            *indefinite = true;
            return *major >= 2 && *major <= 5;
        }
        if (info > 27)
            return false;
        const int bytes = 1 << (info - 24);
        if (m_end - m_p < bytes)
            return false;
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | m_p[i];
        m_p += bytes;
        *argument = value;
        return true;
    }

    // The integer at the cursor, within qint64.
    bool integer(qint64* out)
    {
        int major = 0;
        quint64 argument = 0;
        bool indefinite = false;
        if (!head(&major, &argument, &indefinite) || (major != 0 && major != 1)
            || argument > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = major == 0 ? qint64(argument) : -qint64(argument) - 1;
        return true;
    }

    bool int32(int* out)
    {
        qint64 v = 0;
        if (!integer(&v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        *out = int(v);
        return true;
    }

    // A text string in valid UTF-8, in one piece or in chunks, left in
    // place unless it is in chunks.
    bool text(TextSlice* out)
    {
        int major = 0;
        quint64 length = 0;
        bool indefinite = false;
        if (!head(&major, &length, &indefinite) || major != 3)
            return false;
        out->joined.clear();
        if (!indefinite) {
            const uchar* data = nullptr;
            if (!take(length, &data))
                return false;
            out->given = length > 0;
            return TextSlice::checkChunk(data, qint64(length), &out->data, &out->size);
        }
        QByteArray joined;
        bool given = false;
        while (!takeBreak()) {
            const uchar* data = nullptr;
            const uchar* from = nullptr;
            qint64 bytes = 0;
            if (!head(&major, &length, &indefinite) || major != 3 || indefinite || !take(length, &data)
                || !TextSlice::checkChunk(data, qint64(length), &from, &bytes))
                return false;
            joined.append(reinterpret_cast<const char*>(from), int(bytes));
            given = given || length > 0;
        }
        out->joined = joined;
        out->data = reinterpret_cast<const uchar*>(out->joined.constData());
        out->size = out->joined.size();
        out->given = given;
        return true;
    }

    // An entry's id, the entry passed over with its texts' UTF-8 unchecked:
    // a look at its shape only.
    bool entryId(int* id)
    {
        int major = 0;
        quint64 length = 0;
        bool indefinite = false;
        if (!head(&major, &length, &indefinite) || major != 5 || (!indefinite && length > MaxMapKeys))
            return false;
        const bool check = m_checkText;
        m_checkText = false;
        bool hasId = false;
        bool fine = true;
        for (quint64 keys = 0; fine && (indefinite ? !takeBreak() : keys < length); ++keys) {
            ByteCursor peek = *this;
            int keyMajor = 0;
            quint64 key = 0;
            bool open = false;
            fine = keys < MaxMapKeys && peek.head(&keyMajor, &key, &open);
            if (fine && keyMajor == 0 && key == SoftwareId) {
                *this = peek;
                fine = int32(id);
                hasId = true;
            } else if (fine) {
                fine = skip(0) && skip(0);
            }
        }
        m_checkText = check;
        return fine && hasId;
    }

    // Moves past one well-formed item of any kind.
    bool skip(int depth)
    {
        int major = 0;
        quint64 argument = 0;
        bool indefinite = false;
        if (depth > kSkipDepth || !head(&major, &argument, &indefinite))
            return false;
        switch (major) {
        case 0:
        case 1:
            return true;
        case 2:
        case 3: {
            if (!indefinite)
                return major == 3 ? chunk(argument) : bytes(argument);
            while (!takeBreak()) {
                int part = 0;
                bool open = false;
                if (!head(&part, &argument, &open) || part != major || open
                    || !(major == 3 ? chunk(argument) : bytes(argument)))
                    return false;
            }
            return true;
        }
        case 4:
        case 5: {
            const quint64 per = major == 5 ? 2 : 1;
            if (indefinite) {
                while (!takeBreak()) {
                    for (quint64 i = 0; i < per; ++i) {
                        if (!skip(depth + 1))
                            return false;
                    }
                }
                return true;
            }
            // Each item takes a byte at least: a count beyond the bytes left
            // is cut short.
            if (argument > quint64(m_end - m_p))
                return false;
            for (quint64 i = 0; i < argument * per; ++i) {
                if (!skip(depth + 1))
                    return false;
            }
            return true;
        }
        case 6:
            return skip(depth + 1);
        default:
            // Simple values and floats: the head holds them whole.
            return true;
        }
    }

private:
    bool bytes(quint64 length)
    {
        if (length > quint64(m_end - m_p))
            return false;
        m_p += length;
        return true;
    }

    // length bytes at the cursor, taken.
    bool take(quint64 length, const uchar** data)
    {
        if (length > quint64(m_end - m_p))
            return false;
        *data = m_p;
        m_p += length;
        return true;
    }

    // length bytes of valid UTF-8, passed over.
    bool chunk(quint64 length)
    {
        const uchar* data = nullptr;
        return take(length, &data) && (!m_checkText || validUtf8(data, data + length));
    }

    const uchar* m_begin;
    const uchar* m_p;
    const uchar* m_end;
    bool m_checkText = true;
};

// One entry's fields; its texts are appended to texts, from fields->base.
bool readFields(ByteCursor& c, QByteArray* texts, SoftwareFields* fields)
{
    int major = 0;
    quint64 length = 0;
    bool indefinite = false;
    if (!c.head(&major, &length, &indefinite) || major != 5 || (!indefinite && length > MaxMapKeys))
        return false;
    *fields = SoftwareFields();
    std::array<TextSlice, ZVModel::Software::TextCount> slices;
    bool hasId = false;
    bool hasCategory = false;
    for (quint64 keys = 0; indefinite ? !c.takeBreak() : keys < length; ++keys) {
        if (keys >= MaxMapKeys)
            return false;
        qint64 key = -1;
        int keyMajor = 0;
        quint64 ignored = 0;
        bool open = false;
        // Integer keys are known ones; others, and their values, are skipped.
        ByteCursor peek = c;
        if (!peek.head(&keyMajor, &ignored, &open))
            return false;
        const bool known = keyMajor == 0 || keyMajor == 1;
        if (known ? !c.integer(&key) : !c.skip(0))
            return false;
        if (!known || key < 0 || key > kLastKey) {
            if (!c.skip(0))
                return false;
            continue;
        }
        bool read = true;
        switch (key) {
        case SoftwareId:
            hasId = true;
            read = c.int32(&fields->id);
            break;
        case SoftwareCategoryId:
            hasCategory = true;
            read = c.int32(&fields->categoryId);
            break;
        case SoftwareSize:
            read = c.integer(&fields->size);
            break;
        case SoftwareEstimatedSize:
            read = c.int32(&fields->estimatedSize);
            break;
        default:
            read = c.text(&slices[size_t(kTextIndex[size_t(key)])]);
        }
        if (!read)
            return false;
    }
    if (!hasId || !hasCategory)
        return false;
    // The texts go into the block straight from the bytes.
    ZVModel::Software::TextParts parts;
    for (size_t i = 0; i < slices.size(); ++i) {
        if (slices[i].size > std::numeric_limits<int>::max())
            return false;
        parts[i] = {reinterpret_cast<const char*>(slices[i].data), int(slices[i].size), slices[i].given};
    }
    fields->base = texts->size();
    return ZVModel::Software::appendRecord(texts, parts);
}

// Reads an entry list's head; *count is -1 for an open-ended one.
bool listHead(ByteCursor& c, qint64* count)
{
    int major = 0;
    quint64 length = 0;
    bool indefinite = false;
    if (!c.head(&major, &length, &indefinite) || major != 4 || (!indefinite && length > MaxListItems))
        return false;
    *count = indefinite ? -1 : qint64(length);
    return true;
}

// One piece of a list: its head when not yet read, then whole items, each
// read by readItem(cursor, its offset from the list's start), which leaves
// the cursor past the item or says that it does not read. What does not
// read within the piece waits for the next, unless `end` says there is none.
template <typename ReadItem>
bool feedList(ListProgress& progress, const char* data, qint64 size, bool end, qint64* used, ReadItem readItem)
{
    ByteCursor c(data, size);
    const auto wait = [&] {
        *used = c.used();
        progress.base += c.used();
        return !end;
    };
    if (!progress.headRead) {
        ByteCursor head = c;
        if (!listHead(head, &progress.count))
            return wait();
        c = head;
        progress.headRead = true;
    }
    while (!progress.finished) {
        if (progress.count >= 0 ? progress.items >= quint64(progress.count) : c.takeBreak()) {
            progress.finished = true;
            break;
        }
        if (progress.items >= MaxListItems)
            return false;
        ByteCursor item = c;
        if (!readItem(item, progress.base + c.used()))
            return wait();
        c = item;
        ++progress.items;
    }
    *used = c.used();
    progress.base += c.used();
    return true;
}

} // namespace

ZVModel::Software* makeSoftware(const QByteArray& texts, const SoftwareFields& fields)
{
    auto* software = new ZVModel::Software();
    software->id = fields.id;
    software->categoryId = fields.categoryId;
    software->size = fields.size;
    software->estimatedSize = fields.estimatedSize;
    if (!software->setRecord(texts, fields.base)) {
        delete software;
        return nullptr;
    }
    return software;
}

bool readSoftwareFields(const char* data, qint64 size, SoftwareRecords* records, qint64* used)
{
    SoftwareFieldsRead read(size);
    if (!read.feed(data, size, true, used) || !read.finished())
        return false;
    *records = read.takeRecords();
    return true;
}

SoftwareFieldsRead::SoftwareFieldsRead(qint64 listSize)
{
    // Texts never take more than the bytes they come from; untouched room
    // costs nothing.
    m_records.texts.reserve(int(std::min<qint64>(listSize, std::numeric_limits<int>::max())));
}

bool SoftwareFieldsRead::feed(const char* data, qint64 size, bool end, qint64* used)
{
    return feedList(m_progress, data, size, end, used, [this](ByteCursor& c, qint64) {
        if (m_records.fields.empty() && m_progress.count > 0)
            m_records.fields.reserve(size_t(m_progress.count));
        const int had = m_records.texts.size();
        SoftwareFields fields;
        if (!readFields(c, &m_records.texts, &fields)) {
            m_records.texts.resize(had);
            return false;
        }
        m_records.fields.push_back(fields);
        return true;
    });
}

SoftwareRecords SoftwareFieldsRead::takeRecords()
{
    m_records.texts.squeeze();
    return std::move(m_records);
}

SoftwareIdScan::SoftwareIdScan(std::function<void(const EntryAt&)> seen)
    : m_seen(std::move(seen))
{
}

bool SoftwareIdScan::feed(const char* data, qint64 size, bool end, qint64* used)
{
    return feedList(m_progress, data, size, end, used, [this](ByteCursor& c, qint64 offset) {
        const qint64 start = c.used();
        EntryAt at{offset, 0, 0};
        if (!c.entryId(&at.id))
            return false;
        at.end = offset + c.used() - start;
        m_seen(at);
        return true;
    });
}

ZVModel::Software* readSoftwareAt(const char* data, qint64 size, qint64 offset)
{
    if (offset < 0 || offset >= size)
        return nullptr;
    ByteCursor c(data + offset, size - offset);
    QByteArray texts;
    SoftwareFields fields;
    if (!readFields(c, &texts, &fields))
        return nullptr;
    return makeSoftware(texts, fields);
}

void writeCategories(QCborStreamWriter& writer, const QList<ZVModel::SoftwareCategory*>& categories)
{
    writer.startArray(quint64(categories.size()));
    for (const ZVModel::SoftwareCategory* category : categories) {
        const QString name = category->name();
        writer.startMap(1 + (name.isEmpty() ? 0 : 1) + (category->count ? 1 : 0));
        writer.append(CategoryId);
        writer.append(category->id);
        if (!name.isEmpty()) {
            writer.append(CategoryName);
            writer.append(name);
        }
        if (category->count) {
            writer.append(CategoryCount);
            writer.append(category->count);
        }
        writer.endMap();
    }
    writer.endArray();
}

void writeSoftwares(QCborStreamWriter& writer, const QList<ZVModel::Software*>& softwares)
{
    writer.startArray(quint64(softwares.size()));
    QString texts[kLastKey + 1];
    for (const ZVModel::Software* software : softwares) {
        quint64 fields = 2;
        for (int text = 0; text < ZVModel::Software::TextCount; ++text) {
            const int key = kTextKeys[text];
            texts[key] = software->text(ZVModel::Software::Text(text));
            if (!texts[key].isEmpty())
                ++fields;
        }
        if (software->size)
            ++fields;
        if (software->estimatedSize)
            ++fields;

        writer.startMap(fields);
        writer.append(SoftwareId);
        writer.append(software->id);
        writer.append(SoftwareCategoryId);
        writer.append(software->categoryId);
        for (int key = SoftwareCategoryId + 1; key <= kLastKey; ++key) {
            if (key == SoftwareSize) {
                if (software->size) {
                    writer.append(SoftwareSize);
                    writer.append(software->size);
                }
            } else if (key == SoftwareEstimatedSize) {
                if (software->estimatedSize) {
                    writer.append(SoftwareEstimatedSize);
                    writer.append(software->estimatedSize);
                }
            } else if (!texts[key].isEmpty()) {
                writer.append(key);
                writer.append(texts[key]);
            }
        }
        writer.endMap();
    }
    writer.endArray();
}

ZVModel::SoftwareCategories* readCategories(QCborStreamReader& reader)
{
    return readList<ZVModel::SoftwareCategories>(reader, &readCategory);
}

bool wellFormedItem(const char* data, qint64 size, qint64* used)
{
    ByteCursor c(data, size);
    if (!c.skip(0))
        return false;
    *used = c.used();
    return true;
}

ZVModel::Softwares* readSoftwares(const char* data, qint64 size, qint64* used)
{
    SoftwareRecords records;
    if (!readSoftwareFields(data, size, &records, used))
        return nullptr;
    std::unique_ptr<ZVModel::Softwares> list(new ZVModel::Softwares());
    list->reserve(int(records.fields.size()));
    // The entries share one block of texts.
    for (const SoftwareFields& fields : records.fields) {
        ZVModel::Software* software = makeSoftware(records.texts, fields);
        if (!software)
            return nullptr;
        list->append(software);
    }
    return list.release();
}

} // namespace ZVNet
