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
// return false (or an invalid handle) and leave in lastError() of the calling
// thread the Windows error code of the same situation:
//
//   2   ERROR_FILE_NOT_FOUND      no such pipe (no socket, or nobody listening)
//   3   ERROR_PATH_NOT_FOUND      no private runtime folder
//   5   ERROR_ACCESS_DENIED       server of another user; wrong direction
//   6   ERROR_INVALID_HANDLE      no handle
//   8   ERROR_NOT_ENOUGH_MEMORY   out of memory or descriptors
//   31  ERROR_GEN_FAILURE         anything else
//   87  ERROR_INVALID_PARAMETER   no buffer
//   109 ERROR_BROKEN_PIPE         read: the server closed its end
//   121 ERROR_SEM_TIMEOUT         write or flush: the server did not read in time
//   161 ERROR_BAD_PATHNAME        not a "\\.\pipe\" name, or a leaf with "/"
//   206 ERROR_FILENAME_EXCED_RANGE  path too long for a socket
//   231 ERROR_PIPE_BUSY           the server accepts no more connections
//   232 ERROR_NO_DATA             write: the server closed its end
//   995 ERROR_OPERATION_ABORTED   read cancelled by cancelPipeIo()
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
