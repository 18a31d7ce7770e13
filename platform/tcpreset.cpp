/*
 * Socket helpers for TCP tests: one sets a zero linger so that close() resets the connection, and
 * the other asks the kernel how many bytes its send queue still holds.
 */
#include "platform/tcpreset.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

namespace Platform {

bool setResetOnClose(qintptr socketDescriptor)
{
    // A zero linger time makes close() abort the connection.
    linger value{};
    value.l_onoff = 1;
    value.l_linger = 0;
    return ::setsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0;
}

qint64 unsentBytes(qintptr socketDescriptor)
{
    int count = 0;
    // A failed ioctl leaves the count unknown, which is reported as -1.
    if (::ioctl(static_cast<int>(socketDescriptor), SIOCOUTQ, &count) != 0)
        return -1;
    return count;
}

} // namespace Platform
