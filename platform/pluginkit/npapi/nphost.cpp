#include "platform/pluginkit/npapi/nphost.h"

#include "platform/pluginkit/npapi/npbrowser.h"
#include "platform/pluginkit/npapi/npscriptable.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace FB {
namespace Npapi {

struct NpapiBrowserHost::AsyncQueue {
    std::mutex mutex;
    NPP npp = nullptr;
    std::deque<std::function<void()>> calls;
    bool drainRequested = false;
    bool shutDown = false;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::uintptr_t nextId = 1;
    std::map<std::uintptr_t, std::shared_ptr<NpapiBrowserHost::AsyncQueue>> queues;
};

Registry& registry()
{
    static Registry r;
    return r;
}

void drain(void* data)
{
    const auto id = reinterpret_cast<std::uintptr_t>(data);
    std::shared_ptr<NpapiBrowserHost::AsyncQueue> queue;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.queues.find(id);
        if (it == r.queues.end())
            return;
        queue = it->second;
    }
    // One at a time: a call may shut the instance down.
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->shutDown || queue->calls.empty()) {
                queue->drainRequested = false;
                return;
            }
            fn = std::move(queue->calls.front());
            queue->calls.pop_front();
        }
        try {
            fn();
        } catch (...) {
        }
    }
}

} // namespace

NpapiBrowserHost::NpapiBrowserHost(NPP npp) : m_npp(npp), m_queue(std::make_shared<AsyncQueue>())
{
    m_queue->npp = npp;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    m_queueId = r.nextId++;
    r.queues[m_queueId] = m_queue;
}

NpapiBrowserHost::~NpapiBrowserHost()
{
    shutdown();
}

bool NpapiBrowserHost::ScheduleOnMainThread(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    if (m_queue->shutDown)
        return false;
    m_queue->calls.push_back(std::move(fn));
    if (!m_queue->drainRequested) {
        m_queue->drainRequested = true;
        // Under the lock: shutdown() cannot finish, so the instance is alive.
        browser().pluginthreadasynccall(m_queue->npp, &drain, reinterpret_cast<void*>(m_queueId));
    }
    return true;
}

void NpapiBrowserHost::shutdown()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->shutDown)
            return;
        m_queue->shutDown = true;
        dropped.swap(m_queue->calls);
    }
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.queues.erase(m_queueId);
    }
}

bool NpapiBrowserHost::isShutDown() const
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    return m_queue->shutDown;
}

void NpapiBrowserHost::retain(NPJavascriptObject* object)
{
    if (std::find(m_retained.begin(), m_retained.end(), object) == m_retained.end())
        m_retained.push_back(object);
}

void NpapiBrowserHost::forget(NPJavascriptObject* object)
{
    m_retained.erase(std::remove(m_retained.begin(), m_retained.end(), object), m_retained.end());
}

void NpapiBrowserHost::freeRetainedObjects()
{
    // The browser may keep the script objects for a while; what is behind
    // them goes now, and later calls on them fail.
    const auto objects = m_retained;
    m_retained.clear();
    for (NPJavascriptObject* object : objects)
        object->invalidate();
}

} // namespace Npapi
} // namespace FB
