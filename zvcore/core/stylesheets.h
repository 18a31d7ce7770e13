#pragma once

#include <QString>

class QWidget;

namespace ZVCore {

// The look every program starts from; a program's own stylesheet follows it.
class Stylesheets
{
public:
    static const QString initial;

    // Styles widget again after a property or name its rules select on has
    // changed. One not yet styled is left alone: it is styled when first
    // shown, and styling it now too would double the cost of building it.
    static void restyle(QWidget* widget);
};

} // namespace ZVCore
