#pragma once

// File-system redirection of a 32-bit program on 64-bit Windows. Linux has
// none: switching it off and back only records the state of the calling
// thread and counts the calls, so that callers can be checked.
namespace Platform {

// Switches redirection off for the calling thread; *oldValue receives what
// revertWow64FsRedirection needs to restore it.
bool disableWow64FsRedirection(void** oldValue);
bool revertWow64FsRedirection(void* oldValue);

// Whether the calling thread has redirection switched off.
bool wow64FsRedirectionDisabled();

// Calls made so far in this process, from any thread.
int wow64DisableCalls();
int wow64RevertCalls();

} // namespace Platform
