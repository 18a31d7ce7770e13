#pragma once

#include <QtGlobal>

namespace Platform {

// Room on the heap for a burst of small allocations that stay (a large
// catalogue being read and filled), made at once and backed by large pages
// where the system offers them: the burst then costs a few page faults
// instead of one for every 4 KiB, which on a virtual machine was most of a
// cached start. Nothing is touched ahead: untouched room costs no memory.
// While it lives, freed memory at the heap's end is kept for the burst;
// afterwards the heap trims again, past twice the size of the blocks the
// room was taken in (as glibc's own rule has it once such a block was
// freed). Main thread only; the stub used with sanitizers or another C
// library does nothing.
class HeapReserve
{
public:
    explicit HeapReserve(qint64 bytes);
    ~HeapReserve();

    HeapReserve(const HeapReserve&) = delete;
    HeapReserve& operator=(const HeapReserve&) = delete;

    // Whether this build can make room at all (not the stub).
    static bool supported();

    // Bytes of new heap backed by large pages; 0 when none were made.
    qint64 largePageBytes() const { return m_largePageBytes; }

private:
    bool m_active = false;
    qint64 m_largePageBytes = 0;
};

} // namespace Platform
