#include "platform/peresources.h"

#include "platform/regularfile.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <QtEndian>

#include <cerrno>
#include <unistd.h>

namespace Platform {

namespace {

const quint32 rtIcon = 3;
const quint32 rtGroupIcon = 14;
const quint32 rtVersion = 16;

// What one read takes out of a file that any installer may have written: the
// fixed version information lies in the first bytes of its block; one icon
// image, and one icon with all its images, are far below these.
const quint32 versionBytes = 4096;
const quint32 iconGroupBytes = 6 + 14 * 0xffff;
const quint32 iconImageBytes = 4 * 1024 * 1024;
const int iconBytes = 16 * 1024 * 1024;
// Icons hold a few sizes in a few colour depths.
const int maxIconImages = 64;
// All that one look at a file may read: one icon with all its images and
// the tables that lead to them, however they point at each other.
const quint64 readBudget = 32 * 1024 * 1024;

// length bytes at offset of the open file fd; false when fewer are there
// (the file was cut short meanwhile) or on an error.
bool readAt(int fd, quint64 offset, void* into, size_t length)
{
    auto* out = static_cast<char*>(into);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A PE file read in small pieces, each checked against the size the file
// had when it was opened. Nothing is mapped: another program may cut the
// file short or rewrite it at any moment (an updater), which must give a
// failed read, never a fault. After any read fails, the file gives nothing.
class PeFile
{
public:
    explicit PeFile(const QString& path) : m_file(path)
    {
        if (!m_file.isValid() || m_file.size() < 0x40)
            return;
        m_size = static_cast<quint64>(m_file.size());
        m_valid = readHeaders() && !m_failed;
    }

    PeFile(const PeFile&) = delete;
    PeFile& operator=(const PeFile&) = delete;

    bool isValid() const { return m_valid && !m_failed; }

    // Entries of a resource type in directory order, each the offset of its
    // first language's data entry.
    QVector<quint32> resources(quint32 type) const
    {
        QVector<quint32> found;
        quint32 typeDir = 0;
        if (!findEntry(0, type, &typeDir) || !(typeDir & 0x80000000u))
            return found;
        const quint64 names = m_resourceBase + (typeDir & 0x7fffffffu);
        const quint32 count = u16(names + 12) + u16(names + 14);
        for (quint32 i = 0; i < count && i < 4096; ++i) {
            const quint64 entry = names + 16 + 8ull * i;
            if (!inside(entry, 8))
                break;
            quint32 data = 0;
            if (dataEntryOf(u32(entry + 4), &data))
                found.append(data);
        }
        return found;
    }

    // The data entries of a resource type by numeric id, read in one pass
    // over its table: looking many ids up costs one read of the table, not
    // one walk of it for each id.
    QHash<quint32, quint32> resourcesById(quint32 type) const
    {
        QHash<quint32, quint32> found;
        quint32 typeDir = 0;
        if (!findEntry(0, type, &typeDir) || !(typeDir & 0x80000000u))
            return found;
        const quint64 dir = m_resourceBase + (typeDir & 0x7fffffffu);
        if (!inside(dir, 16))
            return found;
        const quint32 count = u16(dir + 12) + u16(dir + 14);
        if (!inside(dir + 16, 8ull * count))
            return found;
        QByteArray table(static_cast<int>(8 * count), Qt::Uninitialized);
        if (!read(dir + 16, table.data(), table.size()))
            return found;
        const auto* entries = reinterpret_cast<const uchar*>(table.constData());
        for (quint32 i = 0; i < count; ++i) {
            const quint32 name = qFromLittleEndian<quint32>(entries + 8 * i);
            if (!(name & 0x80000000u) && !found.contains(name))
                found.insert(name, qFromLittleEndian<quint32>(entries + 8 * i + 4));
        }
        return found;
    }

    // The data entry a name's entry leads to (through the language level:
    // its first language); false when it leads to none.
    bool dataEntryOf(quint32 next, quint32* dataEntry) const
    {
        if (next & 0x80000000u) {
            const quint64 languages = m_resourceBase + (next & 0x7fffffffu);
            if (u16(languages + 12) + u16(languages + 14) == 0 || !inside(languages + 16, 8))
                return false;
            next = u32(languages + 16 + 4);
            if (next & 0x80000000u)
                return false;
        }
        *dataEntry = next;
        return true;
    }

    // The bytes a data entry (offset from the resource base) points at; none
    // when they are more than maxBytes, unless truncate, which takes the
    // first maxBytes.
    bool dataOf(quint32 dataEntry, QByteArray* data, quint32 maxBytes, bool truncate = false) const
    {
        const quint64 at = m_resourceBase + dataEntry;
        if (!inside(at, 16))
            return false;
        quint64 offset = 0;
        quint32 size = u32(at + 4);
        if (size > maxBytes) {
            if (!truncate)
                return false;
            size = maxBytes;
        }
        if (!rvaToOffset(u32(at), &offset) || !inside(offset, size))
            return false;
        QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
        if (!read(offset, bytes.data(), size))
            return false;
        *data = bytes;
        return true;
    }

private:
    // The tables are read through a few cached blocks: they lie close
    // together, and one system call a table entry would be slow.
    static constexpr quint64 blockSize = 4096;
    static const int blockCount = 8;
    struct Block
    {
        quint64 start = ~quint64(0);
        quint64 length = 0;
        uchar bytes[blockSize];
    };

    bool inside(quint64 offset, quint64 length) const { return offset <= m_size && length <= m_size - offset; }

    // length bytes at offset, inside the file; false (and the file failed)
    // when they cannot be read whole or the reads went past the budget.
    bool read(quint64 offset, void* into, quint64 length) const
    {
        if (m_failed)
            return false;
        if (!inside(offset, length) || length > readBudget - m_spent) {
            m_failed = true;
            return false;
        }
        m_spent += length;
        if (!readAt(m_file.handle(), offset, into, static_cast<size_t>(length))) {
            m_failed = true;
            return false;
        }
        return true;
    }

    // The byte at offset, inside the file; 0 once a read has failed.
    uchar byteAt(quint64 at) const
    {
        const quint64 start = at - at % blockSize;
        for (const Block& block : m_blocks) {
            if (block.start == start)
                return at - start < block.length ? block.bytes[at - start] : 0;
        }
        Block& block = m_blocks[m_nextBlock];
        m_nextBlock = (m_nextBlock + 1) % blockCount;
        block.start = start;
        block.length = qMin(blockSize, m_size - start);
        if (!read(start, block.bytes, block.length))
            block.length = 0;
        return at - start < block.length ? block.bytes[at - start] : 0;
    }

    quint16 u16(quint64 at) const
    {
        return inside(at, 2) ? static_cast<quint16>(byteAt(at) | (byteAt(at + 1) << 8)) : 0;
    }
    quint32 u32(quint64 at) const
    {
        return inside(at, 4) ? static_cast<quint32>(u16(at)) | (static_cast<quint32>(u16(at + 2)) << 16) : 0;
    }

    bool readHeaders()
    {
        if (byteAt(0) != 'M' || byteAt(1) != 'Z')
            return false;
        const quint64 pe = u32(0x3c);
        if (!inside(pe, 24) || u32(pe) != 0x00004550u)
            return false;
        const quint32 sections = u16(pe + 6);
        const quint64 optional = pe + 24;
        const quint32 optionalSize = u16(pe + 20);
        quint64 directories = 0;
        quint32 directoryCount = 0;
        switch (u16(optional)) {
        case 0x10b: directories = optional + 96; directoryCount = u32(optional + 92); break;
        case 0x20b: directories = optional + 112; directoryCount = u32(optional + 108); break;
        default: return false;
        }
        if (directoryCount < 3 || !inside(directories + 16, 8))
            return false;
        const quint32 resourceRva = u32(directories + 16);
        m_sectionTable = optional + optionalSize;
        m_sectionCount = sections;
        quint64 base = 0;
        if (resourceRva == 0 || !rvaToOffset(resourceRva, &base) || !inside(base, 16))
            return false;
        m_resourceBase = base;
        return true;
    }

    bool rvaToOffset(quint32 rva, quint64* offset) const
    {
        for (quint32 i = 0; i < m_sectionCount && i < 96; ++i) {
            const quint64 section = m_sectionTable + 40ull * i;
            if (!inside(section, 40))
                return false;
            const quint32 address = u32(section + 12);
            const quint32 length = qMax(u32(section + 8), u32(section + 16));
            if (rva >= address && rva - address < length) {
                *offset = static_cast<quint64>(u32(section + 20)) + (rva - address);
                return true;
            }
        }
        return false;
    }

    // The entry with numeric id in the directory at dirOffset (from the
    // resource base); *next is its OffsetToData.
    bool findEntry(quint32 dirOffset, quint32 id, quint32* next) const
    {
        const quint64 dir = m_resourceBase + dirOffset;
        if (!inside(dir, 16))
            return false;
        const quint32 count = u16(dir + 12) + u16(dir + 14);
        for (quint32 i = 0; i < count; ++i) {
            const quint64 entry = dir + 16 + 8ull * i;
            if (!inside(entry, 8))
                return false;
            const quint32 name = u32(entry);
            if (!(name & 0x80000000u) && name == id) {
                *next = u32(entry + 4);
                return true;
            }
        }
        return false;
    }

    RegularFile m_file;
    quint64 m_size = 0;
    mutable Block m_blocks[blockCount];
    mutable int m_nextBlock = 0;
    mutable quint64 m_spent = 0;
    mutable bool m_failed = false;
    quint64 m_sectionTable = 0;
    quint32 m_sectionCount = 0;
    quint64 m_resourceBase = 0;
    bool m_valid = false;
};

quint16 le16(const QByteArray& data, int at)
{
    return static_cast<quint16>(static_cast<uchar>(data.at(at)) | (static_cast<uchar>(data.at(at + 1)) << 8));
}

quint32 le32(const QByteArray& data, int at)
{
    return le16(data, at) | (static_cast<quint32>(le16(data, at + 2)) << 16);
}

void put16(QByteArray* out, quint16 v)
{
    out->append(static_cast<char>(v & 0xff));
    out->append(static_cast<char>(v >> 8));
}

void put32(QByteArray* out, quint32 v)
{
    put16(out, static_cast<quint16>(v & 0xffff));
    put16(out, static_cast<quint16>(v >> 16));
}

} // namespace

PeMachine peMachine(const QString& path)
{
    const RegularFile file(path);
    if (!file.isValid())
        return PeMachine::NotPe;
    auto readInside = [&file](quint64 offset, uchar* into, size_t length) {
        if (offset > static_cast<quint64>(file.size()) || length > static_cast<quint64>(file.size()) - offset)
            return false;
        return readAt(file.handle(), offset, into, length);
    };
    uchar dos[0x40];
    if (!readInside(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return PeMachine::NotPe;
    const quint64 pe = dos[0x3c] | (dos[0x3d] << 8) | (dos[0x3e] << 16) | (static_cast<quint64>(dos[0x3f]) << 24);
    uchar header[6];
    if (!readInside(pe, header, sizeof header) || header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
        return PeMachine::NotPe;
    switch (header[4] | (header[5] << 8)) {
    case 0x014c: return PeMachine::X86;
    case 0x8664: return PeMachine::X64;
    default: return PeMachine::Other;
    }
}

QString peFileVersion(const QString& path)
{
    PeFile pe(path);
    if (!pe.isValid())
        return QString();
    const QVector<quint32> versions = pe.resources(rtVersion);
    QByteArray block;
    if (versions.isEmpty() || !pe.dataOf(versions.first(), &block, versionBytes, true) || !pe.isValid())
        return QString();
    // VS_VERSIONINFO: three words, the key "VS_VERSION_INFO", padding to 4,
    // then VS_FIXEDFILEINFO.
    static const QByteArray key = QByteArray::fromRawData("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32);
    if (block.size() < 6 + 32 || block.mid(6, 32) != key || le16(block, 2) < 52)
        return QString();
    const int fixed = (6 + 32 + 3) & ~3;
    if (block.size() < fixed + 52 || le32(block, fixed) != 0xFEEF04BDu)
        return QString();
    const quint32 ms = le32(block, fixed + 8);
    const quint32 ls = le32(block, fixed + 12);
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xffff).arg(ls >> 16).arg(ls & 0xffff);
}

int peIconCount(const QString& path)
{
    PeFile pe(path);
    if (!pe.isValid())
        return 0;
    const int count = pe.resources(rtGroupIcon).size();
    return pe.isValid() ? count : 0;
}

QByteArray peIconAsIco(const QString& path, int index)
{
    PeFile pe(path);
    if (!pe.isValid())
        return QByteArray();
    const QVector<quint32> groups = pe.resources(rtGroupIcon);
    QByteArray group;
    if (index < 0 || index >= groups.size() || !pe.dataOf(groups.at(index), &group, iconGroupBytes) || group.size() < 6)
        return QByteArray();
    // The group's ids are looked up in the icon table read once; each image
    // is taken once however often the group names it, and no more images
    // than an icon ever holds.
    const QHash<quint32, quint32> table = pe.resourcesById(rtIcon);
    const int count = le16(group, 4);
    QVector<QByteArray> images;
    QVector<int> entries;
    QSet<quint32> taken;
    int total = 0;
    for (int i = 0; i < count && 6 + 14 * (i + 1) <= group.size() && images.size() < maxIconImages; ++i) {
        const quint32 id = le16(group, 6 + 14 * i + 12);
        const auto found = table.constFind(id);
        if (found == table.constEnd() || taken.contains(id))
            continue;
        taken.insert(id);
        QByteArray image;
        quint32 dataEntry = 0;
        if (!pe.dataEntryOf(found.value(), &dataEntry) || !pe.dataOf(dataEntry, &image, iconImageBytes) || image.isEmpty())
            continue;
        if (total + image.size() > iconBytes)
            break;
        total += image.size();
        images.append(image);
        entries.append(6 + 14 * i);
    }
    // A file cut short meanwhile gives no icon, not a part of one.
    if (images.isEmpty() || !pe.isValid())
        return QByteArray();
    QByteArray ico;
    put16(&ico, 0);
    put16(&ico, 1);
    put16(&ico, static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * images.size();
    for (int i = 0; i < images.size(); ++i) {
        ico.append(group.mid(entries.at(i), 8)); // size, colours, planes, bits
        put32(&ico, static_cast<quint32>(images.at(i).size()));
        put32(&ico, offset);
        offset += images.at(i).size();
    }
    for (const QByteArray& image : images)
        ico.append(image);
    return ico;
}

} // namespace Platform
