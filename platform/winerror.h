#pragma once

#include <cstdint>

namespace Platform {

// Windows error codes reported by the stand-ins in this folder. Callers keep
// and show these numbers, so they must stay the Windows values.
enum WinError : std::uint32_t {
    ErrorSuccess = 0,
    ErrorFileNotFound = 2,
    ErrorPathNotFound = 3,
    ErrorAccessDenied = 5,
    ErrorInvalidHandle = 6,
    ErrorNotEnoughMemory = 8,
    ErrorGenFailure = 31,
    ErrorInvalidParameter = 87,
    ErrorBrokenPipe = 109,
    ErrorSemTimeout = 121,
    ErrorBadPathname = 161,
    ErrorFilenameExcedRange = 206,
    ErrorPipeBusy = 231,
    ErrorNoData = 232,
    ErrorMoreData = 234,
    ErrorOperationAborted = 995,
};

// GetLastError/SetLastError: one value per thread.
std::uint32_t lastError();
void setLastError(std::uint32_t code);

} // namespace Platform
