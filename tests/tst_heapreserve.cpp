// Room made on the heap for a large catalogue: what is allocated while it
// lives lies in memory that may take large pages, and once it is gone the
// heap gives freed memory back to the system as before.

#include "platform/heapreserve.h"
#include "support/procstatus.h"

#include <QFile>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

qint64 residentKb()
{
    return processStatusKb("VmRSS");
}

// The "THPeligible" line of the mapping that holds address: 1 when the
// kernel may back it with large pages, -1 when not found.
int largePageEligible(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    const auto at = quintptr(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        // A mapping's first line starts with its range; the lines after it
        // name their field first.
        if (dash > 0 && space > dash && !line.left(space).contains(':')) {
            bool ok1 = false;
            bool ok2 = false;
            const quintptr from = line.left(dash).toULongLong(&ok1, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            inside = ok1 && ok2 && at >= from && at < to;
        } else if (inside && line.startsWith("THPeligible:")) {
            return line.mid(12).trimmed().toInt();
        }
    }
    return -1;
}

bool largePagesOffered()
{
    QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return setting.open(QIODevice::ReadOnly) && !setting.readAll().contains("[never]");
}

// Many small blocks, written to, as a catalogue's entries are.
std::vector<std::unique_ptr<char[]>> burst(qint64 bytes, int block)
{
    std::vector<std::unique_ptr<char[]>> blocks;
    for (qint64 made = 0; made < bytes; made += block) {
        blocks.emplace_back(new char[size_t(block)]);
        std::memset(blocks.back().get(), 1, size_t(block));
    }
    return blocks;
}

} // namespace

class TestHeapReserve : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void burstLiesInLargePageMemory();
    void freedMemoryGoesBackAfterwards();
};

void TestHeapReserve::init()
{
    if (!Platform::HeapReserve::supported())
        QSKIP("this build's allocator is not glibc's (sanitizers)");
}

void TestHeapReserve::burstLiesInLargePageMemory()
{
    if (!largePagesOffered())
        QSKIP("the system offers no large pages");
    Platform::HeapReserve room(64 * MiB);
    QVERIFY(room.largePageBytes() >= 32 * MiB);
    const auto blocks = burst(16 * MiB, 512);
    QCOMPARE(largePageEligible(blocks.back().get()), 1);
    QCOMPARE(largePageEligible(blocks[blocks.size() / 2].get()), 1);
}

void TestHeapReserve::freedMemoryGoesBackAfterwards()
{
    // While the room lives, memory freed at the heap's end is kept for it.
    {
        Platform::HeapReserve room(64 * MiB);
        auto blocks = burst(32 * MiB, 4096);
        const qint64 full = residentKb();
        blocks.clear();
        QVERIFY2(residentKb() > full - 8 * 1024, "freed memory was given back while the room lived");
    }
    // Afterwards the heap trims as before: a freed burst larger than the
    // room, so reaching the heap's end, goes back.
    auto blocks = burst(128 * MiB, 4096);
    const qint64 full = residentKb();
    blocks.clear();
    const qint64 after = residentKb();
    QVERIFY2(after < full - 32 * 1024, qPrintable(QStringLiteral("resident %1 KiB, was %2 KiB").arg(after).arg(full)));
}

QTEST_APPLESS_MAIN(TestHeapReserve)
#include "tst_heapreserve.moc"
