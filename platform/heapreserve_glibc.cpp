#include "platform/heapreserve.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace Platform {

namespace {

// glibc's own default for the room added to each growth of the heap.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
constexpr int kDefaultMmapThreshold = 128 * 1024;
constexpr int kMaxMmapThreshold = 32 * 1024 * 1024;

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

    // The room is taken as a few large blocks from the heap (the threshold
    // above which blocks are mapped on their own is raised meanwhile) and
    // freed at once: it is then free heap, which the small allocations
    // after it are cut from, and the pad keeps it from being trimmed.
    struct Range
    {
        uintptr_t from;
        uintptr_t to;
    };
    std::vector<Range> ranges;
    if (mallopt(M_MMAP_THRESHOLD, kMaxMmapThreshold)) {
        std::vector<void*> taken;
        for (qint64 left = pad; left > 0 && taken.size() < 16;) {
            const size_t size = size_t(qMin<qint64>(left, kMaxMmapThreshold - qint64(kLargePage)));
            void* p = malloc(size);
            if (!p)
                break;
            taken.push_back(p);
            ranges.push_back({reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + size});
            left -= qint64(size);
        }
        for (void* p : taken)
            free(p);
        mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
    }

    for (const Range& r : ranges) {
        const uintptr_t from = (r.from + kLargePage - 1) & ~(kLargePage - 1);
        const uintptr_t to = r.to & ~(kLargePage - 1);
        if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0)
            m_largePageBytes += qint64(to - from);
    }
}

HeapReserve::~HeapReserve()
{
    if (m_active)
        mallopt(M_TOP_PAD, kDefaultTopPad);
}

} // namespace Platform
