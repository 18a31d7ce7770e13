#pragma once

// Whole-file reads and writes for tests.

#include <QByteArray>
#include <QFile>
#include <QString>

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The headers of a PE file for machine (0x8664: x64, 0x014c: x86), as far
// as the kind of program is read from them.
inline QByteArray peHeaders(quint16 machine)
{
    QByteArray data(0x40, '\0');
    data[0] = 'M';
    data[1] = 'Z';
    data[0x3c] = 0x40;
    data += QByteArray("PE\0\0", 4);
    data += char(machine & 0xff);
    data += char(machine >> 8);
    return data + QByteArray(16, '\0');
}
