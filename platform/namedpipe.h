#pragma once

#include "platform/winerror.h"

#include <chrono>
#include <cstdint>
#include <string>

// Client end of a local named pipe, in the shape of the Win32 calls the
// plug-in was written against (CreateFileW, ReadFile, WriteFile,
// FlushFileBuffers, CancelSynchronousIo, CloseHandle, GetLastError).
//
// A pipe "\\.\pipe\<leaf>" is a Unix domain stream socket named <leaf> in the
// user's private runtime folder. Each open handle is one connection. Failures
// return false (or an invalid handle) and leave a Windows error code in
// lastError() of the calling thread; the codes are listed in winerror.h.
namespace Platform {

struct PipeEnd;
using PipeHandle = PipeEnd*;
constexpr PipeHandle InvalidPipeHandle = nullptr;

enum class PipeAccess { Read, Write };

using PipeDeadline = std::chrono::steady_clock::time_point;

// The socket path of a pipe name, or an empty string (with the error code
// set) when the name is not a local pipe name or no private folder exists.
std::string pipeSocketPath(const std::wstring& pipeName);

// Connects to the pipe. Never waits: a missing pipe gives ErrorFileNotFound,
// a server that accepts no more connections ErrorPipeBusy. The server must
// run as the same user (or root); any other peer gives ErrorAccessDenied.
PipeHandle openPipe(const std::wstring& pipeName, PipeAccess access);

// Blocks until at least one byte is there, the server closes its end
// (ErrorBrokenPipe) or cancelPipeIo() is called (ErrorOperationAborted).
// Never reports success with 0 bytes.
bool readPipe(PipeHandle handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead);

// Writes all bytes, waiting at most until the deadline (ErrorSemTimeout).
// A server that closed its end gives ErrorNoData; no signal is raised.
bool writePipe(PipeHandle handle, const void* data, std::uint32_t size, std::uint32_t* bytesWritten,
               PipeDeadline deadline);

// Waits until the server has read everything written, at most until the
// deadline (ErrorSemTimeout).
bool flushPipe(PipeHandle handle, PipeDeadline deadline);

// Makes the current and every later readPipe() on the handle fail with
// ErrorOperationAborted. Safe from any thread while another one reads; the
// wake-up stays set, so a reader that has not entered its read yet still
// sees it.
void cancelPipeIo(PipeHandle handle);

// Closes the connection and frees the handle. The caller makes sure no other
// thread is still inside a call on it.
bool closePipe(PipeHandle handle);

} // namespace Platform
