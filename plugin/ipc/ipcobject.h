#pragma once

#include "platform/namedpipe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class IPCListenerBase;

// Client of the local service's pipe: two connections (the writer opened
// first, then the reader), one line per message, and a reader thread that
// hands every decoded line to the listener.
//
// connect, write and close are for one thread (the browser's main thread);
// the reader thread only reads and delivers.
class IPCObject
{
public:
    // How long one write (with its flush) may hold the caller.
    static constexpr std::chrono::milliseconds DefaultWriteTimeout { 5000 };

    explicit IPCObject(IPCListenerBase* listener,
                       std::chrono::milliseconds writeTimeout = DefaultWriteTimeout);
    virtual ~IPCObject();

    IPCObject(const IPCObject&) = delete;
    IPCObject& operator=(const IPCObject&) = delete;

    bool connect(const std::string& pipeName);
    // Writes one framed line and waits until the service has read it.
    bool write(const std::string& line);
    void close();

    // Windows error code of the last failed read or write; never reset.
    std::uint32_t lastError() const { return lastErrorCode.load(); }

private:
    bool readOnce();
    int readerLoop();

    Platform::PipeHandle readHandle = Platform::InvalidPipeHandle;
    Platform::PipeHandle writeHandle = Platform::InvalidPipeHandle;
    std::thread readerThread;
    std::atomic<std::uint32_t> lastErrorCode { 0 };
    IPCListenerBase* listener;
    std::list<std::string> lineQueue;
    std::mutex queueLock;
    std::atomic<bool> stopRequested { false };
    // Reader thread only while it runs.
    std::string pendingBytes;
    bool discardingLine = false;
    const std::chrono::milliseconds writeTimeout;
};
