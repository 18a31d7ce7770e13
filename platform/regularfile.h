#pragma once

// Reading files that outside data names (a registry value, an icon text):
// only regular files, opened without blocking, so that a FIFO or a device
// never stalls the reader, and never more than the caller allows.

#include <QByteArray>
#include <QString>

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

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// True for a regular file (after links).
bool isRegularFile(const QString& path);

// The whole of a regular file of at most maxBytes bytes; false for anything
// else, a larger file included.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* data);

} // namespace Platform
