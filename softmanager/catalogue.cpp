#include "catalogue.h"

#include "zvcore/core/logger.h"
#include "zvcore/net/protocol.h"
#include "zvcore/net/s2cmessage.h"
#include "zvcore/net/socketclient.h"

#include "platform/heapblocks.h"
#include "platform/ownfile.h"
#include "platform/regularfile.h"

#include <QCborStreamReader>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

SocketClient* socketClient = nullptr;
QMap<int, SoftwareMap> softwareMaps;
QList<ZVModel::Software*> storeSoftwares;

namespace {

// Every entry copy ever made, by software id and, for one id, in the order
// they were made: the n-th copy of an id is the n-th of its run. See
// Catalogue::addSoftwares. Kept flat, since a catalogue holds tens of
// thousands, and shared with storeSoftwares while the two are alike (the
// usual case: one reply in ascending id).
QList<ZVModel::Software*>& copies()
{
    static auto* all = new QList<ZVModel::Software*>();
    return *all;
}

bool byId(const ZVModel::Software* a, const ZVModel::Software* b)
{
    return a->id < b->id;
}

// Whether the all-software map holds each entry of every other list (the
// search's aside), so that a search need only look there. Only a later
// entry taking an id's place in it breaks this, until the lists are reset.
bool g_allHoldsEveryEntry = true;

// What a search reads besides the names themselves. A name is matched on
// its stored UTF-8 bytes, with ASCII letters folded as they are read: that
// finds what QString's case-insensitive search finds as long as no other
// character of the name folds to something else (and the bytes are UTF-8).
// Names where one does (rare: most are ASCII or Chinese) are kept folded
// here. Rebuilt on the first search after the map changes; `source` shares
// the map's data while it is current, and any change to the map unshares it.
struct OddName
{
    int at; // place in the map
    QString folded;
};
// The names are read from the block most entries' texts lie in (a cache
// read in bulk), by where each entry's record starts there: the search then
// reads the names in the order they lie, without the entries. Entries whose
// texts lie elsewhere are read through the entry.
constexpr quint32 kElsewhere = 0xffffffffu;
struct NameIndex
{
    SoftwareMap source;
    QByteArray block;
    std::vector<quint32> records; // by place in the map; kElsewhere when not in block
    // Each name's length in UTF-16 units, up to 255 (and 255 for an odd
    // name): a name too short for the needle is passed over unread.
    std::vector<quint8> lengths;
    std::vector<OddName> odd;
};

NameIndex& nameIndex()
{
    static auto* index = new NameIndex();
    return *index;
}

void dropNameIndex()
{
    NameIndex& index = nameIndex();
    index.source = SoftwareMap();
    index.block = QByteArray();
    index.records = std::vector<quint32>();
    index.lengths = std::vector<quint8>();
    index.odd = std::vector<OddName>();
}

// Folds text unit by unit as QString's case-insensitive search compares
// it: a low surrogate after a high one by the pair's folding, any other
// unit by its own. A case-sensitive search of folded text for a folded
// needle then finds what the case-insensitive one finds.
QString foldedForSearch(const QString& text)
{
    QString folded = text;
    const int n = text.size();
    const QChar* in = text.constData();
    QChar* out = nullptr;
    for (int i = 0; i < n; ++i) {
        char32_t unit = in[i].unicode();
        char32_t fold;
        if (QChar::isLowSurrogate(unit) && i > 0 && QChar::isHighSurrogate(in[i - 1].unicode()))
            fold = QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(in[i - 1], in[i])));
        else
            fold = QChar::toCaseFolded(unit);
        if (fold == unit)
            continue;
        if (!out)
            out = folded.data(); // copies only names that fold to something else
        out[i] = QChar(static_cast<ushort>(fold));
    }
    return folded;
}

bool isAscii(const char* data, int size)
{
    for (int i = 0; i < size; ++i) {
        if (uchar(data[i]) >= 0x80)
            return false;
    }
    return true;
}

// The folded name of an entry whose bytes the byte search cannot read as
// they are; null when it can.
QString oddFoldedName(const ZVModel::Software* software)
{
    const char* data = nullptr;
    int size = 0;
    if (!software->textBytes(ZVModel::Software::Name, &data, &size) || isAscii(data, size))
        return QString();
    const QString name = software->name();
    // ASCII letters aside, nothing folds; and the bytes are the name's UTF-8.
    const QString folded = foldedForSearch(name);
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i).unicode() >= 0x80 && folded.at(i) != name.at(i))
            return folded;
    }
    if (name.toUtf8() != QByteArray::fromRawData(data, size))
        return folded;
    return QString();
}

// The length of an entry's name in UTF-16 units, read from its UTF-8: a
// sequence of three bytes or fewer makes one unit, of four two. (For a name
// that is not UTF-8 the search passes over nothing.)
int utf16Length(const ZVModel::Software* software)
{
    const char* data = nullptr;
    int size = 0;
    if (!software->textBytes(ZVModel::Software::Name, &data, &size))
        return 0;
    int units = 0;
    for (int i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        // A lead byte of four: two units; any byte but a continuation: one.
        units += c >= 0xf0 ? 2 : ((c & 0xc0) != 0x80 ? 1 : 0);
    }
    return units;
}

const NameIndex& currentNameIndex(const SoftwareMap& all)
{
    NameIndex& index = nameIndex();
    // A map never searched shares nothing with one that has entries.
    if (index.source.isSharedWith(all))
        return index;
    dropNameIndex();
    // The block most entries share (the first page's entries, made first,
    // have blocks of their own): found by a majority vote.
    int votes = 0;
    for (const ZVModel::Software* software : all) {
        int base = 0;
        const QByteArray block = software->textBlock(&base);
        if (votes == 0)
            index.block = block;
        votes += block.isSharedWith(index.block) ? 1 : -1;
    }
    index.records.reserve(size_t(all.size()));
    index.lengths.reserve(size_t(all.size()));
    int at = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it, ++at) {
        QString folded = oddFoldedName(it.value());
        const bool isOdd = !folded.isNull();
        if (isOdd)
            index.odd.push_back({at, std::move(folded)});
        int base = 0;
        const QByteArray block = it.value()->textBlock(&base);
        index.records.push_back(!block.isEmpty() && block.isSharedWith(index.block) ? quint32(base) : kElsewhere);
        // Odd names are never passed over: their bytes may not tell it.
        index.lengths.push_back(quint8(isOdd ? 255 : std::min(255, utf16Length(it.value()))));
    }
    index.odd.shrink_to_fit();
    index.source = all;
    return index;
}

// ASCII letters to lower case, every other byte as it is.
struct AsciiLower
{
    uchar table[256];
    AsciiLower()
    {
        for (int c = 0; c < 256; ++c)
            table[c] = uchar(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
};
const AsciiLower kLower;

// Whether needle (folded UTF-8) lies in data with its ASCII letters folded.
inline bool containsFolded(const uchar* data, int size, const uchar* needle, int length)
{
    if (length == 0)
        return true;
    const uchar first = needle[0];
    for (int i = 0; i <= size - length; ++i) {
        if (kLower.table[data[i]] != first)
            continue;
        int j = 1;
        while (j < length && kLower.table[data[i + j]] == needle[j])
            ++j;
        if (j == length)
            return true;
    }
    return false;
}

bool hasSurrogate(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

std::function<void(qint64)>& readHook()
{
    static auto* hook = new std::function<void(qint64)>();
    return *hook;
}

// Two replies at most, less one type word.
constexpr qint64 kMaxCacheSize = 2 * qint64(ZVNet::MaxMessageSize);

} // namespace

// A cache file read in pieces, never mapped: another program may cut the
// file short in place while it is read, and a mapping of it would then fault
// and end the program. Only a regular file, opened without waiting on a FIFO.
struct CachedCatalogue::Reader
{
    explicit Reader(const QString& path)
        : regular(path)
    {
        if (regular.isValid() && file.open(regular.handle(), QIODevice::ReadOnly | QIODevice::Unbuffered))
            size = regular.size();
    }

    // The file's length bytes from offset into buffer. False when the file
    // no longer gives them.
    bool readAt(qint64 offset, char* buffer, qint64 length)
    {
        constexpr qint64 kPiece = 64 * 1024;
        if (!file.seek(offset))
            return false;
        for (qint64 done = 0; done < length;) {
            const qint64 got = file.read(buffer + done, std::min(kPiece, length - done));
            if (got <= 0)
                return false;
            done += got;
            if (readHook())
                readHook()(offset + done);
        }
        return true;
    }
    // Nothing past end: false when the file grew meanwhile.
    bool endsAt(qint64 end)
    {
        char more;
        return file.seek(end) && file.read(&more, 1) == 0;
    }
    // False once the file was written since it was opened: what was read
    // before and after may come from two different contents, even when its
    // size and its entries' ids stayed.
    bool unchanged() const { return regular.unchangedSinceOpened(); }

    const Platform::RegularFile regular;
    QFile file;
    qint64 size = -1; // as opened; -1 when it could not be
};

namespace {

// The whole cache file. False when it is not the size it had when opened
// (cut short or grown meanwhile), is larger than two replies, or does not read.
bool readCacheFile(const QString& path, QByteArray* bytes)
{
    CachedCatalogue::Reader reader(path);
    if (reader.size < 0 || reader.size > kMaxCacheSize)
        return false;
    QByteArray out(int(reader.size), Qt::Uninitialized);
    if (!reader.readAt(0, out.data(), reader.size) || !reader.endsAt(reader.size) || !reader.unchanged())
        return false;
    *bytes = std::move(out);
    return true;
}

} // namespace

QList<int> SoftwareMap::keys() const
{
    QList<int> out;
    out.reserve(m_values.size());
    for (int i = 0; i < m_values.size(); ++i)
        out.append(keyAt(i));
    return out;
}

int SoftwareMap::lowerBound(int id) const
{
    int first = 0;
    int count = m_values.size();
    while (count > 0) {
        const int half = count / 2;
        if (keyAt(first + half) < id) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

int SoftwareMap::find(int id) const
{
    const int at = lowerBound(id);
    return at < m_values.size() && keyAt(at) == id ? at : -1;
}

ZVModel::Software* SoftwareMap::value(int id) const
{
    const int at = find(id);
    return at >= 0 ? m_values.at(at) : nullptr;
}

bool SoftwareMap::contains(int id) const
{
    return find(id) >= 0;
}

SoftwareMap::const_iterator SoftwareMap::constFind(int id) const
{
    const int at = find(id);
    return at >= 0 ? iteratorAt(at) : end();
}

ZVModel::Software* SoftwareMap::insert(int id, ZVModel::Software* software)
{
    // Ids of their own from here on, as long as the map lives.
    if (!m_ownKeys && (!software || software->id != id)) {
        m_keys.reserve(m_values.size() + 1);
        for (const ZVModel::Software* s : qAsConst(m_values))
            m_keys.append(s->id);
        m_ownKeys = true;
    }
    // At the end, as ids mostly come, in constant time.
    const int at = m_values.isEmpty() || keyAt(m_values.size() - 1) < id ? m_values.size() : lowerBound(id);
    if (at < m_values.size() && keyAt(at) == id) {
        ZVModel::Software* previous = m_values.at(at);
        m_values[at] = software;
        return previous;
    }
    m_values.insert(at, software);
    if (m_ownKeys)
        m_keys.insert(at, id);
    return nullptr;
}

void SoftwareMap::remove(int id)
{
    const int at = find(id);
    if (at < 0)
        return;
    m_values.removeAt(at);
    if (m_ownKeys)
        m_keys.remove(at);
}

void SoftwareMap::clear()
{
    m_values.clear();
    m_keys.clear();
    m_ownKeys = false;
}

SoftwareMap SoftwareMap::marked(const std::vector<quint64>& marks, int count) const
{
    SoftwareMap map;
    map.m_values.reserve(count);
    map.m_ownKeys = m_ownKeys;
    if (m_ownKeys)
        map.m_keys.reserve(count);
    for (size_t word = 0; word < marks.size(); ++word) {
        for (quint64 bits = marks[word]; bits; bits &= bits - 1) {
            const int at = int(word * 64) + __builtin_ctzll(bits);
            map.m_values.append(m_values.at(at));
            if (m_ownKeys)
                map.m_keys.append(m_keys.at(at));
        }
    }
    return map;
}

void SoftwareMap::shareEntriesWith(const QList<ZVModel::Software*>& list)
{
    if (!m_ownKeys && m_values == list)
        m_values = list;
}

SoftwareMap SoftwareMap::fromItems(std::vector<Item> items, bool* replaced, bool idsAreOwn)
{
    const auto byId = [](const Item& a, const Item& b) { return a.id < b.id; };
    if (!std::is_sorted(items.begin(), items.end(), byId))
        std::stable_sort(items.begin(), items.end(), byId);
    SoftwareMap map;
    size_t kept = 0;
    bool ownIds = true;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i + 1 == items.size() || items[i + 1].id != items[i].id) {
            ++kept;
            ownIds = ownIds && (idsAreOwn || (items[i].software && items[i].software->id == items[i].id));
        }
    }
    map.m_values.reserve(int(kept));
    map.m_ownKeys = !ownIds;
    if (!ownIds)
        map.m_keys.reserve(int(kept));
    bool other = false;
    for (size_t i = 0; i < items.size(); ++i) {
        // Of one id, the last.
        if (i + 1 < items.size() && items[i + 1].id == items[i].id) {
            other = other || items[i].software != items[i + 1].software;
            continue;
        }
        map.m_values.append(items[i].software);
        if (!ownIds)
            map.m_keys.append(items[i].id);
    }
    if (replaced)
        *replaced = other;
    return map;
}

namespace Catalogue {

SocketClient* client()
{
    if (!socketClient)
        socketClient = new SocketClient(nullptr);
    return socketClient;
}

void resetLists()
{
    g_allHoldsEveryEntry = true;
    dropNameIndex();
    softwareMaps.clear();
    softwareMaps.insert(allSoftwareKey, SoftwareMap());
}

QList<ZVModel::SoftwareCategory*> addCategories(const QList<ZVModel::SoftwareCategory*>& categories, qint64* countSum)
{
    QList<ZVModel::SoftwareCategory*> listed;
    qint64 sum = 0;
    for (ZVModel::SoftwareCategory* category : categories) {
        if (!category || category->id <= 0)
            continue;
        softwareMaps.insert(category->id, SoftwareMap());
        sum += category->count;
        listed.append(category);
    }
    if (countSum)
        *countSum = sum;
    return listed;
}

void resetSoftwares()
{
    softwareMaps.insert(searchKey, SoftwareMap());
    storeSoftwares.clear();
}

namespace {

// The run of copies made for entry's id. Entries mostly come in ascending
// id, as the copies lie: the run is looked for where the last one ended
// (*next) before it is searched for.
std::pair<QList<ZVModel::Software*>::const_iterator, QList<ZVModel::Software*>::const_iterator>
copiesOf(const QList<ZVModel::Software*>& made, const ZVModel::Software* entry, int* next)
{
    auto first = made.cbegin() + *next;
    const bool atRun = first != made.cend() && (*first)->id == entry->id
                       && (first == made.cbegin() || (*(first - 1))->id < entry->id);
    if (!atRun)
        first = std::lower_bound(made.cbegin(), made.cend(), entry, byId);
    auto last = first;
    while (last != made.cend() && (*last)->id == entry->id)
        ++last;
    *next = int(last - made.cbegin());
    return {first, last};
}

// The fill of Catalogue::addSoftwares. With keep, entries that need a new
// copy become it, and the others go back into keep.
void fill(const QList<ZVModel::Software*>& entries, ZVModel::Softwares* keep)
{
    // Names may change: the index is made again when next searched. Let go
    // first, so that the map is not copied on its first change below.
    dropNameIndex();
    // Each entry's place among those with its id, storeSoftwares (copies in
    // use already) first: the entry takes the copy of that place. Found by
    // one stable sort by id, skipped when the ids already ascend.
    struct Seen
    {
        int id;
        int entry; // index in entries; -1 for a copy in use
    };
    std::vector<Seen> seen;
    seen.reserve(size_t(storeSoftwares.size() + entries.size()));
    for (const ZVModel::Software* s : qAsConst(storeSoftwares))
        seen.push_back({s->id, -1});
    for (int i = 0; i < entries.size(); ++i) {
        if (const ZVModel::Software* entry = entries.at(i))
            seen.push_back({entry->id, i});
    }
    const auto seenById = [](const Seen& a, const Seen& b) { return a.id < b.id; };
    if (!std::is_sorted(seen.begin(), seen.end(), seenById))
        std::stable_sort(seen.begin(), seen.end(), seenById);
    std::vector<int> place(size_t(entries.size()), 0);
    for (size_t i = 0, run = 0; i < seen.size(); ++i) {
        run = i > 0 && seen[i - 1].id == seen[i].id ? run + 1 : 0;
        if (seen[i].entry >= 0)
            place[size_t(seen[i].entry)] = int(run);
    }
    seen = std::vector<Seen>();

    QList<ZVModel::Software*>& made = copies();
    std::vector<ZVModel::Software*> fresh;
    std::vector<const ZVModel::Software*> reused;
    // The lists are made at once from what they held and the new items.
    const bool wasEmpty = storeSoftwares.isEmpty() && softwareMaps.value(Catalogue::allSoftwareKey).isEmpty();
    std::vector<SoftwareMap::Item> all;
    bool allIdsOwn = true;
    {
        const SoftwareMap& held = softwareMaps[Catalogue::allSoftwareKey];
        allIdsOwn = !held.hasOwnKeys();
        all.reserve(size_t(held.size() + entries.size()));
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            all.push_back({it.key(), it.value()});
    }
    std::map<int, std::vector<SoftwareMap::Item>> byCategory;
    storeSoftwares.reserve(storeSoftwares.size() + entries.size());
    int nextCopy = 0;
    for (int i = 0; i < entries.size(); ++i) {
        ZVModel::Software* entry = entries.at(i);
        if (!entry)
            continue;
        const auto run = copiesOf(made, entry, &nextCopy);
        const int n = place[size_t(i)];
        ZVModel::Software* copy;
        if (n < run.second - run.first) {
            copy = *(run.first + n);
            // The old version an update scan wrote stays when the entry has
            // none; read only where there is one.
            const char* bytes = nullptr;
            int oldSize = 0;
            int newSize = 0;
            const bool hadOld = copy->textBytes(ZVModel::Software::OldVersion, &bytes, &oldSize);
            const bool hasOld = entry->textBytes(ZVModel::Software::OldVersion, &bytes, &newSize);
            const QString oldVersion = hadOld ? copy->oldVersion() : QString();
            copy->assign(*entry);
            if ((!hasOld || newSize == 0) && (hadOld || hasOld))
                copy->setOldVersion(oldVersion);
            if (keep)
                keep->append(entry);
            reused.push_back(copy);
        } else {
            copy = keep ? entry : entry->clone(nullptr);
            fresh.push_back(copy);
        }

        all.push_back({copy->id, copy});
        if (copy->categoryId > 0 && softwareMaps.contains(copy->categoryId))
            byCategory[copy->categoryId].push_back({copy->id, copy});
        storeSoftwares.append(copy);
    }
    bool replaced = false;
    SoftwareMap& allMap = softwareMaps[Catalogue::allSoftwareKey];
    allMap = SoftwareMap::fromItems(std::move(all), &replaced, allIdsOwn);
    // A first fill in ascending id: the map and storeSoftwares are one list.
    if (wasEmpty)
        allMap.shareEntriesWith(storeSoftwares);
    if (replaced)
        g_allHoldsEveryEntry = false;
    for (auto& category : byCategory) {
        SoftwareMap& list = softwareMaps[category.first];
        std::vector<SoftwareMap::Item> items;
        items.reserve(size_t(list.size()) + category.second.size());
        for (auto it = list.cbegin(); it != list.cend(); ++it)
            items.push_back({it.key(), it.value()});
        items.insert(items.end(), category.second.begin(), category.second.end());
        category.second = std::vector<SoftwareMap::Item>();
        const bool own = !list.hasOwnKeys();
        list = SoftwareMap::fromItems(std::move(items), nullptr, own);
    }
    // Copies this fill left alone may lie in the block of the list they
    // came from (a cache read in bulk): they take their texts out, so that
    // the block can go.
    if (int(reused.size()) < made.size()) {
        std::sort(reused.begin(), reused.end());
        for (ZVModel::Software* c : qAsConst(made)) {
            if (!std::binary_search(reused.begin(), reused.end(), c))
                c->compactTexts();
        }
    }
    // The new copies join the runs after the older ones of their ids.
    if (!fresh.empty()) {
        if (!std::is_sorted(fresh.begin(), fresh.end(), byId))
            std::stable_sort(fresh.begin(), fresh.end(), byId);
        QList<ZVModel::Software*> merged;
        merged.reserve(made.size() + int(fresh.size()));
        std::merge(made.cbegin(), made.cend(), fresh.cbegin(), fresh.cend(), std::back_inserter(merged), byId);
        made = merged;
        if (made == storeSoftwares)
            made = storeSoftwares;
    }
}

} // namespace

// A large fill from the cache frees about as much room as its lists take
// (the entries' fields as read, the entries in id order, by category, and
// the places they take), and no other fill comes soon: its pages go back to
// the system instead of staying with us.
constexpr int kLargeFill = 10000;

void addSoftwares(const QList<ZVModel::Software*>& entries)
{
    fill(entries, nullptr);
}

void addSoftwares(ZVModel::Softwares* list)
{
    if (!list)
        return;
    int count = 0;
    {
        const QList<ZVModel::Software*> entries = list->takeAll();
        count = entries.size();
        fill(entries, list);
    }
    if (count >= kLargeFill)
        Platform::releaseFreedHeap();
}

void prepareSearch()
{
    // Done after the fill instead.
    if (fillPending())
        return;
    if (g_allHoldsEveryEntry)
        currentNameIndex(softwareMaps.value(allSoftwareKey));
}

SoftwareMap search(const QString& text)
{
    completeFill();
    if (g_allHoldsEveryEntry) {
        const SoftwareMap all = softwareMaps.value(allSoftwareKey);
        // A needle with surrogates would be folded without the context the
        // names had; such a rare search takes the plain path.
        if (hasSurrogate(text)) {
            std::vector<SoftwareMap::Item> hits;
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                if (it.value()->name().contains(text, Qt::CaseInsensitive))
                    hits.push_back({it.key(), it.value()});
            }
            return SoftwareMap::fromItems(std::move(hits));
        }
        const NameIndex& index = currentNameIndex(all);
        const QString needle = foldedForSearch(text);
        const QByteArray bytes = needle.toUtf8();
        const auto* wanted = reinterpret_cast<const uchar*>(bytes.constData());
        const int length = bytes.size();
        // Found entries marked by place: a bit each, not a growing list.
        std::vector<quint64> marks((size_t(all.size()) + 63) / 64);
        int found = 0;
        auto odd = index.odd.cbegin();
        const QList<ZVModel::Software*> entries = all.values();
        const int count = entries.size();
        const char* block = index.block.constData();
        const quint32* records = index.records.data();
        const quint8* lengths = index.lengths.data();
        const int least = std::min(255, needle.size());
        // The names lie apart from the list: asked for ahead, they come
        // while earlier ones are read.
        constexpr int kAhead = 16;
        for (int at = 0; at < count; ++at) {
            if (lengths[at] < least)
                continue;
            if (at + kAhead < count && records[at + kAhead] != kElsewhere)
                __builtin_prefetch(block + records[at + kAhead]);
            bool hit;
            if (odd != index.odd.cend() && odd->at == at) {
                hit = odd->folded.contains(needle, Qt::CaseSensitive);
                ++odd;
            } else {
                const char* data = nullptr;
                int size = 0;
                if (records[at] != kElsewhere)
                    ZVModel::Software::recordName(block + records[at], &data, &size);
                else
                    entries.at(at)->textBytes(ZVModel::Software::Name, &data, &size);
                hit = containsFolded(reinterpret_cast<const uchar*>(data), size, wanted, length);
            }
            if (hit) {
                marks[size_t(at) / 64] |= quint64(1) << (at % 64);
                ++found;
            }
        }
        // Every entry matches: the result is the map itself, shared.
        if (found == count)
            return all;
        return all.marked(marks, found);
    }
    // Lists in ascending key: of one id, the one of the highest key is last.
    std::vector<SoftwareMap::Item> items;
    for (auto list = softwareMaps.cbegin(); list != softwareMaps.cend(); ++list) {
        if (list.key() == searchKey)
            continue;
        for (ZVModel::Software* software : list.value()) {
            if (software->name().contains(text, Qt::CaseInsensitive))
                items.push_back({software->id, software});
        }
    }
    return SoftwareMap::fromItems(std::move(items));
}

namespace {

std::function<void()>& pendingFill()
{
    static auto* fill = new std::function<void()>();
    return *fill;
}

} // namespace

void setPendingFill(std::function<void()> fill)
{
    pendingFill() = std::move(fill);
}

void completeFill()
{
    // Taken first: the fill may read the lists itself.
    std::function<void()> fill = std::move(pendingFill());
    pendingFill() = nullptr;
    if (fill)
        fill();
}

bool fillPending()
{
    return bool(pendingFill());
}

ZVModel::Software* entry(int id)
{
    completeFill();
    const auto all = softwareMaps.constFind(allSoftwareKey);
    return all == softwareMaps.cend() ? nullptr : all->value(id);
}

void adoptEntries(const QList<ZVModel::Software*>& entries)
{
    if (entries.isEmpty())
        return;
    std::vector<ZVModel::Software*> adopted(entries.cbegin(), entries.cend());
    std::stable_sort(adopted.begin(), adopted.end(), byId);
    // After the older copies of their ids, as a fill's new copies go.
    QList<ZVModel::Software*>& made = copies();
    QList<ZVModel::Software*> merged;
    merged.reserve(made.size() + int(adopted.size()));
    std::merge(made.cbegin(), made.cend(), adopted.cbegin(), adopted.cend(), std::back_inserter(merged), byId);
    made = merged;
}

void listEntries(const QList<ZVModel::Software*>& entries)
{
    SoftwareMap& all = softwareMaps[allSoftwareKey];
    for (ZVModel::Software* software : entries) {
        if (!software)
            continue;
        if (all.insert(software->id, software))
            g_allHoldsEveryEntry = false;
        storeSoftwares.append(software);
    }
}

} // namespace Catalogue

namespace {

// Feeds the entry list that fills the file's size bytes from at to list (a
// SoftwareIdScan or a SoftwareFieldsRead) through a window used again and
// again: fresh memory for the whole file would cost a page fault every
// 4 KiB. The window starts with window's bytes, the list's first when some
// were read already. False when the bytes are not one list that fills them,
// or the file no longer gives them or has more.
template <typename List>
bool feedThroughWindow(CachedCatalogue::Reader& reader, qint64 at, qint64 size, QByteArray window, List* list)
{
    constexpr int kWindow = 256 * 1024;
    qint64 start = 0;               // the window's first byte, from at
    qint64 filled = window.size();  // bytes in the window
    window.resize(std::max(kWindow, window.size()));
    for (;;) {
        const bool end = start + filled == size;
        qint64 used = 0;
        if (!list->feed(window.constData(), filled, end, &used))
            return false;
        if (list->finished()) {
            if (!end || used != filled)
                return false;
            break;
        }
        if (end)
            return false;
        // What was not taken moves to the front; an entry larger than the
        // window gets one twice the size.
        std::memmove(window.data(), window.constData() + used, size_t(filled - used));
        start += used;
        filled -= used;
        if (filled == window.size())
            window.resize(window.size() * 2);
        const qint64 more = std::min(qint64(window.size()) - filled, size - start - filled);
        if (!reader.readAt(at + start + filled, window.data() + filled, more))
            return false;
        filled += more;
    }
    return reader.endsAt(at + size);
}

} // namespace

namespace {

// The first page of all software (ascending id; of two entries with one id
// the later) and how many ids there are, from the entries seen in the
// cache's order. Keeps only the ids and the page's candidates, so that a
// large catalogue costs next to no fresh memory before its first page.
class FirstPageFinder
{
public:
    struct Entry
    {
        int place;
        ZVNet::EntryAt at;
    };

    explicit FirstPageFinder(int pageSize) : m_pageSize(std::max(0, pageSize)) {}

    // The next entry; count is what the list's head says there are (-1: not said).
    void see(const ZVNet::EntryAt& at, qint64 count)
    {
        if (m_ids.empty() && count > 0)
            m_ids.reserve(size_t(count));
        const int place = int(m_ids.size());
        if (!m_ids.empty() && at.id <= m_ids.back())
            m_ascending = false;
        m_ids.push_back(at.id);
        // The candidates are the page's count of smallest ids so far, each
        // at its latest place: an id past the largest of a full page is none.
        const bool full = int(m_page.size()) == m_pageSize;
        if (m_pageSize == 0 || (full && at.id > m_largest))
            return;
        for (Entry& entry : m_page) {
            if (entry.at.id == at.id) {
                entry = {place, at};
                return;
            }
        }
        if (full) {
            for (Entry& entry : m_page) {
                if (entry.at.id == m_largest) {
                    entry = {place, at};
                    break;
                }
            }
        } else {
            m_page.push_back({place, at});
        }
        m_largest = m_page.front().at.id;
        for (const Entry& entry : m_page)
            m_largest = std::max(m_largest, entry.at.id);
    }

    int count() const { return int(m_ids.size()); }
    // The distinct ids.
    int total()
    {
        if (m_ascending)
            return count();
        std::sort(m_ids.begin(), m_ids.end());
        return int(std::unique(m_ids.begin(), m_ids.end()) - m_ids.begin());
    }
    // By ascending id.
    std::vector<Entry> page() const
    {
        std::vector<Entry> sorted = m_page;
        std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.at.id < b.at.id; });
        return sorted;
    }

private:
    int m_pageSize;
    std::vector<int> m_ids;
    bool m_ascending = true;
    std::vector<Entry> m_page;
    int m_largest = 0;
};

} // namespace

std::unique_ptr<CachedCatalogue> CachedCatalogue::open(const QString& path, int pageSize, QObject* context,
                                                       std::function<void()> calledWhenRead)
{
    std::unique_ptr<CachedCatalogue> cached(new CachedCatalogue());
    if (!QFileInfo::exists(path))
        return nullptr;
    cached->m_reader.reset(new Reader(path));
    Reader& reader = *cached->m_reader;
    const qint64 size = reader.size;
    if (size < 0 || size > kMaxCacheSize) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue cache unreadable:" << path;
        return nullptr;
    }
    // Only as far as the categories reach is read now: the entries are read
    // in the thread.
    QByteArray& head = cached->m_head;
    // The message the two replies make: the category reply's type, its
    // categories, then the entries up to the end.
    bool read = false;
    qint64 itemSize = 0;
    for (qint64 want = 64 * 1024;; want *= 4) {
        want = std::min(want, size);
        const qint64 had = head.size();
        head.resize(int(want));
        if (!reader.readAt(had, head.data() + had, want - had) || want < 4
            || qFromBigEndian<qint32>(head.constData()) != ZVNet::CategoryListReply)
            break;
        read = ZVNet::wellFormedItem(head.constData() + 4, want - 4, &itemSize) && itemSize > 0;
        if (read || want == size)
            break;
    }
    qint64 used = 0;
    if (read) {
        QCborStreamReader cbor(QByteArray::fromRawData(head.constData() + 4, int(itemSize)));
        cached->m_categories.reset(ZVNet::readCategories(cbor));
        used = cbor.currentOffset();
        read = cached->m_categories && cbor.lastError() == QCborError::NoError && used > 0 && used <= itemSize
               && 4 + used < size;
    }
    if (!read) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue cache damaged, ignored:" << path;
        return nullptr;
    }
    cached->m_categoryList = cached->m_categories->value();
    cached->m_entriesAt = 4 + used;
    cached->m_entriesSize = size - 4 - used;
    cached->m_pageSize = pageSize;
    if (context) {
        cached->m_whenRead = std::make_unique<ZVCore::ThreadQueue>();
        cached->m_whenRead->moveToThread(context->thread());
    }
    cached->m_calledWhenRead = std::move(calledWhenRead);
    CachedCatalogue* self = cached.get();
    cached->m_thread = std::thread([self] { self->read(); });
    return cached;
}

CachedCatalogue::~CachedCatalogue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    Catalogue::adoptEntries(m_made.values());
}

const QList<ZVModel::SoftwareCategory*>& CachedCatalogue::categories() const
{
    return m_categoryList;
}

void CachedCatalogue::read()
{
    // A look at the ids: enough for the first page.
    FirstPageFinder finder(m_pageSize);
    ZVNet::SoftwareIdScan scan([&](const ZVNet::EntryAt& entry) { finder.see(entry, scan.count()); });
    // The window starts with what the head's read left.
    QByteArray start = m_head.mid(int(m_entriesAt));
    m_head = QByteArray();
    const bool shaped = feedThroughWindow(*m_reader, m_entriesAt, m_entriesSize, std::move(start), &scan);
    const int total = shaped ? finder.total() : 0;
    const int count = finder.count();
    // The first page's entries, each read by itself.
    std::vector<PageEntry> page;
    bool pageRead = shaped;
    for (const FirstPageFinder::Entry& found : shaped ? finder.page() : std::vector<FirstPageFinder::Entry>()) {
        PageEntry entry{found.place, found.at.id, QByteArray(int(found.at.end - found.at.offset), Qt::Uninitialized)};
        pageRead = pageRead && m_reader->readAt(m_entriesAt + found.at.offset, entry.bytes.data(), entry.bytes.size());
        page.push_back(std::move(entry));
    }
    pageRead = pageRead && m_reader->unchanged();
    finder = FirstPageFinder(0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idsSeen = true;
        m_damaged = !pageRead;
        m_firstPage = std::move(page);
        m_total = total;
    }
    m_changed.notify_all();

    // Then every entry, checked whole, once asked for.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_go || m_stop; });
        if (m_stop)
            return;
    }
    ZVNet::SoftwareRecords records;
    bool fields = false;
    if (pageRead) {
        ZVNet::SoftwareFieldsRead list(m_entriesSize);
        fields = feedThroughWindow(*m_reader, m_entriesAt, m_entriesSize, QByteArray(), &list);
        records = list.takeRecords();
        // Both readings are of one file as it was opened: a file written
        // in place meanwhile, even at the same size, is damaged.
        fields = fields && int(records.fields.size()) == count && m_reader->unchanged();
    }
    m_reader.reset();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // And the first page's entries stand in the list at their places.
        for (size_t i = 0; fields && i < m_firstPage.size(); ++i)
            fields = records.fields[size_t(m_firstPage[i].place)].id == m_firstPage[i].id;
        m_done = true;
        m_damaged = !fields;
        m_records = std::move(records);
    }
    m_changed.notify_all();
    if (m_whenRead && m_calledWhenRead)
        m_whenRead->post(m_calledWhenRead);
}

bool CachedCatalogue::firstPage(QList<ZVModel::Software*>* page, int* total)
{
    std::vector<PageEntry> first;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_idsSeen; });
        if (m_damaged)
            return false;
        first = m_firstPage;
        *total = m_total;
    }
    QList<ZVModel::Software*> entries;
    for (const PageEntry& place : first) {
        ZVModel::Software* software = m_made.value(place.place);
        if (!software) {
            // Its full reading will find it damaged too.
            software = ZVNet::readSoftwareAt(place.bytes.constData(), place.bytes.size(), 0);
            if (!software || software->id != place.id) {
                delete software;
                return false;
            }
        }
        m_made.insert(place.place, software);
        entries.append(software);
    }
    *page = entries;
    return true;
}

void CachedCatalogue::readEntries()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_go = true;
    }
    m_changed.notify_all();
}

bool CachedCatalogue::entriesRead() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

std::unique_ptr<ZVModel::Softwares> CachedCatalogue::takeEntries()
{
    readEntries();
    ZVNet::SoftwareRecords records;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
        if (m_damaged)
            return nullptr;
        records = std::move(m_records);
    }
    // The entries given out are taken only once every other one is made:
    // a list that fails midway frees what it holds.
    std::vector<ZVModel::Software*> entries(records.fields.size(), nullptr);
    for (size_t i = 0; i < records.fields.size(); ++i) {
        if (m_made.contains(int(i)))
            continue;
        entries[i] = ZVNet::makeSoftware(records.texts, records.fields[i]);
        if (!entries[i]) {
            for (ZVModel::Software* made : entries)
                delete made;
            return nullptr;
        }
    }
    std::unique_ptr<ZVModel::Softwares> list(new ZVModel::Softwares());
    list->reserve(int(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        list->append(entries[i] ? entries[i] : m_made.take(int(i)));
    return list;
}

QString CatalogueCache::defaultPath()
{
    return QStringLiteral("cache/software");
}

CatalogueCache::CatalogueCache(const QString& path)
    : m_path(path)
{
}

ZVModel::Message* CatalogueCache::read() const
{
    if (!QFileInfo::exists(m_path))
        return nullptr;
    QByteArray bytes;
    if (!readCacheFile(m_path, &bytes)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue cache unreadable:" << m_path;
        return nullptr;
    }
    auto* message = new ZVModel::Message();
    ZVModel::Parameters* parameters = nullptr;
    // The parse copies whatever it keeps; the bytes can go after it.
    if (message->fromBytes(bytes))
        parameters = S2CMessage::Software::categoryAndSoftwareList(message);
    bytes.clear();
    if (!parameters) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue cache damaged, ignored:" << m_path;
        delete message;
        return nullptr;
    }
    message->setParameters(parameters);
    return message;
}

void CatalogueCache::setReadHookForTest(std::function<void(qint64)> hook)
{
    readHook() = std::move(hook);
}

bool CatalogueCache::makeFolder() const
{
    // A link under the folder's name goes: the cache is never written into a
    // folder it names.
    QString error;
    if (Platform::makeOwnFolder(QFileInfo(m_path).path(), Platform::OwnFolderAccess::Shared, &error))
        return true;
    loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot make the catalogue cache's folder:" << error;
    return false;
}

void CatalogueCache::keepCategoryReply(const ZVModel::Message* reply)
{
    if (!reply || reply->type != ZVNet::CategoryListReply)
        return;
    m_categoryReply = reply->bytes();
}

bool CatalogueCache::writeSoftwareReply(const ZVModel::Message* reply)
{
    if (!reply || reply->type != ZVNet::SoftwareListReply || m_categoryReply.isEmpty())
        return false;
    const QByteArray software = reply->bytes();

    if (!makeFolder())
        return false;
    QByteArray bytes;
    bytes.reserve(m_categoryReply.size() + software.size() - 4);
    bytes.append(m_categoryReply);
    bytes.append(software.constData() + 4, software.size() - 4);
    // A fresh file renamed over the name: a link, FIFO or second name there
    // is replaced, never written through.
    QString error;
    if (!Platform::saveOwnFile(m_path, bytes, &error)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot write catalogue cache:" << error;
        return false;
    }
    return true;
}
