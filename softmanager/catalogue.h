#pragma once

#include "zvcore/model/software.h"
#include "zvcore/model/softwarecategory.h"
#include "zvcore/model/softwarelists.h"
#include "zvcore/net/message.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

class SocketClient;

// Software id to entry; a list read from it is in ascending id.
using SoftwareMap = QMap<int, ZVModel::Software*>;

// The program-wide catalogue, created by static initialisers before the
// application object and never deleted. Used on the GUI thread only (the
// update scan matches against a copy of the codes and versions).
extern SocketClient* socketClient;
// List key to entries: 0 all software, a category id its entries, -1 the
// last search.
extern QMap<int, SoftwareMap> softwareMaps;
// Every entry of the last software-list reply, in the server's order.
extern QList<ZVModel::Software*> storeSoftwares;

namespace Catalogue {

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
    // parse whole; a damaged cache counts as none.
    ZVModel::Message* read() const;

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
