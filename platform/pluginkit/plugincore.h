#pragma once

#include "platform/pluginkit/browserhost.h"
#include "platform/pluginkit/jsapi.h"
#include "platform/pluginkit/pluginwindow.h"

#include <map>
#include <memory>
#include <string>

namespace FB {

// One plug-in element on a page. The kit calls every member on the
// browser's main thread.
class PluginCore : public PluginEventSink, public std::enable_shared_from_this<PluginCore>
{
public:
    PluginCore();
    ~PluginCore() override;

    // Window events; true when consumed. Not consumed by default.
    bool HandleEvent(PluginEvent* evt, PluginEventSource* source) override;
    // Called once the plug-in has its host and, when windowed, its window.
    virtual void onPluginReady();
    // Called before the kit releases the plug-in.
    virtual void shutdown();
    // The object the page scripts; created on first use.
    virtual JSAPIPtr getRootJSAPI();
    // Asked once at creation; by default the page's "windowless" parameter.
    virtual bool isWindowless();

    virtual void SetHost(const BrowserHostPtr& host);
    BrowserHostPtr getHost() const { return m_host; }
    virtual void setParams(const std::map<std::string, std::string>& params);
    virtual void SetWindow(PluginWindow* window);
    virtual void ClearWindow();
    PluginWindow* GetWindow() const { return m_window; }

protected:
    virtual JSAPIPtr createJSAPI() = 0;

    BrowserHostPtr m_host;
    JSAPIPtr m_api;
    PluginWindow* m_window = nullptr;
    std::map<std::string, std::string> m_params;
};

using PluginCorePtr = std::shared_ptr<PluginCore>;

} // namespace FB
