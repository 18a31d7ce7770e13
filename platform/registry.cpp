#include "platform/registry.h"

#include "platform/ownfile.h"
#include "platform/regularfile.h"
#include "platform/winereg.h"
#include "platform/winhelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <sys/stat.h>

namespace Platform {

namespace {

const QString classesPath = QStringLiteral("Software\\Classes");

QString systemFile()
{
    return winePrefix() + QStringLiteral("/system.reg");
}

QString userFile()
{
    return winePrefix() + QStringLiteral("/user.reg");
}

bool modifiedTime(const QString& path, timespec* time)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *time = info.st_mtim;
    return true;
}

// The prefix's file, or the copy of the live hive (winhelper.h) while that
// is the newer one: Wine writes its files some time after a change.
QString newerHiveFile(bool machine)
{
    const QString file = machine ? systemFile() : userFile();
    const QString live = liveRegistryCopyPath(machine);
    timespec fileTime{};
    timespec liveTime{};
    // Only a copy of ours in a folder of ours: never what a link there names.
    if (live.isEmpty() || !isOwnFolder(QFileInfo(live).path(), OwnFolderAccess::Private) || !isOwnFile(live)
        || !modifiedTime(live, &liveTime))
        return file;
    if (!modifiedTime(file, &fileTime))
        return live;
    const bool liveNewer = liveTime.tv_sec != fileTime.tv_sec ? liveTime.tv_sec > fileTime.tv_sec
                                                              : liveTime.tv_nsec > fileTime.tv_nsec;
    return liveNewer ? live : file;
}

QString hiveFile(bool machine)
{
    // Inside a read scope the first choice holds, as the files read do.
    struct Choice
    {
        quint64 scope = 0;
        QString path;
    };
    thread_local Choice chosen[2];
    const quint64 scope = registryReadScopeSerial();
    Choice& memo = chosen[machine ? 1 : 0];
    if (scope != 0 && memo.scope == scope)
        return memo.path;
    memo.scope = scope;
    memo.path = newerHiveFile(machine);
    return memo.path;
}

std::shared_ptr<const WineRegistryTree> hiveTree(bool machine, QStringList* problems)
{
    return cachedRegistryFile(hiveFile(machine), problems);
}

bool isWin64(const std::shared_ptr<const WineRegistryTree>& machine)
{
    return machine && machine->arch().compare(QLatin1String("win64"), Qt::CaseInsensitive) == 0;
}

// The path HKLM reads in the 32-bit view (machine is HKLM's tree): "Software\X" becomes
// "Software\Wow6432Node\X" on a win64 prefix; a path that already names
// Wow6432Node stays as it is.
QString viewPath(HKEY hive, const QString& path, bool nativeView, const std::shared_ptr<const WineRegistryTree>& machine)
{
    if (nativeView || hive != HKEY_LOCAL_MACHINE || !isWin64(machine))
        return path;
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.at(0).compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return path;
    if (parts.size() > 1 && parts.at(1).compare(QLatin1String("Wow6432Node"), Qt::CaseInsensitive) == 0)
        return path;
    parts.insert(1, QStringLiteral("Wow6432Node"));
    return parts.join(QLatin1Char('\\'));
}

QString joinPath(const QString& a, const QString& b)
{
    return b.isEmpty() ? a : a + QLatin1Char('\\') + b;
}

// The numbered control set that "SYSTEM\Select" names current
// ("ControlSet001" unless it names another).
QString currentControlSetName(const WineRegistryTree& machine)
{
    bool ok = false;
    const uint number = machine.value(QStringLiteral("System\\Select"), QStringLiteral("Current")).toUInt(&ok);
    return QStringLiteral("ControlSet%1").arg(ok && number >= 1 && number <= 999 ? number : 1u, 3, 10, QLatin1Char('0'));
}

// The HKLM paths that one path names. On Windows "SYSTEM\CurrentControlSet"
// is a link to the current numbered set; Wine keeps CurrentControlSet as a
// key of its own and has no numbered set until a program writes one. So a
// path into either names both, the numbered set's first: its keys and
// values win where both have them.
QStringList machinePaths(const QString& path, const WineRegistryTree& machine)
{
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.at(0).compare(QLatin1String("System"), Qt::CaseInsensitive) != 0)
        return {path};
    const QString numbered = currentControlSetName(machine);
    if (parts.at(1).compare(numbered, Qt::CaseInsensitive) != 0
        && parts.at(1).compare(QLatin1String("CurrentControlSet"), Qt::CaseInsensitive) != 0)
        return {path};
    parts[1] = numbered;
    const QString first = parts.join(QLatin1Char('\\'));
    parts[1] = QStringLiteral("CurrentControlSet");
    return {first, parts.join(QLatin1Char('\\'))};
}

// Subkeys of several keys read as one: each name once (the first key's
// spelling), sorted as Windows enumerates them.
QStringList mergedSubkeys(const WineRegistryTree& tree, const QStringList& paths)
{
    if (paths.size() == 1)
        return tree.subkeys(paths.first());
    QStringList names;
    QSet<QString> folded;
    for (const QString& path : paths) {
        for (const QString& name : tree.subkeys(path)) {
            if (!folded.contains(name.toUpper())) {
                folded.insert(name.toUpper());
                names.append(name);
            }
        }
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    return names;
}

} // namespace

QString winePrefix()
{
    // Asked for at each registry read: the last answer serves while the
    // setting stays the same.
    thread_local QByteArray lastSetting;
    thread_local QString lastPrefix;
    const QByteArray setting = qgetenv("WINEPREFIX");
    if (!lastPrefix.isEmpty() && setting == lastSetting)
        return lastPrefix;
    const QString prefix = QString::fromLocal8Bit(setting);
    lastSetting = setting;
    lastPrefix = prefix.isEmpty() ? QDir::homePath() + QStringLiteral("/.wine") : QDir::cleanPath(prefix);
    return lastPrefix;
}

namespace {

// Names in a folder by their upper-case form, kept while the folder's
// modification time stays the same: looking up many paths in one folder
// lists it once.
struct FolderNames
{
    timespec modified{};
    QHash<QString, QString> names;
    QSet<QString> exact;
};

std::mutex folderMutex;

// The names of a folder (no names when it is no folder).
FolderNames listFolder(const QString& folder)
{
    static QHash<QString, FolderNames> folders;
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return FolderNames();
    std::lock_guard<std::mutex> lock(folderMutex);
    auto found = folders.find(folder);
    if (found == folders.end() || found->modified.tv_sec != info.st_mtim.tv_sec
        || found->modified.tv_nsec != info.st_mtim.tv_nsec) {
        FolderNames listing;
        listing.modified = info.st_mtim;
        for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            listing.names.insert(entry.toUpper(), entry);
            listing.exact.insert(entry);
        }
        if (folders.size() > 256)
            folders.clear();
        found = folders.insert(folder, listing);
    }
    return *found;
}

// A Windows folder that a path in a FolderReadScope reached on disk.
struct MappedFolder
{
    QString windowsKey; // "c:\Part\Part" as spelt; the index's keys point into it
    QString host;
    FolderNames listing; // as at the first look in the scope
    bool listed = false;
};

// What a FolderReadScope keeps on its thread.
struct PinnedFolders
{
    int depth = 0;
    QString prefix;
    QHash<QString, FolderNames> listings; // host folder -> its names
    // Each Windows folder found, by its key as spelt: a folder spelt
    // exactly so wins over others that differ only in case. Only found
    // folders are kept: below a missing part every path keeps its spelling.
    std::vector<MappedFolder> folders;
    std::unordered_map<std::u16string_view, size_t> index;
};
thread_local PinnedFolders pinnedFolders;

std::u16string_view view(const QChar* text, int size)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(size));
}

// The names of folder, as at its first look in the scope when there is one.
FolderNames folderListing(const QString& folder)
{
    if (pinnedFolders.depth == 0)
        return listFolder(folder);
    auto found = pinnedFolders.listings.constFind(folder);
    if (found == pinnedFolders.listings.constEnd())
        found = pinnedFolders.listings.insert(folder, listFolder(folder));
    return *found;
}

// The entry of a listing that name means, compared without regard to case;
// an entry spelt exactly so wins over others that differ only in case.
QString nameIn(const FolderNames& listing, const QString& name)
{
    if (listing.exact.contains(name))
        return name;
    return listing.names.value(name.toUpper());
}

QString nameInFolder(const QString& folder, const QString& name)
{
    return nameIn(folderListing(folder), name);
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// base followed by parts, each part matched without regard to case against
// what is on disk; from the first part not found on, the given spelling.
QString joinWithoutCase(QString base, const QStringList& parts)
{
    for (int i = 0; i < parts.size(); ++i) {
        const QString found = nameInFolder(base, parts.at(i));
        if (found.isEmpty()) {
            for (int j = i; j < parts.size(); ++j)
                base += QLatin1Char('/') + parts.at(j);
            return base;
        }
        base += QLatin1Char('/') + found;
    }
    return base;
}

// A part of a path: where it starts and how long it is.
struct Part
{
    int start;
    int size;
};

// folder followed by path's parts from first on, "/" between them, built
// in one piece.
QString joinParts(const QString& folder, const QString& path, const Part* parts, int first, int count)
{
    int size = folder.size();
    for (int i = first; i < count; ++i)
        size += 1 + parts[i].size;
    QString joined;
    joined.reserve(size);
    joined += folder;
    for (int i = first; i < count; ++i) {
        joined += QLatin1Char('/');
        joined.append(path.constData() + parts[i].start, parts[i].size);
    }
    return joined;
}

} // namespace

FolderReadScope::FolderReadScope()
{
    ++pinnedFolders.depth;
}

FolderReadScope::~FolderReadScope()
{
    if (--pinnedFolders.depth == 0)
        pinnedFolders = PinnedFolders();
}

QString hostPathForWindowsPath(const QString& windowsPath, bool* missing)
{
    if (missing)
        *missing = false;
    // "X:", "X:\..." or "X:/..."; anything else is no drive path.
    const QString path = windowsPath.trimmed();
    if (path.size() < 2 || path.at(1) != QLatin1Char(':') || path.at(0).unicode() > 127 || !path.at(0).isLetter()
        || (path.size() > 2 && !isSeparator(path.at(2))))
        return windowsPath;
    // The parts, "." and ".." resolved (".." stops at the drive).
    QVarLengthArray<Part, 16> parts;
    int start = 2;
    for (int i = 2; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path.at(i)))
            continue;
        const Part part{start, i - start};
        start = i + 1;
        if (part.size == 0 || (part.size == 1 && path.at(part.start) == QLatin1Char('.')))
            continue;
        if (part.size == 2 && path.at(part.start) == QLatin1Char('.') && path.at(part.start + 1) == QLatin1Char('.')) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    const QChar drive[2] = {path.at(0).toLower(), QLatin1Char(':')};
    const bool pinned = pinnedFolders.depth > 0;
    if (!pinned) {
        QString host = winePrefix() + QStringLiteral("/dosdevices/") + QString(drive, 2);
        for (int i = 0; i < parts.size(); ++i) {
            // Windows names match without regard to case; the disk's may differ.
            const QString found = nameInFolder(host, path.mid(parts[i].start, parts[i].size));
            if (found.isEmpty()) {
                if (missing)
                    *missing = true;
                return joinParts(host, path, parts.constData(), i, parts.size());
            }
            host += QLatin1Char('/') + found;
        }
        return host;
    }

    // In a scope each Windows folder is mapped once: the walk starts at the
    // deepest folder of the path already found. The folders' keys: "c:",
    // then "\" and a part for each part, as spelt.
    QVarLengthArray<QChar, 256> key;
    QVarLengthArray<int, 16> ends; // the key's length after each part
    key.append(drive, 2);
    for (const Part& part : parts) {
        key.append(QLatin1Char('\\'));
        key.append(path.constData() + part.start, part.size);
        ends.append(key.size());
    }
    auto keySize = [&](int level) { return level == 0 ? 2 : ends[level - 1]; };
    int level = qMax(parts.size() - 1, 0);
    size_t folder = 0;
    for (; level >= 0; --level) {
        const auto known = pinnedFolders.index.find(view(key.constData(), keySize(level)));
        if (known != pinnedFolders.index.end()) {
            folder = known->second;
            break;
        }
    }
    auto addFolder = [&](int level, const QString& host) {
        MappedFolder mapped;
        mapped.windowsKey = QString(key.constData(), keySize(level));
        mapped.host = host;
        pinnedFolders.folders.push_back(mapped);
        const size_t added = pinnedFolders.folders.size() - 1;
        const QString& stored = pinnedFolders.folders.back().windowsKey;
        pinnedFolders.index.emplace(view(stored.constData(), stored.size()), added);
        return added;
    };
    if (level < 0) {
        if (pinnedFolders.prefix.isEmpty())
            pinnedFolders.prefix = winePrefix();
        level = 0;
        folder = addFolder(0, pinnedFolders.prefix + QStringLiteral("/dosdevices/") + QString(drive, 2));
    }
    for (int i = level; i < parts.size(); ++i) {
        MappedFolder& current = pinnedFolders.folders[folder];
        if (!current.listed) {
            current.listing = folderListing(current.host);
            current.listed = true;
        }
        // Windows names match without regard to case; the disk's may differ.
        const QString found = nameIn(current.listing, path.mid(parts[i].start, parts[i].size));
        if (found.isEmpty()) {
            if (missing)
                *missing = true;
            return joinParts(current.host, path, parts.constData(), i, parts.size());
        }
        QString host;
        host.reserve(current.host.size() + 1 + found.size());
        host += current.host;
        host += QLatin1Char('/');
        host += found;
        if (i == parts.size() - 1)
            return host;
        folder = addFolder(i + 1, host);
    }
    return pinnedFolders.folders[folder].host;
}

QString prefixPathWithoutCase(const QString& path)
{
    const QString prefix = winePrefix();
    const QString inside = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    if (!path.startsWith(inside))
        return path;
    // Parts of the path itself ("." and ".." stay as they are: a caller
    // that builds a path from plain names never has them).
    const QStringList parts = path.mid(inside.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return joinWithoutCase(inside.left(inside.size() - 1), parts);
}

QStringList registrySubkeys(HKEY hive, const QString& path, bool nativeView, QStringList* problems)
{
    if (hive == HKEY_CLASSES_ROOT) {
        QStringList names;
        QStringList folded;
        for (bool machine : {false, true}) {
            const auto tree = hiveTree(machine, problems);
            if (!tree)
                continue;
            for (const QString& name : tree->subkeys(joinPath(classesPath, path))) {
                if (!folded.contains(name.toUpper())) {
                    folded.append(name.toUpper());
                    names.append(name);
                }
            }
        }
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
        return names;
    }
    if (hive != HKEY_LOCAL_MACHINE && hive != HKEY_CURRENT_USER)
        return QStringList();
    const auto tree = hiveTree(hive == HKEY_LOCAL_MACHINE, problems);
    if (!tree)
        return QStringList();
    const QString viewed = viewPath(hive, path, nativeView, tree);
    if (hive != HKEY_LOCAL_MACHINE)
        return tree->subkeys(viewed);
    return mergedSubkeys(*tree, machinePaths(viewed, *tree));
}

QString registryValue(HKEY hive, const QString& path, const QString& valueName, bool nativeView, QStringList* problems)
{
    if (hive == HKEY_CLASSES_ROOT) {
        for (bool machine : {false, true}) {
            const auto tree = hiveTree(machine, problems);
            if (!tree)
                continue;
            const QString value = tree->value(joinPath(classesPath, path), valueName);
            if (!value.isNull())
                return value;
        }
        return QString();
    }
    if (hive != HKEY_LOCAL_MACHINE && hive != HKEY_CURRENT_USER)
        return QString();
    const auto tree = hiveTree(hive == HKEY_LOCAL_MACHINE, problems);
    if (!tree)
        return QString();
    const QString viewed = viewPath(hive, path, nativeView, tree);
    if (hive != HKEY_LOCAL_MACHINE)
        return tree->value(viewed, valueName);
    for (const QString& each : machinePaths(viewed, *tree)) {
        const QString value = tree->value(each, valueName);
        if (!value.isNull())
            return value;
    }
    return QString();
}

QHash<QString, QString> registryValues(HKEY hive, const QString& path, bool nativeView, QStringList* problems)
{
    if (hive == HKEY_CLASSES_ROOT) {
        // The user's values over the machine's, as registryValue reads them.
        QHash<QString, QString> merged;
        for (bool machine : {true, false}) {
            const auto tree = hiveTree(machine, problems);
            if (!tree)
                continue;
            const QHash<QString, QString> values = tree->values(joinPath(classesPath, path));
            if (merged.isEmpty())
                merged = values;
            else
                for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                    merged.insert(it.key(), it.value());
        }
        return merged;
    }
    if (hive != HKEY_LOCAL_MACHINE && hive != HKEY_CURRENT_USER)
        return QHash<QString, QString>();
    const auto tree = hiveTree(hive == HKEY_LOCAL_MACHINE, problems);
    if (!tree)
        return QHash<QString, QString>();
    const QString viewed = viewPath(hive, path, nativeView, tree);
    if (hive != HKEY_LOCAL_MACHINE || !viewed.startsWith(QLatin1String("System"), Qt::CaseInsensitive))
        return tree->values(viewed);
    // As registryValue reads them: the first of the paths that has a value.
    const QStringList paths = machinePaths(viewed, *tree);
    QHash<QString, QString> merged;
    for (int i = paths.size() - 1; i >= 0; --i) {
        const QHash<QString, QString> values = tree->values(paths.at(i));
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            merged.insert(it.key(), it.value());
    }
    return merged;
}

QVector<QPair<QString, QHash<QString, QString>>> registrySubkeyValues(HKEY hive, const QString& path, bool nativeView,
                                                                     QStringList* problems)
{
    if (hive == HKEY_LOCAL_MACHINE || hive == HKEY_CURRENT_USER) {
        const auto tree = hiveTree(hive == HKEY_LOCAL_MACHINE, problems);
        if (!tree)
            return {};
        const QString viewed = viewPath(hive, path, nativeView, tree);
        if (hive != HKEY_LOCAL_MACHINE || !viewed.startsWith(QLatin1String("System"), Qt::CaseInsensitive))
            return tree->subkeyValues(viewed);
    }
    // Keys read as more than one (the classes, the control sets): key by key.
    QVector<QPair<QString, QHash<QString, QString>>> keys;
    for (const QString& name : registrySubkeys(hive, path, nativeView, problems))
        keys.append(qMakePair(name, registryValues(hive, joinPath(path, name), nativeView, problems)));
    return keys;
}

bool registryIsWin64(QStringList* problems)
{
    return isWin64(hiveTree(true, problems));
}

} // namespace Platform
