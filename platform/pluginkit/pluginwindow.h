#pragma once

#include "platform/pluginkit/pluginevents.h"

#include <memory>
#include <vector>

namespace FB {

class PluginEventSource;

class PluginEventSink
{
public:
    virtual ~PluginEventSink() = default;
    // True when the event was consumed.
    virtual bool HandleEvent(PluginEvent* evt, PluginEventSource* source) = 0;
};

// Sends its events to the attached sinks until one consumes it.
class PluginEventSource
{
public:
    virtual ~PluginEventSource() = default;
    void AttachObserver(const std::weak_ptr<PluginEventSink>& sink);
    void DetachObserver(const std::shared_ptr<PluginEventSink>& sink);
    bool SendEvent(PluginEvent* evt);

private:
    std::vector<std::weak_ptr<PluginEventSink>> m_sinks;
};

// The window the browser gives a windowed plug-in.
class PluginWindow : public PluginEventSource
{
public:
    explicit PluginWindow(void* nativeWindow) : m_native(nativeWindow) {}
    void* getNativeWindow() const { return m_native; }
    void setSize(unsigned width, unsigned height)
    {
        m_width = width;
        m_height = height;
    }
    unsigned getWidth() const { return m_width; }
    unsigned getHeight() const { return m_height; }

private:
    void* m_native;
    unsigned m_width = 0;
    unsigned m_height = 0;
};

} // namespace FB
