#include "platform/registry.h"

#include "platform/winereg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <mutex>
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

std::shared_ptr<const WineRegistryTree> hiveTree(bool machine, QStringList* problems)
{
    return cachedRegistryFile(machine ? systemFile() : userFile(), problems);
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
    const QString prefix = QString::fromLocal8Bit(qgetenv("WINEPREFIX"));
    if (!prefix.isEmpty())
        return QDir::cleanPath(prefix);
    return QDir::homePath() + QStringLiteral("/.wine");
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

// The entry of folder that name means, compared without regard to case; an
// entry spelt exactly so wins over others that differ only in case.
QString nameInFolder(const QString& folder, const QString& name)
{
    static QHash<QString, FolderNames> folders;
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QString();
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
    if (found->exact.contains(name))
        return name;
    return found->names.value(name.toUpper());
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

} // namespace

QString hostPathForWindowsPath(const QString& windowsPath)
{
    static const QRegularExpression drivePath(QStringLiteral("^([A-Za-z]):([\\\\/].*)?$"));
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QRegularExpressionMatch match = drivePath.match(windowsPath.trimmed());
    if (!match.hasMatch())
        return windowsPath;
    QStringList parts;
    for (const QString& part : match.captured(2).split(separators, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // Windows names match without regard to case; the disk's may differ.
    return joinWithoutCase(winePrefix() + QStringLiteral("/dosdevices/") + match.captured(1).toLower() + QLatin1Char(':'),
                           parts);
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

bool registryIsWin64(QStringList* problems)
{
    return isWin64(hiveTree(true, problems));
}

} // namespace Platform
