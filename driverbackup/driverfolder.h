#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class DriverInfo;

// A driver's backup is a folder under the backup root that holds its files,
// its INF, its catalogs and a marker file naming the driver and the files
// the backup wrote. The root may be any folder the user picked, with
// folders of the user's own in it: a folder counts as a driver's backup only
// when its marker names that driver, or, for a backup made before markers,
// when it holds the driver's INF and no marker. Nothing else under the root
// is ever written or removed.

// The marker's file name inside a backup folder.
extern const char backupMarkerName[];

// The name a driver's backup folder takes when nothing holds it: the
// description with every "/" removed, made a Windows name (windowsFileName);
// one that would be "", "." or ".." becomes one made from a hash of the
// description. When that name is taken, the backup goes to "<name> (2)",
// "<name> (3)", ... A backup made under a name an earlier version gave is
// still found: the description with only "/" removed, the Windows name of
// the rule before DEL and the C1 controls were replaced, and numbered names
// whose own "%1" took the number.
QString driverBackupFolderName(const DriverInfo* info);

// The name with what a Windows file name cannot hold replaced by "_"
// (ZVCore::windowsNameChars), dots at its end included. devcon, a Windows
// program, could not name the folder otherwise.
QString windowsFileName(QString name);

// True when devcon can name every folder of the (Unix) path through Wine.
bool isWindowsPath(const QString& path);

struct DriverBackup
{
    QString folder;    // its path; empty when the driver has no backup there
    QStringList files; // the files the backup wrote into it (names), not the marker
    bool marked = false;
    // The size of each file as the backup wrote it; empty for a backup
    // whose marker records none (made by an earlier version).
    QHash<QString, qint64> sizes;
};

// True when the backup's files are as it wrote them, so that a restore
// installs nothing else: each file of a marker that records sizes is there,
// a plain file of that size. A backup that records no sizes may hold files
// cut to nothing by an earlier version's copy: none of its files that is
// there may be empty.
bool isBackupWhole(const DriverBackup& backup);

// The driver's backup under root, under whichever of its names holds it.
DriverBackup findDriverBackup(const QString& root, const DriverInfo* info);

// The folder of the driver's backup under root; where it has none, the
// folder of its plain name (which then holds no backup of it).
QString driverBackupFolder(const QString& root, const DriverInfo* info);

// True when the driver's backup under root holds its INF.
bool isDriverBackedUp(const QString& root, const DriverInfo* info);

// Where a new backup of the driver goes: the folder of its backup, else the
// first of its names that nothing under root holds. Empty when none is free.
QString backupTargetFolder(const QString& root, const DriverInfo* info);

// The marker for a backup of the driver that wrote files (UTF-8 JSON),
// with their sizes when given.
QByteArray backupMarker(const DriverInfo* info, const QStringList& files,
                        const QHash<QString, qint64>& sizes = QHash<QString, qint64>());

// Puts a complete backup, files in staging (a folder of its own on the
// root's file system), in place of the driver's earlier backup, as a whole:
// its marker is written into staging, then staging is swapped with the
// earlier backup's folder when that holds nothing else, or becomes a folder
// of its own (backupTargetFolder, else the next free name) after which the
// earlier backup goes. Until then the earlier backup stays whole, whatever
// fails or however the program ends. True when the INF stands in the
// driver's folder afterwards.
bool storeBackup(const QString& root, const DriverInfo* info, const QString& staging, const QStringList& files);

// The first of the driver's names that nothing under root holds; empty
// when none is free.
QString freeBackupFolder(const QString& root, const DriverInfo* info);

// For tests: storeBackup calls the hook at each of these steps and fails
// where it returns false, as a failed write would.
enum class StoreStep {
    WriteMarker, // the marker is about to be written into staging
    PutInPlace,  // the complete new backup is about to take its folder
    InPlace,     // it has; the earlier one is about to go
};
using StoreBackupHook = std::function<bool(StoreStep)>;
void setStoreBackupHookForTest(StoreBackupHook hook);

// The folder to restore the driver from: that of its backup, moved first
// to a name devcon can reach when it has none.
QString restorableBackupFolder(const QString& root, const DriverInfo* info);

// Removes what the driver's backup under root wrote: its files and its
// marker, then its folder when that leaves it empty. Files of others in
// the folder stay, and so does the folder with them. True when the driver
// has no backup under root afterwards.
bool removeDriverBackup(const QString& root, const DriverInfo* info);
void removeBackupFiles(const QString& root, const DriverBackup& backup);

// True when folder is a folder strictly inside the backup root, both
// resolved to canonical paths.
bool isInsideBackupRoot(const QString& root, const QString& folder);

// A name that stays inside the folder it is joined to.
bool isPlainFileName(const QString& name);
