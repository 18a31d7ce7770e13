#include "platform/heapreserve.h"

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace Platform {

namespace {

// glibc's own default for the room added to each growth of the heap.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
// As large as glibc lets blocks stay on the heap (32 MiB), less a large
// page: few blocks, lying side by side.
constexpr int kBlock = 30 * 1024 * 1024;
constexpr int kSlack = 64; // a chunk header and then some
constexpr size_t kMaxBlocks = 512;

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

    // The room is taken from the heap as a few large blocks (blocks that
    // size would be mapped on their own: the threshold is raised to them)
    // and freed at once. It is then free heap, which the small allocations
    // after it are cut from; the pad keeps it from being trimmed.
    struct Range
    {
        uintptr_t from;
        uintptr_t to;
    };
    std::vector<Range> ranges;
    if (mallopt(M_MMAP_THRESHOLD, kBlock)) {
        std::vector<void*> taken;
        for (qint64 left = pad; left > 0 && taken.size() < kMaxBlocks; left -= kBlock) {
            void* p = malloc(kBlock - kSlack);
            if (!p)
                break;
            taken.push_back(p);
            const auto from = reinterpret_cast<uintptr_t>(p);
            // Blocks cut one after another from the heap's end lie side by
            // side, a chunk header apart.
            if (!ranges.empty() && from >= ranges.back().to && from - ranges.back().to <= kSlack)
                ranges.back().to = from + kBlock - kSlack;
            else
                ranges.push_back({from, from + kBlock - kSlack});
        }
        for (void* p : taken)
            free(p);
    }
    // Had the blocks been mapped on their own and freed, glibc would now
    // keep blocks of that size on the heap (and trim only past twice it):
    // it is left in that state rather than back at its first defaults.
    mallopt(M_TRIM_THRESHOLD, 2 * kBlock);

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
