#pragma once

#include <QPointer>

// The one main window of a program: created on the first call of instance(),
// the same pointer afterwards, and null once the window has been destroyed
// (never created again, so a late call during quit cannot bring it back).
template <typename Window>
class WindowSingleton
{
public:
    static Window* instance()
    {
        if (!s_created) {
            s_created = true;
            s_window = new Window(nullptr);
        }
        return s_window.data();
    }

private:
    static inline bool s_created = false;
    static inline QPointer<Window> s_window;
};
