#include "platform/pluginkit/kitlog.h"

#include <cstdio>
#include <mutex>

namespace FB {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& sink()
{
    static LogSink s;
    return s;
}

} // namespace

void setLogSink(LogSink s)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}

void logWarning(const std::string& text)
{
    const std::string line = "plugin kit: warning: " + text;
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace FB
