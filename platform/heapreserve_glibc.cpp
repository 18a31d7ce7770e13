#include "platform/heapreserve.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace Platform {

namespace {

// glibc's own default for the room added to each growth of the heap.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
constexpr size_t kStep = 64 * 1024; // under the mmap threshold: taken from the heap

} // namespace

bool HeapReserve::supported()
{
    return true;
}

HeapReserve::HeapReserve(qint64 bytes)
{
    if (bytes <= 0)
        return;
    const int pad = int(qMin<qint64>(bytes, INT_MAX / 2));
    if (!mallopt(M_TOP_PAD, pad))
        return;
    m_active = true;

    // Take the heap's free end in steps until the heap grows: the growth
    // then carries the whole pad. Freed again, it all stays at the end.
    const auto* before = static_cast<const char*>(sbrk(0));
    const size_t tries = mallinfo2().keepcost / kStep + 64;
    std::vector<void*> taken;
    taken.reserve(tries);
    while (taken.size() < tries && static_cast<const char*>(sbrk(0)) == before) {
        void* p = malloc(kStep);
        if (!p)
            break;
        taken.push_back(p);
    }
    for (void* p : taken)
        free(p);
    const auto* after = static_cast<const char*>(sbrk(0));
    if (after <= before)
        return;

    const uintptr_t from = (reinterpret_cast<uintptr_t>(before) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(after) & ~(kLargePage - 1);
    if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0)
        m_largePageBytes = qint64(to - from);
}

HeapReserve::~HeapReserve()
{
    if (m_active)
        mallopt(M_TOP_PAD, kDefaultTopPad);
}

} // namespace Platform
