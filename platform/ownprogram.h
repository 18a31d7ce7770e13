#pragma once

// Programs the applications carry and write out to run them (Windows
// helpers for Wine): written only into plain files of their own, so that
// nothing placed under the name (a link to a user's file, a FIFO, a folder)
// is ever written through, waited on or deleted.

#include <QByteArray>
#include <QString>

namespace Platform {

// Makes a plain file of ours at path hold program, executable by its owner,
// and returns where it is: path itself, or, where a folder or another user's
// file sits under that name, the first free name beside it ("name (2).exe",
// "name (3).exe", ...), where a plain file is taken over only when it is a
// program of ours (our own and runnable). A file at the name that already
// holds program is kept as it is. Anything else there (an older program, a
// symbolic link, a file with a second name, a FIFO) is replaced by a fresh
// file written beside it under a part name of its own and renamed over the
// name: only the name changes, never a link's target or another name's
// file. Half-written files that writers which died left beside the name are
// removed. Empty on failure, with *error (when given) saying why.
QString writeOwnProgram(const QString& path, const QByteArray& program, QString* error = nullptr);

} // namespace Platform
