#pragma once

#include <functional>
#include <string>

namespace FB {

// The kit's diagnostics: one line each, to standard error (which the
// browser keeps or drops) unless a sink takes them. Callable from any thread.
using LogSink = std::function<void(const std::string& line)>;

// Sends every later line to sink; an empty sink gives standard error back.
void setLogSink(LogSink sink);
void logWarning(const std::string& text);

} // namespace FB
