#include "platform/pluginkit/jsapi.h"

#include <algorithm>

namespace FB {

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
    // Only a weak reference travels: a strong one could make this thread
    // the last owner and run the destructor here.
    JSAPIWeakPtr self = weak_from_this();
    std::string eventName = name.compare(0, 2, "on") == 0 ? name : "on" + name;
    host->ScheduleOnMainThread([self, eventName, args]() {
        if (JSAPIPtr api = self.lock())
            api->fireNow(eventName, args);
    });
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
