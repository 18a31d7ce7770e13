#pragma once

#include <string>

namespace Platform {

// The same folder as userRuntimeDir() (userpaths.h) for code that cannot use
// Qt: $XDG_RUNTIME_DIR when it is a private folder of ours, otherwise
// $TMPDIR (or /tmp) + "/zevra-" + uid, made private on first use.
// Returns an empty string when no private folder can be had.
std::string nativeUserRuntimeDir();

// Path clean-up with the same rules as QDir::cleanPath for "/" paths:
// repeated separators, "." and ".." resolved, no trailing separator.
std::string cleanPath(const std::string& path);

} // namespace Platform
