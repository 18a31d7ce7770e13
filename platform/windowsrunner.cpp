/*
 * Decides whether a Windows-program runner can start 32-bit x86 programs on this machine.
 * kernelRuns32BitPrograms writes a tiny 32-bit Linux program into a temporary folder and spawns
 * it, keeping the answer for the process under probeMutex. Tests can force an answer that takes
 * precedence over it. windowsRunnerRuns32Bit consults the probe only for Wine runners, and
 * windowsRunnerCanRun does so only for programs that peMachine reports as X86.
 */
#include "platform/windowsrunner.h"

#include "platform/peresources.h"
#include "platform/processrunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <mutex>

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

std::mutex probeMutex;
// -1 means not probed yet; 1 or 0 is the kept probe result.
int probedAnswer = -1; // guarded by probeMutex
// -1 means no forced answer; while it is 0 or 1 it overrides the probe.
int givenAnswer = -1;  // guarded by probeMutex

// A static 32-bit x86 Linux program of one segment that exits with 0:
// ELF header, program header, then "xor ebx,ebx; mov eax,1; int 0x80".
const unsigned char program32[] = {
    0x7f, 0x45, 0x4c, 0x46, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x54, 0x80, 0x04, 0x08, 0x34, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x04, 0x08,
    0x00, 0x80, 0x04, 0x08, 0x5d, 0x00, 0x00, 0x00, 0x5d, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x00, 0x10, 0x00, 0x00, 0x31, 0xdb, 0xb8, 0x01, 0x00, 0x00, 0x00, 0xcd, 0x80};

// Failures that say nothing about the kernel (no temporary folder, a failed write or chmod, other
// spawn errors) give true. Only ENOEXEC gives false.
bool probeKernel()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return true;
    const QString path = folder.filePath(QStringLiteral("probe32"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || file.write(reinterpret_cast<const char*>(program32), sizeof program32) != qint64(sizeof program32))
            return true;
        file.close();
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            return true;
    }
    QByteArray encoded = QFile::encodeName(path);
    char* argv[] = {encoded.data(), nullptr};
    // ETXTBSY is retried up to ten times, 10 ms apart, so about 100 ms at most; a file still busy
    // after that counts as true.
    for (int attempt = 0; attempt < 10; ++attempt) {
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, encoded.constData(), nullptr, nullptr, argv, environ);
        if (error == 0) {
            int status = 0;
            // The child is reaped, retrying on EINTR. Its exit status is not read, because
            // starting at all answers the question.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return true;
        }
        // ENOEXEC is the kernel refusing the program's format, the one case read as no 32-bit
        // support.
        if (error == ENOEXEC)
            return false;
        // Another thread's fork may hold the file open for writing a moment.
        if (error != ETXTBSY)
            return true;
        ::usleep(10000);
    }
    return true;
}

} // namespace

bool kernelRuns32BitPrograms()
{
    std::lock_guard<std::mutex> lock(probeMutex);
    // A forced answer wins and leaves the kept probe result untouched, so setting -1 brings the
    // earlier probe back.
    if (givenAnswer >= 0)
        return givenAnswer == 1;
    if (probedAnswer < 0)
        probedAnswer = probeKernel() ? 1 : 0;
    return probedAnswer == 1;
}

void setKernelRuns32BitProgramsAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(probeMutex);
    givenAnswer = answer;
}

bool windowsRunnerRuns32Bit(const QString& windowsRunner)
{
    if (!isWineRunner(windowsRunner))
        return true;
    return kernelRuns32BitPrograms();
}

bool windowsRunnerCanRun(const QString& program, const QString& windowsRunner)
{
    return peMachine(program) != PeMachine::X86 || windowsRunnerRuns32Bit(windowsRunner);
}

} // namespace Platform
