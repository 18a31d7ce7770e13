#include "platform/heapblocks.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Platform {

namespace {

// Where the block goes, so that the compiler keeps its allocation.
void* volatile g_block = nullptr;

} // namespace

void keepBlocksOnHeap(qint64 bytes)
{
    if (bytes <= 0)
        return;
    // glibc maps a block above its threshold on its own; freeing it raises
    // the threshold to its size. Below the threshold it is plain heap.
    g_block = std::malloc(static_cast<size_t>(bytes));
    std::free(g_block);
    g_block = nullptr;
}

void releaseFreedHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace Platform
