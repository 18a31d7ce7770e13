#include "platform/heapreserve.h"

namespace Platform {

// Sanitizers bring their own allocator; other C libraries their own rules.
bool HeapReserve::supported()
{
    return false;
}

HeapReserve::HeapReserve(qint64) {}

HeapReserve::~HeapReserve() = default;

} // namespace Platform
