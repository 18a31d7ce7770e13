/*
 * Implements the plug-in object. HandleEvent routes each plug-in event to a handler for its kind,
 * and every such handler declines the event. createJSAPI makes the scripted zvlibAPI, bound to
 * this plug-in and its browser host. On destruction the script object is released before the
 * host's retained objects are freed.
 */
#include "plugin/zvlib.h"

#include "plugin/zvlibapi.h"

void zvlib::StaticInitialize()
{
}

void zvlib::StaticDeinitialize()
{
}

zvlib::zvlib() = default;

zvlib::~zvlib()
{
    // The script object closes its pipe client when it goes; the browser may
    // still hold its side of it.
    m_api.reset();
    // The host pointer may be empty, hence the check.
    if (m_host)
        m_host->freeRetainedObjects();
}

bool zvlib::HandleEvent(FB::PluginEvent* evt, FB::PluginEventSource* source)
{
    // window is null when the source is not a plug-in window, and the handlers receive it as it
    // is.
    auto* window = dynamic_cast<FB::PluginWindow*>(source);
    if (auto* e = dynamic_cast<FB::MouseDownEvent*>(evt))
        return onMouseDown(e, window);
    if (auto* e = dynamic_cast<FB::MouseUpEvent*>(evt))
        return onMouseUp(e, window);
    if (auto* e = dynamic_cast<FB::MouseMoveEvent*>(evt))
        return onMouseMove(e, window);
    if (auto* e = dynamic_cast<FB::AttachedEvent*>(evt))
        return onWindowAttached(e, window);
    if (auto* e = dynamic_cast<FB::DetachedEvent*>(evt))
        return onWindowDetached(e, window);
    // Event kinds with no handler are reported as unhandled.
    return false;
}

void zvlib::onPluginReady()
{
}

void zvlib::shutdown()
{
}

FB::JSAPIPtr zvlib::createJSAPI()
{
    // The API keeps the plug-in only through a weak_ptr; shared_from_this needs this object to be
    // owned by a shared_ptr already, as createPlugin makes it.
    return std::make_shared<zvlibAPI>(std::static_pointer_cast<zvlib>(shared_from_this()), m_host);
}

bool zvlib::isWindowless()
{
    return false;
}

bool zvlib::onMouseDown(FB::MouseDownEvent*, FB::PluginWindow*)
{
    return false;
}

bool zvlib::onMouseUp(FB::MouseUpEvent*, FB::PluginWindow*)
{
    return false;
}

bool zvlib::onMouseMove(FB::MouseMoveEvent*, FB::PluginWindow*)
{
    return false;
}

bool zvlib::onWindowAttached(FB::AttachedEvent*, FB::PluginWindow*)
{
    return false;
}

bool zvlib::onWindowDetached(FB::DetachedEvent*, FB::PluginWindow*)
{
    return false;
}
