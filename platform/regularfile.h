#pragma once

// Reading files that outside data names (a registry value, an icon text):
// only regular files, opened without blocking, so that a FIFO or a device
// never stalls the reader, and never more than the caller allows.

#include <QByteArray>
#include <QString>

class QFile;

namespace Platform {

// A regular file opened for reading without blocking, closed with the
// object. Invalid for a missing file, a FIFO, a device or a folder.
class RegularFile
{
public:
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isValid() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }
    // The file's descriptor, -1 when invalid; still owned by this object.
    int handle() const { return m_fd; }
    // False once the file has been written or changed since it was opened
    // (its size, or the times of its last change, differ), or when that
    // cannot be told: reads made in several passes then may not belong
    // together.
    bool unchangedSinceOpened() const;

private:
    // What tells one state of the file from another.
    struct Stamp
    {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = -1;
        qint64 modified[2] = {0, 0}; // seconds, nanoseconds
        qint64 changed[2] = {0, 0};
        bool operator==(const Stamp& other) const;
    };
    static bool stampOf(int fd, Stamp* stamp);

    int m_fd = -1;
    qint64 m_size = 0;
    Stamp m_opened;
};

// True for a regular file (after links).
bool isRegularFile(const QString& path);

// The whole of a regular file of at most maxBytes bytes; false for anything
// else, a larger file included.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data);

// Files the program keeps beside its own data (a download's parts and
// records): they count as its own only when they are regular files that are
// no symbolic link and have no other name, so that nothing it writes or
// deletes there reaches another file. Opened without blocking and without
// following a link.

// True for such a file.
bool isOwnFile(const QString& path);

enum class OwnFileAccess {
    ReadWrite,   // an existing file
    CreateEmpty, // created when missing, emptied when there
};

// Opens such a file at path for reading and writing into file, which must
// be closed; false otherwise, with *error (when given) saying why. While
// open, file has no name: give it its name again after closing it.
bool openOwnFile(QFile* file, const QString& path, OwnFileAccess access, QString* error);

// The whole of such a file of at most maxBytes bytes; false for anything
// else, a larger file included.
bool readOwnFile(const QString& path, qint64 maxBytes, QByteArray* data);

// Makes the file at path (created, or such a file emptied) hold data.
bool writeOwnFile(const QString& path, const QByteArray& data, QString* error);

// Writes all of data to the open descriptor fd; false with errno set
// (ENOSPC where no more would go).
bool writeDescriptor(int fd, const QByteArray& data);

// Deletes the file at path when it is such a file; true when it is gone.
bool removeOwnFile(const QString& path);

} // namespace Platform
