#pragma once

#include "zvcore/core/threadqueue.h"
#include "zvcore/model/software.h"
#include "zvcore/model/softwarecategory.h"
#include "zvcore/model/softwarelists.h"
#include "zvcore/net/catalogueformat.h"
#include "zvcore/net/message.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SocketClient;

// Software id to entry; a list read from it is in ascending id. The entries
// in id order, shared on copy: a catalogue holds tens of thousands of
// entries, and a map's node per entry cost three times their place here.
// An id is the entry's own (Software::id, which does not change while the
// entry is listed); ids are kept beside the entries only once one is put
// under another id (or a null entry is put in).
class SoftwareMap
{
public:
    struct Item
    {
        int id;
        ZVModel::Software* software;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ZVModel::Software*;
        using difference_type = std::ptrdiff_t;
        using pointer = ZVModel::Software* const*;
        using reference = ZVModel::Software* const&;

        const_iterator() = default;
        const_iterator(QList<ZVModel::Software*>::const_iterator value, const int* key) : m_value(value), m_key(key) {}
        int key() const { return m_key ? *m_key : (*m_value)->id; }
        ZVModel::Software* value() const { return *m_value; }
        reference operator*() const { return *m_value; }
        const_iterator& operator++() { return *this += 1; }
        const_iterator operator++(int) { const_iterator was = *this; *this += 1; return was; }
        const_iterator& operator--() { return *this += -1; }
        const_iterator& operator+=(difference_type n)
        {
            m_value += int(n);
            if (m_key)
                m_key += n;
            return *this;
        }
        const_iterator operator+(difference_type n) const { const_iterator at = *this; return at += n; }
        difference_type operator-(const const_iterator& other) const { return m_value - other.m_value; }
        bool operator==(const const_iterator& other) const { return m_value == other.m_value; }
        bool operator!=(const const_iterator& other) const { return m_value != other.m_value; }

    private:
        QList<ZVModel::Software*>::const_iterator m_value;
        const int* m_key = nullptr;
    };
    using iterator = const_iterator;

    int size() const { return m_values.size(); }
    int count() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    QList<int> keys() const;
    // In ascending id; shared, not copied.
    QList<ZVModel::Software*> values() const { return m_values; }
    // Null when the id is not there.
    ZVModel::Software* value(int id) const;
    bool contains(int id) const;
    const_iterator constFind(int id) const;
    // Puts software under id; returns what the id held before, or null.
    ZVModel::Software* insert(int id, ZVModel::Software* software);
    void remove(int id);
    void clear();

    // Items in any order, of one id the later counting: the map they make.
    // idsAreOwn: every item's id is its entry's (not looked at again).
    static SoftwareMap fromItems(std::vector<Item> items, bool* replaced = nullptr, bool idsAreOwn = false);
    // The count entries whose places are marked (place i by bit i % 64 of
    // marks[i / 64]), under their ids.
    SoftwareMap marked(const std::vector<quint64>& marks, int count) const;
    // Holds list's data instead of its own when the two hold the same
    // entries in the same order, so that they cost one.
    void shareEntriesWith(const QList<ZVModel::Software*>& list);

    const_iterator begin() const { return iteratorAt(0); }
    const_iterator end() const { return iteratorAt(m_values.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    bool isSharedWith(const SoftwareMap& other) const { return m_values.isSharedWith(other.m_values); }
    bool hasOwnKeys() const { return m_ownKeys; }
    // The id at place i.
    int keyAt(int i) const { return m_ownKeys ? m_keys.at(i) : m_values.at(i)->id; }

private:
    // Where id is or would go.
    int lowerBound(int id) const;
    int find(int id) const;
    const_iterator iteratorAt(int i) const
    {
        return const_iterator(m_values.cbegin() + i, m_ownKeys ? m_keys.constData() + i : nullptr);
    }

    QList<ZVModel::Software*> m_values;
    QVector<int> m_keys; // each entry's id, once one differs from it
    bool m_ownKeys = false;
};

// The program-wide catalogue, never deleted. Used on the GUI thread only
// (the update scan matches against a copy of the codes and versions).
// The connection to the server: null until Catalogue::client() makes it.
extern SocketClient* socketClient;
// List key to entries: 0 all software, a category id its entries, -1 the
// last search.
extern QMap<int, SoftwareMap> softwareMaps;
// Every entry of the last software-list reply, in the server's order.
extern QList<ZVModel::Software*> storeSoftwares;

namespace Catalogue {

// socketClient, made on the first call (on the GUI thread).
SocketClient* client();

constexpr int allSoftwareKey = 0;
constexpr int searchKey = -1;

// Drops every list (the search too) and leaves an empty all-software map:
// what a category reply that rebuilds the catalogue starts with.
void resetLists();

// The data side of building the category list: each category that can have
// a list of its own (id above 0; 0 and -1 are taken by all software and the
// search) gets a new empty map, and is returned in the given order. The sum
// of their counts goes to *countSum.
QList<ZVModel::SoftwareCategory*> addCategories(const QList<ZVModel::SoftwareCategory*>& categories,
                                                qint64* countSum = nullptr);

// Empties the search map and storeSoftwares: what a software-list reply
// that rebuilds the entries starts with.
void resetSoftwares();

// The catalogue fill. Each entry goes, as the program's own copy, into the
// all-software map, into its category's map when addCategories made one
// (otherwise under all software only), and onto storeSoftwares. Of two
// entries with one id the maps keep the later; storeSoftwares keeps both.
//
// Copies are owned here and never freed, since pages keep pointers to them;
// a later fill reuses them instead (the n-th entry with an id takes the n-th
// copy made for that id), so refreshing does not grow the catalogue and
// every pointer handed out stays valid, showing the latest data. The old
// version an update scan wrote into a copy is kept when the reply has none.
void addSoftwares(const QList<ZVModel::Software*>& entries);
// The same fill, but where an entry needs a new copy the entry itself is
// taken out of the list and becomes it; the list keeps the others. Saves a
// copy of every entry when the list is thrown away after (the cache).
void addSoftwares(ZVModel::Softwares* list);

// The store search: every entry of the lists (the search's own aside) whose
// name contains text, case-insensitively, by id; of two entries with one id
// in different lists, the one in the list with the higher key is kept.
SoftwareMap search(const QString& text);
// Makes ready what a search reads (every name folded once), which the
// first search after a fill does otherwise. For idle time after a fill.
void prepareSearch();

// A fill still to come (a cached catalogue being read in the background):
// whoever reads the lists above calls completeFill() first, which runs it
// now if it has not run yet, so that nothing reads a catalogue half made.
// GUI thread only.
void setPendingFill(std::function<void()> fill);
void completeFill();
bool fillPending();

// The entry of all software with this id, or null; the fill completed first.
ZVModel::Software* entry(int id);

// Entries made ahead of a fill that did not come (a cache found damaged
// after its first page was shown) join the copies: nothing frees them, and
// a later fill updates them in place, so whatever holds one keeps a valid
// entry.
void adoptEntries(const QList<ZVModel::Software*>& entries);
// Lists adopted entries under all software (and on storeSoftwares), so that
// what a download or an installer of theirs looks up is still there.
void listEntries(const QList<ZVModel::Software*>& entries);

} // namespace Catalogue

// The catalogue cache: the category reply's bytes, then the software-list
// reply's bytes without their first four, which read back as one message.
class CatalogueCache
{
public:
    // "cache/software", relative to the working directory.
    static QString defaultPath();

    explicit CatalogueCache(const QString& path = defaultPath());

    QString path() const { return m_path; }

    // The cached catalogue: a new message (the caller owns it) with the
    // categories (SoftwareCategories) under key 0 and the entries
    // (Softwares) under key 1. Null when there is no cache or it does not
    // parse whole; a damaged cache counts as none. A file that is written
    // while it is read (its size or its times of change differ) counts as
    // damaged.
    ZVModel::Message* read() const;

    // Tests only: called after each piece of a cache file is read, with
    // where in the file the read has come to; null for none.
    static void setReadHookForTest(std::function<void(qint64)> hook);

    // Makes the cache's folder when it is missing.
    bool makeFolder() const;

    // Keeps a category reply's bytes for the next write; nothing is written
    // yet, so an exchange cut off here leaves the previous cache as it was.
    void keepCategoryReply(const ZVModel::Message* reply);
    bool hasCategoryReply() const { return !m_categoryReply.isEmpty(); }

    // Replaces the cache file at once, atomically, with the kept category
    // reply and this software-list reply. False, with the file untouched,
    // when no category reply is kept, the reply is not a software list, or
    // writing fails.
    bool writeSoftwareReply(const ZVModel::Message* reply);

private:
    QString m_path;
    QByteArray m_categoryReply;
};

// The cached catalogue read for a start that draws first: the categories at
// once; in a thread of its own, a look at the entries' ids (enough for the
// first page of all software and its count) and then, when asked, the
// entries' fields.
// The entries themselves (objects) are made on the GUI thread, those of the
// first page first. Nothing is made twice: the first page's entries are
// among those takeEntries() gives.
class CachedCatalogue
{
public:
    // Null when there is no cache, or its head or categories do not read.
    // The entries' part is read in the thread, through a small window: once
    // for the ids and the first page, then, when asked, for every entry,
    // from one descriptor. A file written meanwhile (its size or its times
    // of change differ from the open's, even at the same size and ids) has
    // damaged entries.
    // calledWhenRead runs on context's thread, queued, once the entries are
    // read (or found damaged), unless this object has gone first.
    static std::unique_ptr<CachedCatalogue> open(const QString& path, int pageSize, QObject* context,
                                                 std::function<void()> calledWhenRead);
    ~CachedCatalogue();

    const QList<ZVModel::SoftwareCategory*>& categories() const;

    // Waits for the look at the ids; the first pageSize entries of all software
    // (ascending id, of two entries with one id the later) and how many
    // there are. False when the entries are damaged.
    bool firstPage(QList<ZVModel::Software*>* page, int* total);
    // The entries are read once this is called (after the first draw, so
    // that the start shares the machine with nothing of ours), or once
    // takeEntries() asks for them.
    void readEntries();
    // Waits for the entries; all of them in the cache's order, or null when
    // they are damaged. Once only.
    std::unique_ptr<ZVModel::Softwares> takeEntries();
    bool entriesRead() const;
    // The entries firstPage() gave out that takeEntries() has not taken.
    // Rows and downloads may hold them: they are never freed here, but
    // adopted by the catalogue when this goes.
    QList<ZVModel::Software*> givenOut() const { return m_made.values(); }

    // Reads a cache file into memory in pieces.
    struct Reader;

private:
    CachedCatalogue() = default;
    void read();

    // An entry of the first page: its place in the cache, its id, its bytes.
    struct PageEntry
    {
        int place;
        int id;
        QByteArray bytes;
    };

    std::unique_ptr<Reader> m_reader; // until the thread has read the file
    QByteArray m_head;                // the file as far as the categories, until the thread starts
    qint64 m_entriesAt = 0;           // where the entry list starts in the file
    qint64 m_entriesSize = 0;
    std::unique_ptr<ZVModel::SoftwareCategories> m_categories;
    QList<ZVModel::SoftwareCategory*> m_categoryList;
    // Made on the GUI thread ahead of the rest, by place in the cache.
    QMap<int, ZVModel::Software*> m_made;

    int m_pageSize = 0;
    std::unique_ptr<ZVCore::ThreadQueue> m_whenRead; // on the context's thread
    std::function<void()> m_calledWhenRead;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_idsSeen = false;
    bool m_go = false;    // read the entries
    bool m_stop = false;  // the catalogue goes: read nothing more
    bool m_done = false;
    bool m_damaged = false;
    std::vector<PageEntry> m_firstPage; // ascending id
    int m_total = 0;
    ZVNet::SoftwareRecords m_records;
    std::thread m_thread;
};