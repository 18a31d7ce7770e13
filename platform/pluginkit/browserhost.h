#pragma once

#include <functional>
#include <memory>

namespace FB {

// The browser as the kit sees it for one plug-in instance.
class BrowserHost
{
public:
    virtual ~BrowserHost() = default;

    // Runs fn later on the browser's main thread. Callable from any thread;
    // false (and fn dropped) once the instance is shut down. Queued calls
    // that have not run when the instance shuts down are dropped.
    virtual bool ScheduleOnMainThread(std::function<void()> fn) = 0;

    // Lets go of every script object handed to the browser for this
    // instance, so the native objects behind them can go.
    virtual void freeRetainedObjects() = 0;

    // The instance is going away: nothing scheduled runs any more.
    virtual void shutdown() = 0;
    virtual bool isShutDown() const = 0;
};

using BrowserHostPtr = std::shared_ptr<BrowserHost>;
using BrowserHostWeakPtr = std::weak_ptr<BrowserHost>;

} // namespace FB
