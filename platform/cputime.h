#pragma once

#include <QtGlobal>

namespace Platform {

// CPU time (user and system, microseconds) used so far by this process, all
// its threads together.
qint64 processCpuMicroseconds();

// CPU time (user and system, microseconds) of this process's children that
// have ended and been waited for.
qint64 endedChildrenCpuMicroseconds();

} // namespace Platform
