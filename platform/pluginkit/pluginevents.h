/*
 * Defines the events a PluginWindow sends to its sinks; receivers tell them apart by dynamic type,
 * and mouse events carry a button and coordinates.
 */
#pragma once

namespace FB {

class PluginEvent
{
public:
    virtual ~PluginEvent() = default;
};

class MouseButtonEvent : public PluginEvent
{
public:
    enum Button { Left, Middle, Right };
    MouseButtonEvent(Button button, int x, int y) : m_button(button), m_x(x), m_y(y) {}
    Button m_button;
    int m_x;
    int m_y;
};

class MouseDownEvent : public MouseButtonEvent
{
public:
    using MouseButtonEvent::MouseButtonEvent;
};

class MouseUpEvent : public MouseButtonEvent
{
public:
    using MouseButtonEvent::MouseButtonEvent;
};

class MouseMoveEvent : public PluginEvent
{
public:
    MouseMoveEvent(int x, int y) : m_x(x), m_y(y) {}
    int m_x;
    int m_y;
};

// Sent by PluginCore::SetWindow after attaching, as DetachedEvent is by ClearWindow before
// detaching.
class AttachedEvent : public PluginEvent
{
};

class DetachedEvent : public PluginEvent
{
};

} // namespace FB
