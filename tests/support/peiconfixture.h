#pragma once

// A PE program built by the test whose one section holds icons: a table of
// icon images by id and one icon group naming ids in any order and number,
// as a hostile or broken installer may leave them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QVector>
#include <QtEndian>

struct PeIconFixture
{
    QMap<quint16, QByteArray> images; // the icon table: id -> image bytes
    QVector<quint16> group;           // the ids the icon group names

    // A PNG image of side pixels in one colour, as icons hold large sizes.
    static QByteArray png(int side, QRgb colour)
    {
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return data;
    }

    // A bitmap image as icons hold small sizes: 32 bits a pixel in one
    // colour, its header claiming width by height.
    static QByteArray bitmap(int side, QRgb colour, qint32 claimedSide = 0)
    {
        const qint32 shown = claimedSide ? claimedSide : side;
        QByteArray data(40, '\0');
        put(&data, 0, 40, 4);
        put(&data, 4, quint32(shown), 4);
        put(&data, 8, quint32(shown * 2), 4);
        put(&data, 12, 1, 2);
        put(&data, 14, 32, 2);
        for (int i = 0; i < side * side; ++i) {
            const char pixel[4] = {char(qBlue(colour)), char(qGreen(colour)), char(qRed(colour)), char(0xff)};
            data.append(pixel, 4);
        }
        data.append(QByteArray(((side + 31) / 32) * 4 * side, '\0')); // the mask: all shown
        return data;
    }

    QByteArray build() const
    {
        // The resource section: the root (icons, then icon groups), each
        // type's table of ids, one language level and data entry per id,
        // then the data.
        const quint32 sectionRva = 0x1000;
        const quint32 fileAlign = 0x200;
        const int icons = images.size();
        const quint32 root = 0;
        const quint32 iconTable = 16 + 2 * 8;
        const quint32 groupTable = iconTable + 16 + 8 * icons;
        const quint32 languages = groupTable + 16 + 8;
        const quint32 dataEntries = languages + (icons + 1) * (16 + 8);
        quint32 dataAt = dataEntries + (icons + 1) * 16;

        QByteArray groupData(6 + 14 * group.size(), '\0');
        put(&groupData, 2, 1, 2);
        put(&groupData, 4, quint32(group.size()), 2);
        for (int i = 0; i < group.size(); ++i) {
            const QByteArray image = images.value(group.at(i));
            const int at = 6 + 14 * i;
            groupData[at] = char(32);
            groupData[at + 1] = char(32);
            put(&groupData, at + 4, 1, 2);
            put(&groupData, at + 6, 32, 2);
            put(&groupData, at + 8, quint32(image.size()), 4);
            put(&groupData, at + 12, group.at(i), 2);
        }

        QByteArray rsrc(int(dataAt), '\0');
        QByteArray blobs;
        auto directory = [&rsrc](quint32 at, int entries) { put(&rsrc, at + 14, quint32(entries), 2); };
        auto addData = [&](int index, const QByteArray& bytes) {
            const quint32 entry = dataEntries + 16 * index;
            put(&rsrc, entry, sectionRva + dataAt + quint32(blobs.size()), 4);
            put(&rsrc, entry + 4, quint32(bytes.size()), 4);
            blobs.append(bytes);
            while (blobs.size() % 8)
                blobs.append('\0');
            return entry;
        };
        auto addLanguage = [&](int index, quint32 entry) {
            const quint32 at = languages + (16 + 8) * index;
            directory(at, 1);
            put(&rsrc, at + 16, 0x409, 4);
            put(&rsrc, at + 20, entry, 4);
            return at | 0x80000000u;
        };
        directory(root, 2);
        put(&rsrc, 16, 3, 4); // RT_ICON
        put(&rsrc, 20, iconTable | 0x80000000u, 4);
        put(&rsrc, 24, 14, 4); // RT_GROUP_ICON
        put(&rsrc, 28, groupTable | 0x80000000u, 4);
        directory(iconTable, icons);
        int index = 0;
        for (auto image = images.constBegin(); image != images.constEnd(); ++image, ++index) {
            put(&rsrc, iconTable + 16 + 8 * index, image.key(), 4);
            put(&rsrc, iconTable + 16 + 8 * index + 4, addLanguage(index, addData(index, image.value())), 4);
        }
        directory(groupTable, 1);
        put(&rsrc, groupTable + 16, 1, 4);
        put(&rsrc, groupTable + 20, addLanguage(icons, addData(icons, groupData)), 4);
        rsrc += blobs;
        while (rsrc.size() % fileAlign)
            rsrc.append('\0');

        // DOS header, PE header, a 64-bit optional header and one section.
        QByteArray pe(int(fileAlign), '\0');
        pe[0] = 'M';
        pe[1] = 'Z';
        put(&pe, 0x3c, 0x40, 4);
        pe.replace(0x40, 4, QByteArray("PE\0\0", 4));
        const int coff = 0x44;
        put(&pe, coff, 0x8664, 2);
        put(&pe, coff + 2, 1, 2);
        put(&pe, coff + 16, 240, 2);
        put(&pe, coff + 18, 0x22, 2);
        const int optional = coff + 20;
        put(&pe, optional, 0x20b, 2);
        put(&pe, optional + 32, 0x1000, 4); // section alignment
        put(&pe, optional + 36, fileAlign, 4);
        put(&pe, optional + 56, sectionRva + quint32(rsrc.size()), 4); // image size
        put(&pe, optional + 60, fileAlign, 4); // headers' size
        put(&pe, optional + 108, 16, 4);
        put(&pe, optional + 112 + 16, sectionRva, 4); // the resource directory
        put(&pe, optional + 112 + 20, quint32(rsrc.size()), 4);
        const int section = optional + 240;
        pe.replace(section, 5, ".rsrc");
        put(&pe, section + 8, quint32(rsrc.size()), 4);
        put(&pe, section + 12, sectionRva, 4);
        put(&pe, section + 16, quint32(rsrc.size()), 4);
        put(&pe, section + 20, fileAlign, 4);
        put(&pe, section + 36, 0x40000040u, 4);
        return pe + rsrc;
    }

    // A group naming one tiny image 65,535 times.
    static PeIconFixture oneImageNamedOverAndOver()
    {
        PeIconFixture fixture;
        fixture.images.insert(1, bitmap(4, qRgb(255, 0, 0)));
        fixture.group.fill(1, 0xffff);
        return fixture;
    }

    // A group naming 65,535 ids that a table of 3,900 images lacks.
    static PeIconFixture missingIdsOverALargeTable()
    {
        PeIconFixture fixture;
        const QByteArray image = bitmap(4, qRgb(0, 0, 255));
        for (quint16 id = 1; id <= 3900; ++id)
            fixture.images.insert(id, image);
        for (int i = 0; i < 0xffff; ++i)
            fixture.group.append(quint16(3901 + i % (0xffff - 3900)));
        return fixture;
    }

    // An icon of one PNG image side pixels square.
    static PeIconFixture onePng(int side, QRgb colour)
    {
        PeIconFixture fixture;
        fixture.images.insert(1, png(side, colour));
        fixture.group.append(1);
        return fixture;
    }

private:
    static void put(QByteArray* data, quint32 at, quint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            (*data)[int(at) + i] = char((value >> (8 * i)) & 0xff);
    }
};
