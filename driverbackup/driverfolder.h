#pragma once

#include <QList>
#include <QString>

class DriverInfo;

// Gives every record the name of its backup folder under the backup root:
// its description with every "/" removed. A name that would be "", "." or
// ".." becomes one derived from a hash of the description; a record whose
// name an earlier record of the list already has gets a hash suffix, so
// two drivers never share a folder. The enumeration calls this once, before
// any other thread sees the records.
void assignBackupFolderNames(const QList<DriverInfo*>& drivers);

// The name assigned above; for a record that was not in such a list, its
// own name by the same rules without the comparison with others.
QString driverBackupFolderName(const DriverInfo* info);

// root + "/" + driverBackupFolderName(info).
QString driverBackupFolder(const QString& root, const DriverInfo* info);

// True when folder is a folder strictly inside the backup root, both
// resolved to canonical paths; check this before emptying or removing a
// driver's folder.
bool isInsideBackupRoot(const QString& root, const QString& folder);
