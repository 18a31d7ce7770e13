#pragma once

#include <QString>

namespace ZVCore {

// The look every program starts from; a program's own stylesheet follows it.
class Stylesheets
{
public:
    static const QString initial;
};

} // namespace ZVCore
