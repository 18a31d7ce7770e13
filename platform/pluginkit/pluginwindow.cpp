/*
 * Holds weak links to event sinks and sends each event to them in attachment order, stopping at
 * the first sink that consumes it.
 */
#include "platform/pluginkit/pluginwindow.h"

#include <algorithm>

namespace FB {

void PluginEventSource::AttachObserver(const std::weak_ptr<PluginEventSink>& sink)
{
    m_sinks.push_back(sink);
}

void PluginEventSource::DetachObserver(const std::shared_ptr<PluginEventSink>& sink)
{
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(),
                                 [&](const std::weak_ptr<PluginEventSink>& s) {
                                     const auto locked = s.lock();
                                     // Sinks that have already expired are dropped as well.
                                     return !locked || locked == sink;
                                 }),
                  m_sinks.end());
}

bool PluginEventSource::SendEvent(PluginEvent* evt)
{
    // Works on a copy, so a sink may attach or detach during dispatch without upsetting the loop.
    const auto sinks = m_sinks;
    for (const auto& weak : sinks) {
        if (const auto sink = weak.lock()) {
            if (sink->HandleEvent(evt, this))
                return true;
        }
    }
    return false;
}

} // namespace FB
