#pragma once

// A FIFO on disk, for tests of code that must never open one and wait for
// a writer. Made with mkfifo(1); released by opening it for reading and
// writing, which never blocks and gives a reader stuck in open() its writer.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline bool makeFifo(const QString& path)
{
    return QProcess::execute(QStringLiteral("mkfifo"), QStringList{path}) == 0;
}

inline void releaseFifo(const QString& path)
{
    QFile fifo(path);
    if (fifo.open(QIODevice::ReadWrite))
        fifo.close();
}
