#pragma once

#include "platform/pluginkit/browserhost.h"
#include "platform/pluginkit/jsobject.h"

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A browser host whose main thread is the test's: scheduled calls wait
// until the test runs them.
class FakeHost : public FB::BrowserHost
{
public:
    // After shutdown, work is refused and false tells the caller it will never run.
    bool ScheduleOnMainThread(std::function<void()> fn) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutDown)
            return false;
        m_calls.push_back(std::move(fn));
        return true;
    }
    // Counts calls only; nothing is freed.
    void freeRetainedObjects() override { ++freed; }
    // Queued calls are dropped without running.
    void shutdown() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutDown = true;
        m_calls.clear();
    }
    bool isShutDown() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shutDown;
    }
    std::size_t pending() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }
    // Swaps the queue out under the lock and runs the calls outside it. A call may therefore
    // schedule more, which wait for the next runPending(). Returns how many ran.
    int runPending()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            calls.swap(m_calls);
        }
        for (auto& c : calls)
            c();
        return int(calls.size());
    }

    int freed = 0;

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
    bool m_shutDown = false;
};

// A page function that counts its calls and keeps their first argument.
class CountingHandler : public FB::JSObject
{
public:
    // Records an empty string when there are no arguments, and also records the calling thread so
    // tests can check which thread delivered the call.
    bool InvokeDefault(const FB::VariantList& args) override
    {
        std::string s;
        if (!args.empty())
            args[0].toString(s);
        received.push_back(s);
        argCounts.push_back(args.size());
        threads.push_back(std::this_thread::get_id());
        return true;
    }
    // The object's own address serves as its identity.
    const void* identity() const override { return this; }

    std::vector<std::string> received;
    std::vector<std::size_t> argCounts;
    std::vector<std::thread::id> threads;
};
