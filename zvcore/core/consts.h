#pragma once

#include <QString>

namespace ZVCore {

class Consts
{
public:
    static const QString programName;
};

} // namespace ZVCore
