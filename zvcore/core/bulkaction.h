#pragma once

#include <QList>
#include <QVariant>

namespace ZVCore {

// Applies one change to many widgets at once.
class BulkAction
{
public:
    template <typename W>
    static void setProperty(const QList<W*>& widgets, const char* name, const QVariant& value)
    {
        for (W* w : widgets) {
            if (w)
                w->setProperty(name, value);
        }
    }

    template <typename W>
    static void setVisible(const QList<W*>& widgets, const bool& visible)
    {
        for (W* w : widgets) {
            if (w)
                w->setVisible(visible);
        }
    }
};

} // namespace ZVCore
