/*
 * Runs the client side of a line-based pipe link. connect opens a write connection and then a read
 * connection to one named pipe, and starts a reader thread. write sends one whole line under a
 * deadline and closes the link when it fails. close stops the reader and releases both handles.
 * The reader thread reads up to 1024 bytes at a time and lets IPCMessage::splitLines cut them into
 * lines, with pendingBytes and discardingLine carrying partial state between reads. It queues the
 * lines under queueLock and hands each one to the listener, and lastErrorCode is written from both
 * threads.
 */
#include "plugin/ipc/ipcobject.h"

#include "plugin/ipc/ipclistenerbase.h"
#include "plugin/ipc/ipcmessage.h"
#include "plugin/ipc/textconv.h"

#include <limits>
#include <new>
#include <system_error>
#include <vector>

IPCObject::IPCObject(IPCListenerBase* l, std::chrono::milliseconds timeout)
    : listener(l), writeTimeout(timeout)
{
}

IPCObject::~IPCObject()
{
    // Stops the reader first, unless this runs on the reader thread itself, so nothing adds to the
    // queue while it is cleared.
    close();
    std::lock_guard<std::mutex> lock(queueLock);
    lineQueue.clear();
    pendingBytes.clear();
}

bool IPCObject::connect(const std::string& pipeName)
{
    // A second connect first tears down any earlier link and reaps a reader that ended on its own.
    if (readHandle != Platform::InvalidPipeHandle || writeHandle != Platform::InvalidPipeHandle
        || readerThread.joinable())
        close();

    // Reset before the new reader starts: a stale stopRequested would end it at once, and stale
    // partial bytes would be glued onto the first new line.
    stopRequested = false;
    pendingBytes.clear();
    discardingLine = false;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        lineQueue.clear();
    }

    // The service takes the first connection of a client as its writer.
    writeHandle = Platform::openPipe(toWide(pipeName), Platform::PipeAccess::Write);
    readHandle = Platform::openPipe(toWide(pipeName), Platform::PipeAccess::Read);
    // On failure no thread is started; whichever handle did open stays in its member until close()
    // or the destructor releases it.
    if (writeHandle == Platform::InvalidPipeHandle || readHandle == Platform::InvalidPipeHandle)
        return false;

    try {
        // The thread captures this, so the object must outlive it; the destructor's close() joins
        // it.
        readerThread = std::thread([this]() { readerLoop(); });
    } catch (const std::system_error&) {
        // std::thread throws system_error when no thread can be started.
        return false;
    }
    return true;
}

bool IPCObject::write(const std::string& line)
{
    if (writeHandle == Platform::InvalidPipeHandle)
        return false;
    // The platform call takes a 32-bit count, so a longer line is refused rather than cut short.
    if (line.size() > std::numeric_limits<std::uint32_t>::max())
        return false;
    const auto size = static_cast<std::uint32_t>(line.size());
    // One deadline covers both the write and the flush: with the default 5000 ms, a write that
    // takes 3 s leaves the flush 2 s.
    const Platform::PipeDeadline deadline = std::chrono::steady_clock::now() + writeTimeout;
    std::uint32_t written = 0;
    // A short write also fails, because the service would otherwise see only part of a line.
    if (!Platform::writePipe(writeHandle, line.data(), size, &written, deadline) || written != size) {
        // Saved before close(), whose own pipe calls may change the platform's last error.
        lastErrorCode = Platform::lastError();
        close();
        return false;
    }
    // Only a flush that runs out of time counts: the page must not be held
    // by a service that stopped reading.
    if (!Platform::flushPipe(writeHandle, deadline) && Platform::lastError() == Platform::ErrorSemTimeout) {
        lastErrorCode = Platform::ErrorSemTimeout;
        close();
        return false;
    }
    return true;
}

void IPCObject::close()
{
    // Set before the cancel, so the reader leaves its loop and readOnce does not record the
    // cancelled read as an error.
    stopRequested = true;
    if (readerThread.joinable()) {
        if (readerThread.get_id() == std::this_thread::get_id()) {
            // Only a listener breaking its contract gets here; joining
            // itself would never return.
            readerThread.detach();
        } else {
            // The wake-up stays set, so a reader that has not reached its
            // read yet sees it too.
            Platform::cancelPipeIo(readHandle);
            readerThread.join();
        }
    }
    // Closed only after the reader has been stopped.
    if (writeHandle != Platform::InvalidPipeHandle) {
        Platform::closePipe(writeHandle);
        writeHandle = Platform::InvalidPipeHandle;
    }
    if (readHandle != Platform::InvalidPipeHandle) {
        Platform::closePipe(readHandle);
        readHandle = Platform::InvalidPipeHandle;
    }
}

bool IPCObject::readOnce()
{
    // Longer lines arrive over several reads and are joined through pendingBytes.
    char buffer[1024];
    std::uint32_t got = 0;
    if (!Platform::readPipe(readHandle, buffer, sizeof(buffer), &got)) {
        const std::uint32_t error = Platform::lastError();
        // ErrorMoreData means the pipe message was larger than the buffer; the bytes in got are
        // still used, and the rest comes with the next read.
        if (error != Platform::ErrorMoreData) {
            // A read cancelled by close() is no failure of the pipe.
            if (!stopRequested)
                lastErrorCode = error;
            return false;
        }
    }
    // A successful read of zero bytes is not an end of stream; the loop simply reads again.
    if (got == 0)
        return true;

    // Split outside the lock, so queueLock is held only while the lines are pushed.
    std::vector<std::string> lines;
    IPCMessage::splitLines(pendingBytes, discardingLine, buffer, got, lines);
    if (!lines.empty()) {
        std::lock_guard<std::mutex> lock(queueLock);
        for (std::string& l : lines)
            lineQueue.push_back(std::move(l));
    }
    return true;
}

// Each pass reads once and then delivers every queued line in order; a failed read or
// stopRequested ends the loop and with it the thread.
int IPCObject::readerLoop()
{
    try {
        while (!stopRequested) {
            if (!readOnce())
                break;
            std::lock_guard<std::mutex> lock(queueLock);
            while (!lineQueue.empty()) {
                try {
                    listener->receive(lineQueue.front());
                } catch (...) {
                }
                // Popped only after receive returns or throws, so each line is delivered once and
                // a throwing listener does not stall the queue.
                lineQueue.pop_front();
            }
        }
    } catch (const std::bad_alloc&) {
        // Errors other than a failed read end the thread with a code the script can read through
        // lastError.
        lastErrorCode = Platform::ErrorNotEnoughMemory;
    } catch (...) {
        lastErrorCode = Platform::ErrorGenFailure;
    }
    return 0;
}
