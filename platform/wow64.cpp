/*
 * A thread_local flag holds each thread's redirection state, while atomic counters total the calls
 * across all threads. Disable stores the previous state as one of two marker pointers, and revert
 * restores from it, so nested pairs unwind in order.
 */
#include "platform/wow64.h"

#include <atomic>

namespace Platform {

namespace {

thread_local bool redirectionDisabled = false;
std::atomic<int> disableCalls{0};
std::atomic<int> revertCalls{0};

// The saved value is the previous state, as an opaque pointer.
void* const wasEnabled = nullptr;
void* const wasDisabled = reinterpret_cast<void*>(1);

} // namespace

bool disableWow64FsRedirection(void** oldValue)
{
    if (!oldValue)
        return false;
    *oldValue = redirectionDisabled ? wasDisabled : wasEnabled;
    redirectionDisabled = true;
    ++disableCalls;
    return true;
}

bool revertWow64FsRedirection(void* oldValue)
{
    // Any value other than wasDisabled, nullptr included, sets the thread back to enabled.
    redirectionDisabled = oldValue == wasDisabled;
    ++revertCalls;
    return true;
}

bool wow64FsRedirectionDisabled()
{
    return redirectionDisabled;
}

int wow64DisableCalls()
{
    return disableCalls;
}

int wow64RevertCalls()
{
    return revertCalls;
}

} // namespace Platform
