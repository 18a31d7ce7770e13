#pragma once

#include <QString>

namespace Platform {

// Where a local pipe "\\.\pipe\<leaf>" lives for QLocalServer/QLocalSocket:
// <leaf> in userRuntimeDir(). The same place the plug-in's pipe client
// connects to. Empty when the name is not a pipe name or no private folder
// can be had.
QString namedPipePath(const QString& pipeName);

} // namespace Platform
