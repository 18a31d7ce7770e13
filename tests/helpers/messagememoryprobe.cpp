// Parses one hostile catalogue message built in memory and prints
// "<parsed 0|1> <message bytes> <peak memory the parse added, bytes>", the
// peak read from the kernel's high-water mark, so that a test can bound what
// a message costs. Usage: messagememoryprobe <kind>

#include "support/procstatus.h"
#include "zvcore/net/message.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QtEndian>

namespace {

qint64 peakBytes()
{
    const qint64 kb = processStatusKb("VmHWM");
    return kb < 0 ? -1 : kb * 1024;
}

QByteArray typeWord(qint32 type)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<qint32>(type, out.data());
    return out;
}

// 16 raw parameters of just under 1 MiB each, each item made by part.
QByteArray sixteenRaw(const std::function<QByteArray()>& part)
{
    QByteArray out = typeWord(3003);
    const QByteArray one = part();
    out.reserve(4 + 16 * one.size());
    for (int i = 0; i < 16; ++i)
        out += one;
    return out;
}

QByteArray build(const QByteArray& kind)
{
    const int mib = 1024 * 1024;
    if (kind == "nested tags") // tag(tag(...(0)))
        return sixteenRaw([&] { return QByteArray(mib - 1, char(0xc6)) + QByteArray(1, 0); });
    if (kind == "nested arrays") // [[[...[0]...]]]
        return sixteenRaw([&] { return QByteArray(mib - 1, char(0x81)) + QByteArray(1, 0); });
    if (kind == "wide small arrays") { // [_ [0], [0], ...]
        return sixteenRaw([&] {
            QByteArray item("\x9f");
            while (item.size() < mib - 3)
                item += QByteArray::fromHex("8100");
            return item + "\xff";
        });
    }
    if (kind == "tagged small maps") { // [_ tag({0: 0}), ...]
        return sixteenRaw([&] {
            QByteArray item("\x9f");
            while (item.size() < mib - 5)
                item += QByteArray::fromHex("c6a10000");
            return item + "\xff";
        });
    }
    if (kind == "most entries, fewest bytes") { // 200,000 entries {0: 1, 1: 1}
        QByteArray out = typeWord(6006) + QByteArray::fromHex("9a00030d40");
        out.reserve(out.size() + 200000 * 5);
        for (int i = 0; i < 200000; ++i)
            out += QByteArray::fromHex("a200010101");
        return out;
    }
    return QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray bytes = build(argc > 1 ? QByteArray(argv[1]) : QByteArray());
    if (bytes.isEmpty())
        return 2;
    const qint64 before = peakBytes();
    bool parsed = false;
    {
        ZVModel::Message message;
        parsed = message.fromBytes(bytes);
    }
    const qint64 after = peakBytes();
    QTextStream(stdout) << (parsed ? 1 : 0) << ' ' << bytes.size() << ' ' << (after - before) << '\n';
    return 0;
}
