#pragma once

#include <QString>

namespace Platform {

// A folder only the current user can enter, for sockets and locks that must
// stay within one user's session: $XDG_RUNTIME_DIR when it is a private
// folder of ours, otherwise a private folder under the temp folder.
// Returns an empty string when no such folder can be had.
QString userRuntimeDir();

// A stable text that tells users apart (the user id).
QString currentUserKey();

} // namespace Platform
