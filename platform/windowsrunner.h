#pragma once

// What the Windows-program runner can run on this machine.

#include <QString>

namespace Platform {

// Whether this kernel starts 32-bit x86 Linux programs: a minimal one is
// written to a private temporary folder and started, once per process.
// True when that cannot be found out (it is never refused on a guess).
bool kernelRuns32BitPrograms();

// For tests: 0 or 1 stands in for the probe's answer; -1 puts the probe back.
void setKernelRuns32BitProgramsAnswer(int answer);

// Whether windowsRunner can run 32-bit x86 Windows programs here. Wine
// starts them with a 32-bit Linux program of its own, which a kernel
// without 32-bit support cannot start: for a runner named wine* this is
// kernelRuns32BitPrograms(). Any other runner is taken to run them.
bool windowsRunnerRuns32Bit(const QString& windowsRunner);

// False when program is a 32-bit x86 Windows program and windowsRunner
// cannot run those here; true for anything else.
bool windowsRunnerCanRun(const QString& program, const QString& windowsRunner);

} // namespace Platform
