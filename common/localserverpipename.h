#pragma once

// The local service's pipe, the same in the plug-in, the software manager
// and the service. On Linux the platform layer maps the pipe namespace onto
// the user's private runtime folder.
inline constexpr wchar_t LocalServerPipeName[] =
    L"\\\\.\\pipe\\Zevra_LocalServer_7feb2a7f-c227-4be8-9669-4400f1c2bf8a";
