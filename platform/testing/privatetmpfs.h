#pragma once

#include <QString>

namespace Platform {

// For tests only: puts this process into a mount namespace of its own (as
// root directly, else inside a user namespace where this user is root),
// makes every mount in it private, and mounts a tmpfs with the given
// options ("size=65536", "nr_inodes=2") on folder, which must exist. The
// machine's own namespace never sees the mount. Call before any thread
// starts: a process with threads cannot enter a user namespace. False with
// the reason when no such namespace or mount can be had here.
bool mountPrivateTmpfs(const QString& folder, const QString& options, QString* why);

// For tests only: as mountPrivateTmpfs, but makes folder read-only in this
// process's own mount namespace (a read-only bind of itself): writes into
// it fail with EROFS, for root too.
bool mountPrivateReadOnly(const QString& folder, QString* why);

// For tests only: gives a tmpfs that mountPrivateTmpfs mounted new options
// ("size=1048576,nr_inodes=64"), as a disk that has room again.
bool remountPrivateTmpfs(const QString& folder, const QString& options, QString* why);

// For tests only: takes away what this process mounted on folder.
bool unmountPrivate(const QString& folder);

// Waits until standard input ends (the parent closed it).
void waitForStandardInputEnd();

} // namespace Platform
