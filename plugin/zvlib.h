/*
 * Declares the plug-in core class: static setup hooks, routing of events to overridable mouse and
 * window handlers, and creation of the script object.
 */
#pragma once

#include "platform/pluginkit/plugincore.h"

// The plug-in object, one per plug-in element on a page.
class zvlib : public FB::PluginCore
{
public:
    static void StaticInitialize();
    static void StaticDeinitialize();

    zvlib();
    ~zvlib() override;

    bool HandleEvent(FB::PluginEvent* evt, FB::PluginEventSource* source) override;
    void onPluginReady() override;
    void shutdown() override;
    FB::JSAPIPtr createJSAPI() override;
    // Always windowed, whatever the page asks.
    bool isWindowless() override;

    // Each handler returns whether it consumed the event, and HandleEvent passes that result back
    // to the caller.
    virtual bool onMouseDown(FB::MouseDownEvent* evt, FB::PluginWindow* window);
    virtual bool onMouseUp(FB::MouseUpEvent* evt, FB::PluginWindow* window);
    virtual bool onMouseMove(FB::MouseMoveEvent* evt, FB::PluginWindow* window);
    virtual bool onWindowAttached(FB::AttachedEvent* evt, FB::PluginWindow* window);
    virtual bool onWindowDetached(FB::DetachedEvent* evt, FB::PluginWindow* window);
};
