#include "platform/pluginkit/jsapi.h"

#include "platform/pluginkit/kitlog.h"

#include <algorithm>

namespace FB {

namespace {

// What an event takes while it waits: its texts and a share for the rest.
std::size_t weightOf(const std::string& name, const VariantList& args)
{
    std::size_t bytes = 128 + name.size() + args.size() * sizeof(variant);
    for (const variant& v : args) {
        if (v.is_of<std::string>())
            bytes += v.cast<std::string>().size();
    }
    return bytes;
}

} // namespace

JSAPI::~JSAPI() = default;

void JSAPI::attachHost(const BrowserHostWeakPtr& host)
{
    std::lock_guard<std::mutex> lock(m_hostMutex);
    m_host = host;
}

void JSAPI::FireEvent(const std::string& name, const VariantList& args)
{
    BrowserHostPtr host;
    {
        std::lock_guard<std::mutex> lock(m_hostMutex);
        host = m_host.lock();
    }
    if (!host)
        return;
    WaitingEvent event;
    event.name = name.compare(0, 2, "on") == 0 ? name : "on" + name;
    event.args = args;
    event.bytes = weightOf(event.name, args);
    bool firstDrop = false;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_waitingBytes += event.bytes;
        m_waitingEvents.push_back(std::move(event));
        // The newest always stays, however large.
        while (m_waitingEvents.size() > 1
               && (m_waitingEvents.size() > MaxWaitingEvents || m_waitingBytes > MaxWaitingEventBytes)) {
            m_waitingBytes -= m_waitingEvents.front().bytes;
            m_waitingEvents.pop_front();
            if (m_droppedEvents++ == 0)
                firstDrop = true;
        }
        schedule = !m_firingScheduled;
        m_firingScheduled = true;
    }
    if (firstDrop)
        logWarning("events come faster than the page takes them: the oldest of those waiting are dropped");
    if (schedule && !scheduleWaitingEvents(host))
        dropWaitingEvents();
}

bool JSAPI::scheduleWaitingEvents(const BrowserHostPtr& host)
{
    // Only a weak reference travels: a strong one could make the caller's
    // thread the last owner and run the destructor there.
    JSAPIWeakPtr self = weak_from_this();
    return host->ScheduleOnMainThread([self]() { fireWaitingEvents(self); });
}

void JSAPI::dropWaitingEvents()
{
    // Nothing will run them any more.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_waitingEvents.clear();
    m_waitingBytes = 0;
    m_firingScheduled = false;
}

void JSAPI::fireWaitingEvents(const std::weak_ptr<JSAPI>& self)
{
    std::size_t count = 0;
    std::size_t dropped = 0;
    if (JSAPIPtr api = self.lock()) {
        std::lock_guard<std::mutex> lock(api->m_eventMutex);
        count = api->m_waitingEvents.size();
        dropped = api->m_droppedEvents;
        api->m_droppedEvents = 0;
    } else {
        return;
    }
    if (dropped)
        logWarning(std::to_string(dropped) + " events dropped unfired: the page did not keep up");

    // Only those waiting now: later ones get a call of their own, so the
    // browser has its main thread back in between. The object is looked up
    // for each event, as a handler may release it.
    for (std::size_t i = 0; i < count; ++i) {
        const JSAPIPtr api = self.lock();
        if (!api)
            return;
        WaitingEvent event;
        {
            std::lock_guard<std::mutex> lock(api->m_eventMutex);
            if (api->m_waitingEvents.empty())
                break;
            event = std::move(api->m_waitingEvents.front());
            api->m_waitingEvents.pop_front();
            api->m_waitingBytes -= event.bytes;
        }
        api->fireNow(event.name, event.args);
    }

    const JSAPIPtr api = self.lock();
    if (!api)
        return;
    {
        std::lock_guard<std::mutex> lock(api->m_eventMutex);
        if (api->m_waitingEvents.empty()) {
            api->m_firingScheduled = false;
            return;
        }
    }
    BrowserHostPtr host;
    {
        std::lock_guard<std::mutex> lock(api->m_hostMutex);
        host = api->m_host.lock();
    }
    if (!host || !api->scheduleWaitingEvents(host))
        api->dropWaitingEvents();
}

void JSAPI::fireNow(const std::string& eventName, const VariantList& args)
{
    if (!m_events.count(eventName))
        return;
    std::vector<JSObjectPtr> handlers;
    const auto prop = m_eventProperties.find(eventName);
    if (prop != m_eventProperties.end() && prop->second)
        handlers.push_back(prop->second);
    const auto list = m_listeners.find(eventName);
    if (list != m_listeners.end())
        handlers.insert(handlers.end(), list->second.begin(), list->second.end());
    // A handler may change the handlers or release this object; the copies
    // keep what runs alive.
    JSAPIPtr keep = shared_from_this();
    for (const JSObjectPtr& handler : handlers) {
        try {
            handler->InvokeDefault(args);
        } catch (...) {
        }
    }
}

bool JSAPI::HasEvent(const std::string& eventName) const
{
    return m_events.count(eventName) != 0;
}

void JSAPI::registerEvent(const std::string& eventName)
{
    m_events.insert(eventName);
}

void JSAPI::addEventListener(const std::string& eventName, const JSObjectPtr& handler)
{
    if (!handler || !HasEvent(eventName))
        return;
    auto& list = m_listeners[eventName];
    for (const JSObjectPtr& h : list)
        if (h->identity() == handler->identity())
            return;
    list.push_back(handler);
}

void JSAPI::removeEventListener(const std::string& eventName, const JSObjectPtr& handler)
{
    const auto it = m_listeners.find(eventName);
    if (!handler || it == m_listeners.end())
        return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const JSObjectPtr& h) { return h->identity() == handler->identity(); }),
               list.end());
}

void JSAPI::setEventProperty(const std::string& eventName, const JSObjectPtr& handler)
{
    if (handler)
        m_eventProperties[eventName] = handler;
    else
        m_eventProperties.erase(eventName);
}

JSObjectPtr JSAPI::eventProperty(const std::string& eventName) const
{
    const auto it = m_eventProperties.find(eventName);
    return it == m_eventProperties.end() ? JSObjectPtr() : it->second;
}

} // namespace FB
