#pragma once

// Memory figures the kernel keeps for a process, for tests and benchmarks
// that bound what something costs.

#include <QByteArray>
#include <QFile>
#include <QString>

// A "kB" field of /proc/<pid>/status (VmRSS, VmHWM, ...) of pid, or of
// this process when pid is 0; -1 when it cannot be read.
inline qint64 processStatusKb(const QByteArray& field, qint64 pid = 0)
{
    QFile file(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
