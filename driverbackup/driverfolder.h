#pragma once

#include <QString>

class DriverInfo;

// Name of a driver's backup folder under the backup root: its description
// with every "/" removed. A name that would be "", "." or ".." becomes one
// derived from a hash of the description; a record whose name an earlier
// sibling record (same QObject parent, creation order) already has gets a
// hash suffix, so the two backups never share a folder.
QString driverBackupFolderName(const DriverInfo* info);

// root + "/" + driverBackupFolderName(info).
QString driverBackupFolder(const QString& root, const DriverInfo* info);

// True when folder is a folder strictly inside the backup root, both
// resolved to canonical paths; check this before emptying or removing a
// driver's folder.
bool isInsideBackupRoot(const QString& root, const QString& folder);
