#pragma once

#include "platform/pluginkit/browserhost.h"
#include "platform/pluginkit/jsobject.h"
#include "platform/pluginkit/variant.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace FB {

// Thrown by script members to report a script error to the page; the kit
// turns it into the page's exception and never lets it reach the browser.
class script_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A native object the page can script. Page calls come on the browser's
// main thread; FireEvent may be called from any thread.
class JSAPI : public std::enable_shared_from_this<JSAPI>
{
public:
    virtual ~JSAPI();

    virtual std::vector<std::string> memberNames() const = 0;
    virtual bool HasMethod(const std::string& name) const = 0;
    virtual bool HasProperty(const std::string& name) const = 0;
    virtual variant Invoke(const std::string& name, const VariantList& args) = 0;
    virtual variant GetProperty(const std::string& name) = 0;
    virtual void SetProperty(const std::string& name, const variant& value) = 0;

    // Events go to the page through this host; set by the kit.
    void attachHost(const BrowserHostWeakPtr& host);

    // Fires the event "on<name>" with args. Returns at once: the page's
    // handlers run later on the main thread, in the order of the calls, and
    // not at all once this object or its instance is gone. The caller's
    // thread never ends up holding this object.
    //
    // Events waiting for the main thread are bounded, so that a sender
    // faster than the page cannot take all memory: past either limit the
    // oldest waiting events are dropped, and the kit logs it.
    void FireEvent(const std::string& name, const VariantList& args);
    static constexpr std::size_t MaxWaitingEvents = 10000;
    static constexpr std::size_t MaxWaitingEventBytes = 16 * 1024 * 1024;

    // Page handlers. eventName is the event's property name ("onload").
    bool HasEvent(const std::string& eventName) const;
    void addEventListener(const std::string& eventName, const JSObjectPtr& handler);
    void removeEventListener(const std::string& eventName, const JSObjectPtr& handler);
    void setEventProperty(const std::string& eventName, const JSObjectPtr& handler);
    JSObjectPtr eventProperty(const std::string& eventName) const;

protected:
    // Declares an event; done while constructing, on the main thread.
    void registerEvent(const std::string& eventName);

private:
    struct WaitingEvent {
        std::string name;
        VariantList args;
        std::size_t bytes = 0;
    };

    void fireNow(const std::string& eventName, const VariantList& args);
    // One call on the main thread at a time fires the events waiting.
    bool scheduleWaitingEvents(const BrowserHostPtr& host);
    static void fireWaitingEvents(const std::weak_ptr<JSAPI>& self);
    void dropWaitingEvents();

    mutable std::mutex m_hostMutex;
    BrowserHostWeakPtr m_host;
    std::mutex m_eventMutex; // guards the four below
    std::deque<WaitingEvent> m_waitingEvents;
    std::size_t m_waitingBytes = 0;
    std::size_t m_droppedEvents = 0; // since the main thread last fired events
    bool m_firingScheduled = false;
    // Main thread only.
    std::set<std::string> m_events;
    std::map<std::string, JSObjectPtr> m_eventProperties;
    std::map<std::string, std::vector<JSObjectPtr>> m_listeners;
};

using JSAPIPtr = std::shared_ptr<JSAPI>;
using JSAPIWeakPtr = std::weak_ptr<JSAPI>;

} // namespace FB
