#pragma once

// Files and folders the programs write for themselves (caches, lists, logs,
// copies of the registry): whatever else stands under such a name (a
// symbolic link, a FIFO, a second name of another file) is replaced by a
// fresh file or folder of our own, never written through, waited on or
// deleted through. Only that name changes: a link's target, another name's
// file and a user's folder keep what they hold.

#include <QByteArray>
#include <QString>

class QFile;

namespace Platform {

enum class OwnFileKind {
    Data,    // read and written by its owner (and read by others, as the umask says)
    Program, // 0700: run by its owner
};

// Makes path a plain file of ours holding data: written beside it under a
// part name of its own and renamed over the name, so that a reader sees the
// old file or the new one, never a half. A folder, or a plain file that is
// not ours (another user's), under the name stops the write. Part files of
// writers that died are removed. False with *error (when given) saying why.
bool saveOwnFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                 OwnFileKind kind = OwnFileKind::Data);

enum class OwnFileWrite {
    Update, // read and written where the file is, as it is
    Append, // every write goes to its end
};

// Opens the plain file of ours at path for writing into file (which must be
// closed), created empty when missing. A link, FIFO or second name under the
// name is first replaced by an empty file of ours; a folder, or a plain file
// that is not ours, fails. While open, file has no name: give it its name
// again after closing it.
bool openOwnFileForWriting(QFile* file, const QString& path, OwnFileWrite how, QString* error = nullptr);

// Frees the name for a file of ours that another library opens by name (a
// database): a link, FIFO or second name under it goes (only the name). True
// when the name is free or holds a plain file of ours.
bool freeOwnFileName(const QString& path, QString* error = nullptr);

enum class OwnFolderAccess {
    Shared,  // any real folder, made as the umask says
    Private, // 0700, owned by us
};

// Makes path a real folder (its parents made as usual). A link, FIFO or
// socket under the name goes (only the name, never what a link points to).
// With Private, a folder that is not 0700 and ours, or a plain file, under
// the name is moved aside under a free name beside it ("<name>.aside-N")
// and a new folder made; with Shared, a plain file there stops it. False
// with *error (when given) saying why.
bool makeOwnFolder(const QString& path, OwnFolderAccess access, QString* error = nullptr);

// True when path is a real folder (no link), and with Private 0700 and ours.
bool isOwnFolder(const QString& path, OwnFolderAccess access);

// The part files of writers that died, left beside path, are removed.
void removeDeadPartFiles(const QString& path);

} // namespace Platform
