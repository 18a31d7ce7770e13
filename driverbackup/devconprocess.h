#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One run of devcon, waited for without a time limit. A Windows program
// starts through the Windows-program runner (installer/windowsRunner) with
// the arguments as they are; without a runner it does not start. exitCode follows
// QProcess::execute: -2 when the program could not start, -1 when it
// crashed, otherwise the program's own code.
struct DevconRun
{
    bool started = false;
    bool crashed = false;
    int exitCode = -2;
    QByteArray output;

    bool endedNormally() const { return started && !crashed; }
};

DevconRun runDevcon(const QString& program, const QStringList& arguments);

// The files that "devcon driverfiles" lists: its lines that hold a Windows
// path ("C:\\..." or "C:/..."), trimmed, in order.
QStringList driverFilePaths(const QByteArray& output);
