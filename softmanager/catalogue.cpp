#include "catalogue.h"

#include "zvcore/core/logger.h"
#include "zvcore/net/protocol.h"
#include "zvcore/net/s2cmessage.h"
#include "zvcore/net/socketclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <iterator>

SocketClient* socketClient = new SocketClient(nullptr);
QMap<int, SoftwareMap> softwareMaps;
QList<ZVModel::Software*> storeSoftwares;

namespace {

// Every entry copy ever made, by software id, in the order of their first
// use. See Catalogue::addSoftwares.
QHash<int, QList<ZVModel::Software*>>& copies()
{
    static auto* all = new QHash<int, QList<ZVModel::Software*>>();
    return *all;
}

// Whether the all-software map holds each entry of every other list (the
// search's aside), so that a search need only look there. Only a later
// entry taking an id's place in it breaks this, until the lists are reset.
bool g_allHoldsEveryEntry = true;

// Entries mostly arrive in ascending id: appending at the end is then
// constant time, which keeps the fill linear. Returns the entry the id held
// before, if any.
ZVModel::Software* put(SoftwareMap& map, int id, ZVModel::Software* software)
{
    if (map.isEmpty() || std::prev(map.cend()).key() < id) {
        map.insert(map.cend(), id, software);
        return nullptr;
    }
    auto held = map.find(id);
    if (held == map.end()) {
        map.insert(id, software);
        return nullptr;
    }
    ZVModel::Software* previous = held.value();
    held.value() = software;
    return previous;
}

} // namespace

namespace Catalogue {

void resetLists()
{
    g_allHoldsEveryEntry = true;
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

// The fill of Catalogue::addSoftwares. With keep, entries that need a new
// copy become it, and the others go back into keep.
void fill(const QList<ZVModel::Software*>& entries, ZVModel::Softwares* keep)
{
    // How many copies of each id are in use already.
    QHash<int, int> used;
    used.reserve(storeSoftwares.size() + entries.size());
    for (const ZVModel::Software* s : qAsConst(storeSoftwares))
        ++used[s->id];

    SoftwareMap& all = softwareMaps[Catalogue::allSoftwareKey];
    storeSoftwares.reserve(storeSoftwares.size() + entries.size());
    copies().reserve(copies().size() + entries.size());
    for (ZVModel::Software* entry : entries) {
        if (!entry)
            continue;
        QList<ZVModel::Software*>& made = copies()[entry->id];
        const int n = used[entry->id]++;
        ZVModel::Software* copy;
        if (n < made.size()) {
            copy = made.at(n);
            const QString oldVersion = copy->oldVersion();
            copy->assign(*entry);
            if (entry->oldVersion().isEmpty())
                copy->setOldVersion(oldVersion);
            if (keep)
                keep->append(entry);
        } else {
            copy = keep ? entry : entry->clone(nullptr);
            made.append(copy);
        }

        ZVModel::Software* previous = put(all, copy->id, copy);
        if (previous && previous != copy)
            g_allHoldsEveryEntry = false;
        if (copy->categoryId > 0) {
            auto category = softwareMaps.find(copy->categoryId);
            if (category != softwareMaps.end())
                put(*category, copy->id, copy);
        }
        storeSoftwares.append(copy);
    }
}

} // namespace

void addSoftwares(const QList<ZVModel::Software*>& entries)
{
    fill(entries, nullptr);
}

void addSoftwares(ZVModel::Softwares* list)
{
    if (list)
        fill(list->takeAll(), list);
}

SoftwareMap search(const QString& text)
{
    SoftwareMap found;
    if (g_allHoldsEveryEntry) {
        // One pass in ascending id: each hit goes at the end.
        const SoftwareMap all = softwareMaps.value(allSoftwareKey);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.value()->name().contains(text, Qt::CaseInsensitive))
                found.insert(found.cend(), it.key(), it.value());
        }
        return found;
    }
    for (auto list = softwareMaps.cbegin(); list != softwareMaps.cend(); ++list) {
        if (list.key() == searchKey)
            continue;
        for (ZVModel::Software* software : list.value()) {
            if (software->name().contains(text, Qt::CaseInsensitive))
                found.insert(software->id, software);
        }
    }
    return found;
}

} // namespace Catalogue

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
    QFile file(m_path);
    if (!file.exists())
        return nullptr;
    // Two replies at most, less one type word.
    if (file.size() > 2 * qint64(ZVNet::MaxMessageSize) || !file.open(QIODevice::ReadOnly)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue cache unreadable:" << m_path;
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    auto* message = new ZVModel::Message();
    ZVModel::Parameters* parameters = nullptr;
    if (message->fromBytes(bytes))
        parameters = S2CMessage::Software::categoryAndSoftwareList(message);
    if (!parameters) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue cache damaged, ignored:" << m_path;
        delete message;
        return nullptr;
    }
    message->setParameters(parameters);
    return message;
}

bool CatalogueCache::makeFolder() const
{
    const QString folder = QFileInfo(m_path).path();
    return QDir(QStringLiteral(".")).mkpath(folder);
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

    makeFolder();
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot write catalogue cache:" << file.errorString();
        return false;
    }
    file.write(m_categoryReply);
    file.write(software.constData() + 4, software.size() - 4);
    if (!file.commit()) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot write catalogue cache:" << file.errorString();
        return false;
    }
    return true;
}
