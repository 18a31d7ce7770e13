// Memory bombs against the catalogue message reader: messages built to cost
// far more to read than their size. Each bomb is read in a child process of
// its own, which reports the time the read took and how far its peak
// resident memory rose above what it held before the read (the message's
// own bytes included). Run by hand:
//   build/benchmarks/bench_messagebombs            all bombs, one line each
//   build/benchmarks/bench_messagebombs <bomb>     one bomb, in this process

#include "zvcore/net/message.h"
#include "zvcore/net/protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QtEndian>

#include <functional>
#include <map>

namespace {

QByteArray typeWord(qint32 type)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(type, bytes.data());
    return bytes;
}

// A CBOR head of the given major type and count.
QByteArray head(int major, quint64 count)
{
    QByteArray bytes;
    if (count < 24) {
        bytes.append(char(major << 5 | int(count)));
    } else if (count <= 0xffffffffu) {
        bytes.append(char(major << 5 | 26));
        QByteArray word(4, Qt::Uninitialized);
        qToBigEndian(quint32(count), word.data());
        bytes.append(word);
    } else {
        bytes.append(char(major << 5 | 27));
        QByteArray word(8, Qt::Uninitialized);
        qToBigEndian(count, word.data());
        bytes.append(word);
    }
    return bytes;
}

// One raw parameter of the largest size allowed: an array of values, each
// wrapped in single-byte heads (tags or one-item arrays) as deep as the
// reader goes.
QByteArray nested(char wrapper)
{
    const QByteArray item = QByteArray(60, wrapper) + QByteArray(1, '\0');
    QByteArray bytes(1, char(0x9f)); // an array of unstated length
    while (bytes.size() + item.size() < int(ZVNet::MaxRawParameterSize))
        bytes += item;
    return bytes + QByteArray(1, char(0xff));
}

QByteArray rawParameters(char wrapper)
{
    QByteArray bytes = typeWord(ZVNet::ServerReady);
    for (int i = 0; i < ZVNet::MaxParameters; ++i)
        bytes += nested(wrapper);
    return bytes;
}

QByteArray entryList(int entries, const QByteArray& entry)
{
    QByteArray bytes = typeWord(ZVNet::SoftwareListReply) + head(4, quint64(entries));
    for (int i = 0; i < entries; ++i)
        bytes += entry;
    return bytes;
}

const std::map<QString, std::function<QByteArray()>>& bombs()
{
    static const std::map<QString, std::function<QByteArray()>> all = {
        // 16 raw parameters of 1 MiB each, of nested tags.
        {QStringLiteral("nested-tags"), [] { return rawParameters(char(0xc6)); }},
        // The same with one-item arrays.
        {QStringLiteral("nested-arrays"), [] { return rawParameters(char(0x81)); }},
        // The most entries a list may hold, each the smallest entry: {0: 1, 1: 1}.
        {QStringLiteral("smallest-entries"),
         [] { return entryList(int(ZVNet::MaxListItems), QByteArray("\xa2\x00\x01\x01\x01", 5)); }},
        // A list that claims 2^32 - 1 entries and holds none.
        {QStringLiteral("claimed-length"),
         [] { return typeWord(ZVNet::SoftwareListReply) + head(4, 0xffffffffu); }},
        // An unknown key whose byte string claims 1.7 GiB and holds nothing:
        // skipping it makes Qt's reader allocate the claimed size.
        {QStringLiteral("claimed-string"), [] {
             return entryList(1, QByteArray("\xa3\x00\x01\x01\x01\x18\x63", 7) + head(2, 0x6ce58a02u));
         }},
        // A 1 MiB text in chunks of one byte (an indefinite-length text).
        {QStringLiteral("one-byte-chunks"), [] {
             QByteArray entry("\xa3\x00\x01\x01\x01\x02\x7f", 7);
             for (int i = 0; i < 1024 * 1024; ++i)
                 entry += QByteArray("\x61x", 2);
             return entryList(1, entry + QByteArray(1, char(0xff)));
         }},
    };
    return all;
}

qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int runOne(const QString& name)
{
    const auto it = bombs().find(name);
    if (it == bombs().end())
        return 2;
    const QByteArray bytes = it->second();
    const qint64 before = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    ZVModel::Message message;
    const bool parsed = message.fromBytes(bytes);
    const qint64 ms = timer.elapsed();
    const qint64 peak = statusKb("VmHWM:");
    QTextStream(stdout) << bytes.size() << ' ' << (parsed ? "parsed" : "refused") << ' ' << ms << ' '
                        << (peak - before) / 1024 << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        return runOne(QString::fromLocal8Bit(argv[1]));

    QTextStream out(stdout);
    out << "bomb                 message MiB  result    read ms  peak rise MiB  rise/size" << Qt::endl;
    for (const auto& bomb : bombs()) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {bomb.first});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            out << bomb.first << ": child failed" << Qt::endl;
            continue;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        const double size = f.value(0).toDouble() / (1024 * 1024);
        const double rise = f.value(3).toDouble();
        out << qSetFieldWidth(20) << Qt::left << bomb.first << qSetFieldWidth(12) << Qt::right
            << QString::number(size, 'f', 2) << qSetFieldWidth(9) << QString::fromLatin1(f.value(1))
            << qSetFieldWidth(11) << QString::fromLatin1(f.value(2)) << qSetFieldWidth(15) << rise
            << qSetFieldWidth(11) << QString::number(size > 0 ? rise / size : 0, 'f', 1) << qSetFieldWidth(0)
            << Qt::endl;
    }
    return 0;
}
