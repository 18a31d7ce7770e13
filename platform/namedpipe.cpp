/*
 * Implements the pipe client on Unix domain stream sockets. pipeSocketPath turns a pipe name into
 * a socket path, and openPipe connects without waiting and checks the peer's user. The PipeEnd
 * that openPipe returns pairs the socket with an eventfd that serves only to cancel reads. The
 * open, read, write, flush and close calls store their outcome, success included, in a per-thread
 * code that lastError() reports. closePipe frees the handle and must come last.
 */
#include "platform/namedpipe.h"

#include "platform/runtimedir.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <linux/sockios.h>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace {

// Per thread, so a failure on one thread is never reported to another; it starts at success.
thread_local std::uint32_t t_lastError = ErrorSuccess;

const wchar_t kPipePrefix[] = L"\\\\.\\pipe\\";

bool fail(std::uint32_t code)
{
    t_lastError = code;
    return false;
}

std::uint32_t fromErrno(int err)
{
    switch (err) {
    case ENOENT:
    // ECONNREFUSED means the socket file exists but nobody listens on it, which Windows reports as
    // a missing pipe.
    case ECONNREFUSED:
        return ErrorFileNotFound;
    case ENOTDIR:
        return ErrorPathNotFound;
    case EACCES:
    case EPERM:
        return ErrorAccessDenied;
    case EAGAIN:
        return ErrorPipeBusy;
    case ENAMETOOLONG:
        return ErrorFilenameExcedRange;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
        return ErrorNotEnoughMemory;
    case EPIPE:
        return ErrorNoData;
    case ECONNRESET:
        return ErrorBrokenPipe;
    case EBADF:
        return ErrorInvalidHandle;
    default:
        return ErrorGenFailure;
    }
}

// Turns the deadline into a poll() timeout: 0 once it has passed, otherwise the milliseconds left,
// capped at 1,000,000 so the value fits an int; a deadline 2.5 s away gives 2500.
int remainingMs(PipeDeadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
}

// Appends the UTF-8 form of each character to out without clearing it, e.g. U+00E9 as 0xC3 0xA9. A
// NUL, a surrogate code point or a value past U+10FFFF fails the whole conversion, so a leaf can
// neither be cut short at a NUL nor carry ill-formed UTF-8.
bool wideToUtf8(const std::wstring& in, std::string& out)
{
    for (wchar_t wc : in) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// Reads the peer credentials the kernel recorded at connect time; a failed or short read rejects
// the peer, and only the caller's real user id or root is accepted.
bool peerTrusted(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == ::getuid() || cred.uid == 0;
}

} // namespace

// State behind a PipeHandle: the connected socket, an eventfd that cancelPipeIo() writes and
// readPipe() polls, and the direction fixed at open that each read and write checks.
struct PipeEnd {
    int fd = -1;
    int wakeFd = -1;
    PipeAccess access = PipeAccess::Read;
};

std::uint32_t lastError()
{
    return t_lastError;
}

void setLastError(std::uint32_t code)
{
    t_lastError = code;
}

std::string pipeSocketPath(const std::wstring& pipeName)
{
    const std::size_t prefixLength = sizeof(kPipePrefix) / sizeof(wchar_t) - 1;
    if (pipeName.size() <= prefixLength) {
        fail(ErrorBadPathname);
        return std::string();
    }
    for (std::size_t i = 0; i < prefixLength; ++i) {
        // Only the prefix ignores case: "\\.\PIPE\Foo" maps to "<dir>/Foo", with the leaf's case
        // kept.
        if (static_cast<wchar_t>(std::towlower(pipeName[i])) != kPipePrefix[i]) {
            fail(ErrorBadPathname);
            return std::string();
        }
    }
    std::string leaf;
    // The leaf must be one path component, so ".", ".." and any "/" are rejected; backslashes pass
    // through unchanged.
    if (!wideToUtf8(pipeName.substr(prefixLength), leaf) || leaf == "." || leaf == ".."
        || leaf.find('/') != std::string::npos) {
        fail(ErrorBadPathname);
        return std::string();
    }
    const std::string dir = nativeUserRuntimeDir();
    if (dir.empty()) {
        fail(ErrorPathNotFound);
        return std::string();
    }
    return dir + "/" + leaf;
}

PipeHandle openPipe(const std::wstring& pipeName, PipeAccess access)
{
    const std::string path = pipeSocketPath(pipeName);
    if (path.empty())
        return InvalidPipeHandle;

    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL copied below.
    if (path.size() >= sizeof(addr.sun_path)) {
        fail(ErrorFilenameExcedRange);
        return InvalidPipeHandle;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    // The socket stays non-blocking for good; the read and write loops do their waiting in poll().
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail(fromErrno(errno));
        return InvalidPipeHandle;
    }
    // Non-blocking: a full backlog is a busy pipe, not a wait.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int err = errno;
        ::close(fd);
        fail(fromErrno(err));
        return InvalidPipeHandle;
    }
    // Whoever owns the name gets the user's strings and speaks to the page:
    // only trust a server of the same user (or the system).
    if (!peerTrusted(fd)) {
        ::close(fd);
        fail(ErrorAccessDenied);
        return InvalidPipeHandle;
    }
    // Starts at zero and is never read, so once raised it stays readable for every later poll.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int err = errno;
        ::close(fd);
        fail(fromErrno(err));
        return InvalidPipeHandle;
    }
    PipeEnd* end = new (std::nothrow) PipeEnd;
    if (!end) {
        ::close(wakeFd);
        ::close(fd);
        fail(ErrorNotEnoughMemory);
        return InvalidPipeHandle;
    }
    end->fd = fd;
    end->wakeFd = wakeFd;
    end->access = access;
    t_lastError = ErrorSuccess;
    return end;
}

bool readPipe(PipeHandle handle, void* buffer, std::uint32_t size, std::uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!handle)
        return fail(ErrorInvalidHandle);
    if (handle->access != PipeAccess::Read)
        return fail(ErrorAccessDenied);
    if (!buffer || size == 0)
        return fail(ErrorInvalidParameter);

    for (;;) {
        // The wake descriptor is checked first, so a pending cancel wins even when data is waiting
        // as well.
        pollfd fds[2] = { { handle->wakeFd, POLLIN, 0 }, { handle->fd, POLLIN, 0 } };
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(fromErrno(errno));
        }
        if (fds[0].revents)
            return fail(ErrorOperationAborted);
        if (!fds[1].revents)
            continue;
        const ssize_t got = ::recv(handle->fd, buffer, size, 0);
        if (got > 0) {
            if (bytesRead)
                *bytesRead = static_cast<std::uint32_t>(got);
            t_lastError = ErrorSuccess;
            return true;
        }
        // End of file is the server closing its end, as on a Windows pipe.
        if (got == 0)
            return fail(ErrorBrokenPipe);
        // A non-blocking recv can still find nothing after poll reports readiness; poll again.
        if (errno == EAGAIN || errno == EINTR)
            continue;
        return fail(fromErrno(errno));
    }
}

bool writePipe(PipeHandle handle, const void* data, std::uint32_t size, std::uint32_t* bytesWritten,
               PipeDeadline deadline)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (!handle)
        return fail(ErrorInvalidHandle);
    if (handle->access != PipeAccess::Write)
        return fail(ErrorAccessDenied);
    if (!data && size)
        return fail(ErrorInvalidParameter);

    const char* p = static_cast<const char*>(data);
    std::uint32_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL: a closed server must not end the host with SIGPIPE.
        const ssize_t n = ::send(handle->fd, p + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            // bytesWritten tracks the bytes sent so far, so it is still right if a later step
            // fails.
            done += static_cast<std::uint32_t>(n);
            if (bytesWritten)
                *bytesWritten = done;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // ECONNRESET here means the server is gone and is reported as ErrorNoData, like EPIPE,
        // rather than ErrorBrokenPipe.
        if (n < 0 && errno != EAGAIN)
            return fail(errno == ECONNRESET ? ErrorNoData : fromErrno(errno));
        pollfd pfd = { handle->fd, POLLOUT, 0 };
        // The deadline is consulted only when the socket buffer is full; a write that never blocks
        // ignores it.
        const int ms = remainingMs(deadline);
        if (ms == 0)
            return fail(ErrorSemTimeout);
        const int r = ::poll(&pfd, 1, ms);
        if (r < 0 && errno != EINTR)
            return fail(fromErrno(errno));
        if (r == 0)
            return fail(ErrorSemTimeout);
    }
    t_lastError = ErrorSuccess;
    return true;
}

bool flushPipe(PipeHandle handle, PipeDeadline deadline)
{
    if (!handle)
        return fail(ErrorInvalidHandle);
    // The socket's send queue holds what the server has not read yet.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        int unread = 0;
        // SIOCOUTQ reports the bytes still queued on the socket, which drain as the server reads.
        if (::ioctl(handle->fd, SIOCOUTQ, &unread) != 0)
            return fail(fromErrno(errno));
        if (unread <= 0) {
            t_lastError = ErrorSuccess;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(ErrorSemTimeout);
        std::this_thread::sleep_for(pause);
        // Back-off doubles while under 2 ms: sleeps of 50, 100, 200, 400, 800 and 1600 µs, then
        // 3200 µs every round after.
        if (pause < std::chrono::milliseconds(2))
            pause *= 2;
    }
}

void cancelPipeIo(PipeHandle handle)
{
    if (!handle)
        return;
    const std::uint64_t one = 1;
    ssize_t n;
    // Adding 1 makes the eventfd readable; an EAGAIN, which only comes from a counter near its
    // limit, is ignored since the counter is already nonzero.
    do {
        n = ::write(handle->wakeFd, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
}

bool closePipe(PipeHandle handle)
{
    if (!handle)
        return fail(ErrorInvalidHandle);
    ::close(handle->fd);
    ::close(handle->wakeFd);
    delete handle;
    t_lastError = ErrorSuccess;
    return true;
}

} // namespace Platform
