#pragma once

#include <QtGlobal>

namespace Platform {

// Lets freed blocks up to `bytes` stay on the heap, as glibc does by itself
// once it has mapped and freed a block that large (and then trims only past
// twice that size). A stream of blocks that size, as a network transfer's
// buffers are, then reuses the same memory instead of being mapped, faulted
// in page by page and returned each time. Never lowers what is set; does
// nothing where the allocator keeps no such rule (it only allocates and
// frees one block).
void keepBlocksOnHeap(qint64 bytes);

// Gives the system back the pages of blocks freed on the heap, which the
// allocator otherwise keeps for blocks to come (those it frees between
// blocks in use too). For after a burst of work that freed much and will
// not come again soon. Nothing where the allocator has no such call.
void releaseFreedHeap();

} // namespace Platform
