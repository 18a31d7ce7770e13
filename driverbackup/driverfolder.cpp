#include "driverfolder.h"

#include "driverinfo.h"
#include "infreader.h"
#include "platform/exchangepaths.h"
#include "platform/ownfile.h"
#include "zvcore/core/windowsname.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

const char backupMarkerName[] = ".zvdriverbackup";

namespace {

const int markerFormat = 1;
// A marker lists a few dozen names; anything far larger is not one of ours.
const qint64 markerSizeLimit = 1 << 20;
const qint64 infSizeLimit = 16 << 20;
const int lastSuffix = 999;

QString descriptionHash(const QString& description)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

// Text as the marker holds it after a round trip through UTF-8, so that a
// description UTF-8 cannot carry whole (a lone surrogate) still compares.
QString asStored(const QString& text)
{
    return QString::fromUtf8(text.toUtf8());
}

// The class key's GUID: driverGuid without its "\NNNN".
QString classGuid(const DriverInfo* info)
{
    const QString guid = info->driverGuid();
    const int slash = guid.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? guid : guid.left(slash);
}

struct Marker
{
    bool present = false;  // something stands under the marker's name
    bool readable = false; // and it is a marker of ours
    QString description;
    QString classGuid;
    QStringList files;
    QHash<QString, qint64> sizes;
};

Marker readMarker(const QString& folder)
{
    Marker marker;
    const QFileInfo info(folder + QLatin1Char('/') + QLatin1String(backupMarkerName));
    if (!info.exists() && !info.isSymLink())
        return marker;
    marker.present = true;
    if (info.isSymLink() || !info.isFile() || info.size() > markerSizeLimit)
        return marker;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return marker;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(markerSizeLimit));
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("zvdriverbackup")).toInt() != markerFormat
        || !object.value(QStringLiteral("driverDesc")).isString()
        || !object.value(QStringLiteral("classGuid")).isString())
        return marker;
    marker.readable = true;
    marker.description = object.value(QStringLiteral("driverDesc")).toString();
    marker.classGuid = object.value(QStringLiteral("classGuid")).toString();
    for (const QJsonValue& value : object.value(QStringLiteral("files")).toArray()) {
        const QString name = value.toString();
        if (isPlainFileName(name) && name != QLatin1String(backupMarkerName) && !marker.files.contains(name))
            marker.files.append(name);
    }
    const QJsonObject sizes = object.value(QStringLiteral("sizes")).toObject();
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        // A size is a whole number of bytes; anything else is no record of one.
        const double size = it.value().toDouble(-1);
        if (marker.files.contains(it.key()) && size >= 0 && size <= 9007199254740992.0
            && size == static_cast<double>(static_cast<qint64>(size)))
            marker.sizes.insert(it.key(), static_cast<qint64>(size));
    }
    return marker;
}

bool namesDriver(const Marker& marker, const DriverInfo* info)
{
    return marker.readable && marker.description == asStored(info->driverDesc())
        && marker.classGuid.compare(asStored(classGuid(info)), Qt::CaseInsensitive) == 0;
}

// A real folder (no link) inside the root: the only kind a backup uses.
bool isFolderInRoot(const QString& root, const QString& folder)
{
    const QFileInfo info(folder);
    return !info.isSymLink() && info.isDir() && isInsideBackupRoot(root, folder);
}

// The description with every "/" removed: the folder name before names
// were made Windows names. Backups under it are still found.
QString slashFreeName(const QString& description)
{
    QString name = description;
    name.remove(QLatin1Char('/'));
    return name;
}

bool isDotName(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

// Dots at a name's end made "_", as Windows would drop them.
QString withoutTrailingDots(QString name)
{
    for (int i = name.size() - 1; i >= 0 && name.at(i) == QLatin1Char('.'); --i)
        name[i] = QLatin1Char('_');
    return name;
}

// The Windows name as versions before DEL and the C1 controls were replaced
// made it: only C0 controls and \ : * ? " < > | became "_".
QString earlierWindowsName(QString name)
{
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\"*?<>|:\\").contains(c))
            c = QLatin1Char('_');
    }
    return withoutTrailingDots(name);
}

// The folder names the driver's backup may have: its name, then those
// earlier versions gave it, where they differ: the Windows name of the
// earlier rule, and the description with only "/" removed.
QStringList plainNames(const DriverInfo* info)
{
    QStringList names{driverBackupFolderName(info)};
    const QString slashFree = slashFreeName(info->driverDesc());
    if (isDotName(slashFree))
        return names;
    for (const QString& earlier : {earlierWindowsName(slashFree), slashFree}) {
        if (!names.contains(earlier))
            names.append(earlier);
    }
    return names;
}

QString numberedName(const QString& plain, int number)
{
    return number < 2 ? plain : QStringLiteral("%1 (%2)").arg(plain, QString::number(number));
}

// The numbered name as versions that filled it in two steps made it: a
// "%1" in the name itself took the number.
QString earlierNumberedName(const QString& plain, int number)
{
    return QStringLiteral("%1 (%2)").arg(plain).arg(number);
}

// The names under root that can hold the driver's backup: for each plain
// name, that name, then the numbered ones that exist, by number.
QStringList candidateNames(const QString& root, const DriverInfo* info)
{
    const QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList names;
    for (const QString& name : plainNames(info)) {
        // Compared as the file system gives names back (text it cannot hold,
        // such as a lone surrogate, comes back changed).
        const QString plain = QFile::decodeName(QFile::encodeName(name));
        const QRegularExpression numbered(QStringLiteral("^%1 \\((\\d{1,3})\\)$").arg(QRegularExpression::escape(plain)));
        QMap<int, QString> found;
        for (const QString& entry : entries) {
            const QRegularExpressionMatch match = numbered.match(entry);
            if (!match.hasMatch())
                continue;
            const int number = match.captured(1).toInt();
            if (number >= 2 && number <= lastSuffix && entry == numberedName(plain, number))
                found.insert(number, entry);
        }
        // Only a name holding "%" was numbered otherwise.
        if (plain.contains(QLatin1Char('%'))) {
            const QSet<QString> present(entries.begin(), entries.end());
            for (int number = 2; number <= lastSuffix; ++number) {
                const QString earlier = earlierNumberedName(plain, number);
                if (!found.contains(number) && present.contains(earlier))
                    found.insert(number, earlier);
            }
        }
        names += QStringList{name} + found.values();
    }
    return names;
}

// What a backup from before markers wrote, as far as its INF tells: the
// INF, the catalogs and the files of the driver package.
QStringList filesBeforeMarkers(const QString& folder, const DriverInfo* info)
{
    const QString inf = info->infPath();
    QStringList files{inf, QFileInfo(inf).completeBaseName() + QStringLiteral(".cat")};
    QFile file(folder + QLatin1Char('/') + inf);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.read(infSizeLimit);
        files.append(infValue(content, QStringLiteral("Version/CatalogFile")));
        files.append(infSectionEntries(content, QStringLiteral("SourceDisksFiles")));
    }
    QStringList plain;
    for (const QString& name : files) {
        if (isPlainFileName(name) && name != QLatin1String(backupMarkerName) && !plain.contains(name))
            plain.append(name);
    }
    return plain;
}

} // namespace

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1Char(':')) && !name.contains(QChar(0));
}

QString driverBackupFolderName(const DriverInfo* info)
{
    const QString description = info->driverDesc();
    const QString name = slashFreeName(description);
    // These would name the root itself or its parent.
    if (isDotName(name))
        return QStringLiteral("driver-") + descriptionHash(description);
    return windowsFileName(name);
}

QString windowsFileName(QString name)
{
    // Windows drops the dots at a name's end: the folder would not be found
    // under the name it was made with.
    return withoutTrailingDots(ZVCore::windowsNameChars(name));
}

bool isWindowsPath(const QString& path)
{
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        // Wine names a Unix folder with ":" in it; the others it cannot.
        for (const QChar c : part) {
            if (c != QLatin1Char(':') && !ZVCore::isWindowsNameChar(c))
                return false;
        }
        if (part.endsWith(QLatin1Char('.')))
            return false;
    }
    return true;
}

DriverBackup findDriverBackup(const QString& root, const DriverInfo* info)
{
    if (root.isEmpty())
        return DriverBackup();
    for (const QString& name : candidateNames(root, info)) {
        const QString folder = root + QLatin1Char('/') + name;
        if (!isFolderInRoot(root, folder))
            continue;
        const Marker marker = readMarker(folder);
        if (namesDriver(marker, info))
            return DriverBackup{folder, marker.files, true, marker.sizes};
    }
    // From before markers: the plain name, or the hashed one an earlier
    // version gave the later of two clashing descriptions.
    const QString inf = info->infPath();
    if (!isPlainFileName(inf))
        return DriverBackup();
    for (const QString& plain : plainNames(info)) {
        for (const QString& name : {plain, plain + QLatin1Char('-') + descriptionHash(info->driverDesc())}) {
            const QString folder = root + QLatin1Char('/') + name;
            if (!isFolderInRoot(root, folder) || readMarker(folder).present)
                continue;
            if (QFileInfo::exists(folder + QLatin1Char('/') + inf))
                return DriverBackup{folder, filesBeforeMarkers(folder, info), false, {}};
        }
    }
    return DriverBackup();
}

QString driverBackupFolder(const QString& root, const DriverInfo* info)
{
    const DriverBackup backup = findDriverBackup(root, info);
    return backup.folder.isEmpty() ? root + QLatin1Char('/') + driverBackupFolderName(info) : backup.folder;
}

bool isDriverBackedUp(const QString& root, const DriverInfo* info)
{
    const DriverBackup backup = findDriverBackup(root, info);
    return !backup.folder.isEmpty() && isPlainFileName(info->infPath())
        && QFileInfo::exists(backup.folder + QLatin1Char('/') + info->infPath());
}

QString backupTargetFolder(const QString& root, const DriverInfo* info)
{
    const DriverBackup backup = findDriverBackup(root, info);
    // One under a name devcon cannot reach is left for a new one.
    if (!backup.folder.isEmpty() && isWindowsPath(QFileInfo(backup.folder).fileName()))
        return backup.folder;
    return freeBackupFolder(root, info);
}

QString freeBackupFolder(const QString& root, const DriverInfo* info)
{
    const QString plain = driverBackupFolderName(info);
    for (int number = 1; number <= lastSuffix; ++number) {
        const QString folder = root + QLatin1Char('/') + numberedName(plain, number);
        const QFileInfo there(folder);
        if (!there.exists() && !there.isSymLink())
            return folder;
    }
    return QString();
}

QByteArray backupMarker(const DriverInfo* info, const QStringList& files, const QHash<QString, qint64>& sizes)
{
    QJsonObject object;
    object.insert(QStringLiteral("zvdriverbackup"), markerFormat);
    object.insert(QStringLiteral("driverDesc"), asStored(info->driverDesc()));
    object.insert(QStringLiteral("classGuid"), asStored(classGuid(info)));
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    // Beside the names, so that earlier versions still read the marker.
    if (!sizes.isEmpty()) {
        QJsonObject sizeObject;
        for (auto it = sizes.begin(); it != sizes.end(); ++it)
            sizeObject.insert(it.key(), static_cast<double>(it.value()));
        object.insert(QStringLiteral("sizes"), sizeObject);
    }
    return QJsonDocument(object).toJson();
}

bool isBackupWhole(const DriverBackup& backup)
{
    const QDir folder(backup.folder);
    for (const QString& name : backup.files) {
        const QFileInfo file(folder.filePath(name));
        if (backup.sizes.contains(name)) {
            if (file.isSymLink() || !file.isFile() || file.size() != backup.sizes.value(name))
                return false;
        } else if (file.exists() && file.size() == 0) {
            return false;
        }
    }
    return true;
}

namespace {

StoreBackupHook storeHook;

bool stepGoesOn(StoreStep step)
{
    return !storeHook || storeHook(step);
}

// True when the folder holds nothing but what the backup wrote: it can be
// swapped out whole without taking anything of the user's along.
bool holdsOnlyBackup(const DriverBackup& backup)
{
    const QDir folder(backup.folder);
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const bool ours = backup.files.contains(entry.fileName())
            || (backup.marked && entry.fileName() == QLatin1String(backupMarkerName));
        if (!ours || (!entry.isSymLink() && !entry.isFile()))
            return false;
    }
    return true;
}

// Takes away a backup a new one has replaced. The marker goes first: a kill
// midway then leaves files no backup lists, never a backup found whole
// before the new one that lacks some of them.
void retireBackup(const QString& root, const DriverBackup& backup)
{
    QDir folder(backup.folder);
    if (backup.marked && !folder.remove(QLatin1String(backupMarkerName)))
        return;
    for (const QString& name : backup.files) {
        const QFileInfo file(folder.filePath(name));
        if (file.isSymLink() || file.isFile())
            folder.remove(name);
    }
    QDir(root).rmdir(QFileInfo(backup.folder).fileName());
}

// Puts the staged folder under the name of an empty folder just made, so
// that the backup's folder gets the permissions any new folder gets.
bool moveIntoNewFolder(const QString& root, const QString& staging, const QString& folder)
{
    QDir top(root);
    const QString name = QFileInfo(folder).fileName();
    if (!top.mkdir(name) || !isFolderInRoot(root, folder))
        return false;
    QFile::setPermissions(staging, QFileInfo(folder).permissions());
    if (Platform::exchangePaths(staging, folder))
        return QDir(staging).removeRecursively();
    // A file system that cannot swap: the empty folder makes way.
    return top.rmdir(name) && top.rename(QFileInfo(staging).fileName(), name);
}

// After a swap the earlier backup sits in the staging folder: its files go;
// anything else (put into the folder in the meantime) goes back.
void clearSwappedOut(const QString& staging, const QString& folder, const DriverBackup& earlier)
{
    QDir old(staging);
    for (const QFileInfo& entry : old.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if ((earlier.files.contains(name) || name == QLatin1String(backupMarkerName)) && (entry.isSymLink() || entry.isFile()))
            old.remove(name);
        else
            QFile::rename(entry.filePath(), folder + QLatin1Char('/') + name);
    }
}

} // namespace

void setStoreBackupHookForTest(StoreBackupHook hook)
{
    storeHook = std::move(hook);
}

bool storeBackup(const QString& root, const DriverInfo* info, const QString& staging, const QStringList& files)
{
    const QString target = backupTargetFolder(root, info);
    if (target.isEmpty())
        return false;
    const DriverBackup earlier = findDriverBackup(root, info);

    // The staging folder becomes the backup's folder whole, marker and all:
    // until it is in place the earlier backup stays as it was.
    const QDir stage(staging);
    QHash<QString, qint64> sizes;
    for (const QString& name : files)
        sizes.insert(name, QFileInfo(stage.filePath(name)).size());
    if (!stepGoesOn(StoreStep::WriteMarker)
        || !Platform::saveOwnFile(stage.filePath(QLatin1String(backupMarkerName)), backupMarker(info, files, sizes)))
        return false;
    if (!QFileInfo::exists(stage.filePath(info->infPath())))
        return false;

    if (earlier.folder == target && isFolderInRoot(root, target) && holdsOnlyBackup(earlier)) {
        QFile::setPermissions(staging, QFileInfo(target).permissions());
        if (!stepGoesOn(StoreStep::PutInPlace))
            return false;
        if (Platform::exchangePaths(staging, target)) {
            stepGoesOn(StoreStep::InPlace);
            clearSwappedOut(staging, target, earlier);
            return true;
        }
    }
    // A folder of its own: none was there, the earlier one holds things of
    // the user's (or sits under a name devcon cannot reach), or the file
    // system cannot swap folders. The earlier backup goes once it is there.
    const QString folder = earlier.folder == target ? freeBackupFolder(root, info) : target;
    if (folder.isEmpty() || !stepGoesOn(StoreStep::PutInPlace) || !moveIntoNewFolder(root, staging, folder))
        return false;
    stepGoesOn(StoreStep::InPlace);
    if (!earlier.folder.isEmpty())
        retireBackup(root, earlier);
    // And any a run that ended at this point left behind.
    for (const QString& name : candidateNames(root, info)) {
        const QString other = root + QLatin1Char('/') + name;
        if (other == folder || !isFolderInRoot(root, other))
            continue;
        const Marker marker = readMarker(other);
        if (namesDriver(marker, info))
            retireBackup(root, DriverBackup{other, marker.files, true, marker.sizes});
    }
    return QFileInfo::exists(folder + QLatin1Char('/') + info->infPath());
}

QString restorableBackupFolder(const QString& root, const DriverInfo* info)
{
    const DriverBackup backup = findDriverBackup(root, info);
    if (backup.folder.isEmpty() || isWindowsPath(QFileInfo(backup.folder).fileName()))
        return driverBackupFolder(root, info);
    const QString target = backupTargetFolder(root, info);
    // Without a marker, a backup is found under its plain name only.
    if (target.isEmpty() || (!backup.marked && QFileInfo(target).fileName() != driverBackupFolderName(info)))
        return backup.folder;
    QDir folder(root);
    return folder.rename(QFileInfo(backup.folder).fileName(), QFileInfo(target).fileName()) ? target : backup.folder;
}

bool removeDriverBackup(const QString& root, const DriverInfo* info)
{
    const DriverBackup backup = findDriverBackup(root, info);
    if (backup.folder.isEmpty())
        return true;
    removeBackupFiles(root, backup);
    return !isDriverBackedUp(root, info);
}

void removeBackupFiles(const QString& root, const DriverBackup& backup)
{
    QDir folder(backup.folder);
    bool allGone = true;
    for (const QString& name : backup.files) {
        const QFileInfo file(folder.filePath(name));
        if (file.isSymLink() || file.isFile())
            folder.remove(name);
        if (QFileInfo::exists(file.filePath()) || QFileInfo(file.filePath()).isSymLink())
            allGone = false;
    }
    // The marker goes last, and only with everything it lists: what could
    // not be removed is still found as this driver's.
    if (backup.marked && allGone)
        folder.remove(QLatin1String(backupMarkerName));
    // Removes the folder only when nothing else is in it.
    QDir(root).rmdir(QFileInfo(backup.folder).fileName());
}

bool isInsideBackupRoot(const QString& root, const QString& folder)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo target(folder);
    if (canonicalRoot.isEmpty() || !target.isDir())
        return false;
    const QString canonicalFolder = target.canonicalFilePath();
    const QString prefix = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    return canonicalFolder.startsWith(prefix) && canonicalFolder.size() > prefix.size();
}
