#pragma once

#include "platform/processrunner.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

// The exit code a restore reports when devcon did not end within
// DevconProcess::timeLimitMs(). A program's own codes are never negative.
const int devconTimedOutCode = -3;

// One run of devcon. A Windows program starts through the Windows-program
// runner (installer/windowsRunner) with the arguments as they are; without
// a runner it does not start. exitCode follows QProcess::execute: -2 when
// the program could not start, -1 when it crashed, devconTimedOutCode when
// the wait for it ended first, otherwise the program's own code.
struct DevconRun
{
    bool started = false;
    bool crashed = false;
    // Not waited for to the end: past the time limit, or abandoned; or not
    // started while an earlier devcon past its time limit still runs. devcon
    // is never ended by us (a driver install cut off halfway can leave the
    // device without a working driver): it runs on by itself.
    bool timedOut = false;
    int exitCode = -2;
    QByteArray output;

    bool endedNormally() const { return started && !crashed && !timedOut; }
};

// Runs devcon, one run at a time, each waited for at most timeLimitMs().
// A devcon past its time limit runs on; the runs after it start only once
// it has ended, waited for at most one more time limit in all. While it
// still runs after that, they do not start and report the time-out.
class DevconProcess
{
public:
    // How long one devcon run is waited for: 120 s, well above a restore
    // that includes Wine's first start in a new prefix (about 30 s).
    static int timeLimitMs();
    static void setTimeLimitMs(int ms);

    DevconRun run(const QString& program, const QStringList& arguments);

    // Callable from any thread: the run in progress, and every later one,
    // stop waiting at once, leaving devcon to run on.
    void abandon();

private:
    // False when the devcon left running by an earlier run has not ended.
    bool waitForStraggler();

    Platform::ProcessRunner m_runner;
    // The devcon past its time limit, and how long it is still waited for.
    qint64 m_straggler = 0;
    QDeadlineTimer m_stragglerDeadline;
};

// The files that "devcon driverfiles" lists: its lines that hold a Windows
// path ("C:\\..." or "C:/..."), trimmed, in order.
QStringList driverFilePaths(const QByteArray& output);
