#include "platform/cputime.h"

#include <sys/resource.h>

namespace Platform {

namespace {

qint64 microseconds(const timeval& time)
{
    return qint64(time.tv_sec) * 1000000 + time.tv_usec;
}

qint64 usage(int who)
{
    rusage value{};
    if (::getrusage(who, &value) != 0)
        return -1;
    return microseconds(value.ru_utime) + microseconds(value.ru_stime);
}

} // namespace

qint64 processCpuMicroseconds()
{
    return usage(RUSAGE_SELF);
}

qint64 endedChildrenCpuMicroseconds()
{
    return usage(RUSAGE_CHILDREN);
}

} // namespace Platform
