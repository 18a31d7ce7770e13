#pragma once

#include <QString>

namespace Platform {

// Swaps two entries of one file system in one step: each name then holds
// what the other held, and no moment shows either name missing or both
// holding the same. False, with nothing changed, where the file system
// cannot (as FAT or a network share), or either is missing.
bool exchangePaths(const QString& first, const QString& second);

} // namespace Platform
