/*
 * Gives PluginCore its default behaviour: the root JSAPI is made once on demand, windowlessness
 * comes from the parameters, and the window link keeps the plug-in attached as an observer, with
 * Attached and Detached events marking each change.
 */
#include "platform/pluginkit/plugincore.h"

namespace FB {

PluginCore::PluginCore() = default;

PluginCore::~PluginCore() = default;

bool PluginCore::HandleEvent(PluginEvent*, PluginEventSource*)
{
    return false;
}

void PluginCore::onPluginReady()
{
}

void PluginCore::shutdown()
{
}

JSAPIPtr PluginCore::getRootJSAPI()
{
    // If createJSAPI returns null, it is tried again on the next call.
    if (!m_api) {
        m_api = createJSAPI();
        if (m_api)
            m_api->attachHost(m_host);
    }
    return m_api;
}

bool PluginCore::isWindowless()
{
    const auto it = m_params.find("windowless");
    // Only exactly "true" or "1" count, so "TRUE" or "yes" mean windowed.
    return it != m_params.end() && (it->second == "true" || it->second == "1");
}

void PluginCore::SetHost(const BrowserHostPtr& host)
{
    m_host = host;
}

void PluginCore::setParams(const std::map<std::string, std::string>& params)
{
    m_params = params;
}

void PluginCore::SetWindow(PluginWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        ClearWindow();
    m_window = window;
    if (!window)
        return;
    // shared_from_this requires the plug-in to be owned by a shared_ptr.
    window->AttachObserver(shared_from_this());
    AttachedEvent evt;
    window->SendEvent(&evt);
}

void PluginCore::ClearWindow()
{
    if (!m_window)
        return;
    DetachedEvent evt;
    // Sent while still attached, so this plug-in receives its own Detached event.
    m_window->SendEvent(&evt);
    m_window->DetachObserver(shared_from_this());
    m_window = nullptr;
}

} // namespace FB
