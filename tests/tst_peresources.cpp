// Versions and icons out of a real Windows program built with MinGW-w64
// (fixed version 1.2.3.4, a 16-pixel red icon and a 32-pixel blue one), and
// damaged or foreign files that must give nothing.

#include "uninstallsoftitem.h"

#include "platform/peresources.h"
#include "support/peiconfixture.h"
#include "zvcore/core/commonfunc.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <atomic>
#include <thread>

class TestPeResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionOfTheFixedInformation();
    void iconsOfTheProgram_data();
    void iconsOfTheProgram();
    void damagedFilesGiveNothing_data();
    void damagedFilesGiveNothing();
    void fileRewrittenWhileRead();
    void hostileIconGroups_data();
    void hostileIconGroups();
    void largePicturesAtTheSizeDrawn_data();
    void largePicturesAtTheSizeDrawn();
    void failedReadRememberedUntilTheFileChanges();
    void kindOfProgram_data();
    void kindOfProgram();

private:
    QByteArray sample() const;
    QString copy(const QString& windowsName, const QByteArray& data);

    // The prefix that every Windows path in these tests resolves into. It is created once in
    // initTestCase and kept for all the tests.
    QTemporaryDir m_prefix;
};

// Skips the whole class when no sample program was built. Otherwise WINEPREFIX points at a
// temporary prefix whose dosdevices/c: link leads to drive_c, so Windows paths such as "C:\Program
// Files\Sample\x" resolve to files under drive_c.
void TestPeResources::initTestCase()
{
    if (QByteArray(ZV_SAMPLE_EXE).isEmpty() || !QFile::exists(QStringLiteral(ZV_SAMPLE_EXE)))
        QSKIP("MinGW-w64 is not installed (scripts/setup installs it): no sample Windows program");
    QVERIFY(m_prefix.isValid());
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix.path()));
    QVERIFY(QDir(m_prefix.path()).mkpath(QStringLiteral("drive_c/Program Files/Sample")));
    QVERIFY(QDir(m_prefix.path()).mkpath(QStringLiteral("dosdevices")));
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), m_prefix.filePath(QStringLiteral("dosdevices/c:"))));
}

QByteArray TestPeResources::sample() const
{
    QFile file(QStringLiteral(ZV_SAMPLE_EXE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts data at "C:\Program Files\Sample\<windowsName>" and returns that
// Windows path.
QString TestPeResources::copy(const QString& windowsName, const QByteArray& data)
{
    QFile file(m_prefix.filePath(QStringLiteral("drive_c/Program Files/Sample/") + windowsName));
    // An empty return makes the callers' path checks fail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return QString();
    return QStringLiteral("C:\\Program Files\\Sample\\") + windowsName;
}

void TestPeResources::versionOfTheFixedInformation()
{
    const QString program = copy(QStringLiteral("sample.exe"), sample());
    // The fixed version, not the "FileVersion" text (9.9.9.9); any case,
    // either separator.
    QCOMPARE(ZVCore::CommonFunc::getFileVersion(program), QStringLiteral("1.2.3.4"));
    // The same file named with a lowercase drive, forward slashes and other letter case must give
    // the same version.
    QCOMPARE(ZVCore::CommonFunc::getFileVersion(QStringLiteral("c:/PROGRAM FILES/sample/SAMPLE.EXE")), QStringLiteral("1.2.3.4"));
    // The Platform functions are given a host path directly, without mapping a Windows path.
    QCOMPARE(Platform::peFileVersion(QStringLiteral(ZV_SAMPLE_EXE)), QStringLiteral("1.2.3.4"));
    QCOMPARE(Platform::peIconCount(QStringLiteral(ZV_SAMPLE_EXE)), 2);
}

void TestPeResources::iconsOfTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("program: its first icon") << "sample.exe" << 16 << qRgb(255, 0, 0);
    // The same bytes as the program, but under a .dll name; this row expects the 32-pixel blue
    // icon instead of the 16-pixel red one.
    QTest::newRow("library with two: its second") << "sample.dll" << 32 << qRgb(0, 0, 255);
    QTest::newRow("library named in upper case") << "SAMPLE2.DLL" << 32 << qRgb(0, 0, 255);
    QTest::newRow("plain picture") << "picture.png" << 24 << qRgb(0, 255, 0);
}

void TestPeResources::iconsOfTheProgram()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QRgb, colour);

    QByteArray data = sample();
    // For the picture row the sample's bytes are replaced by a 24-pixel green PNG written through
    // a buffer over data.
    if (name.endsWith(QLatin1String(".png"))) {
        QImage picture(24, 24, QImage::Format_RGB32);
        picture.fill(qRgb(0, 255, 0));
        QBuffer buffer(&data);
        data.clear();
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
    }
    const QString path = copy(name, data);
    const QImage icon = UnInstallSoftItem::fileIcon(path);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.width(), size);
    // Only the RGB bits are compared, so alpha does not matter.
    QCOMPARE(icon.pixel(size / 2, size / 2) & 0xffffff, colour & 0xffffff);
    QVERIFY(!UnInstallSoftItem::iconPixmap(path).isNull());
}

void TestPeResources::damagedFilesGiveNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain text") << "text";
    QTest::newRow("cut in half") << "half";
    QTest::newRow("headers only") << "headers";
    QTest::newRow("resource table scrambled") << "scrambled";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("quoted icon text with an index") << "quoted";
}

void TestPeResources::damagedFilesGiveNothing()
{
    QFETCH(QString, kind);

    const QByteArray data = sample();
    QString path;
    if (kind == QLatin1String("text")) {
        path = copy(QStringLiteral("notes.exe"), "MZ but nothing else");
    } else if (kind == QLatin1String("half")) {
        // The first half of the sample's bytes.
        path = copy(QStringLiteral("half.exe"), data.left(data.size() / 2));
    } else if (kind == QLatin1String("headers")) {
        // Only the first 1024 bytes.
        path = copy(QStringLiteral("headers.exe"), data.left(1024));
    } else if (kind == QLatin1String("scrambled")) {
        QByteArray scrambled = data;
        // Every byte of the last quarter (where the resources are) changed.
        for (int i = scrambled.size() * 3 / 4; i < scrambled.size(); ++i)
            scrambled[i] = static_cast<char>(scrambled.at(i) ^ 0x5a);
        // Each byte is XORed with a nonzero constant, so every byte in the last quarter differs
        // from the original.
        path = copy(QStringLiteral("scrambled.exe"), scrambled);
    } else if (kind == QLatin1String("missing")) {
        path = QStringLiteral("C:\\Program Files\\Sample\\gone.exe");
    } else {
        copy(QStringLiteral("sample.exe"), data);
        // A real program lies behind this text, yet the quoted form with an index is expected to
        // give neither a version nor an icon.
        path = QStringLiteral("\"C:\\Program Files\\Sample\\sample.exe\",0");
    }
    QVERIFY(!path.isEmpty());
    if (kind != QLatin1String("scrambled")) // the version block may survive
        QCOMPARE(ZVCore::CommonFunc::getFileVersion(path), QString());
    QVERIFY(UnInstallSoftItem::fileIcon(path).isNull());
    // The row shows its default picture.
    QCOMPARE(UnInstallSoftItem::iconPixmap(path).toImage(),
             QPixmap(QStringLiteral("://resources/images/TabWidget/defaultIcon.png")).toImage());

    // Every cut of the program reads without a crash.
    for (int cut = 0; cut < data.size(); cut += 509) {
        // Prefixes of 0, 509, 1018, … bytes are written one after another over the same part.exe,
        // and both readers are called on host paths. Their results are ignored.
        const QString part = m_prefix.filePath(QStringLiteral("part.exe"));
        QFile file(part);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data.left(cut));
        file.close();
        Platform::peFileVersion(part);
        Platform::peIconAsIco(part, 1);
    }
}

void TestPeResources::fileRewrittenWhileRead()
{
    // An updater rewrites the program in place, again and again, while the
    // scan reads it: cut to nothing, then written back a page at a time.
    // Each read gives the whole answer or none, and never ends the program.
    const QByteArray data = sample();
    const QString path = m_prefix.filePath(QStringLiteral("rewritten.exe"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), qint64(data.size()));
    }
    // The icon read from the complete file. Every later read that returns anything must equal it
    // byte for byte.
    const QByteArray icon = Platform::peIconAsIco(path, 1);
    QVERIFY(!icon.isEmpty());

    std::atomic<bool> stop(false);
    std::atomic<int> rewrites(0);
    // The writer thread truncates the file and writes it back until told to stop, counting each
    // full rewrite.
    std::thread writer([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return;
        while (!stop) {
            file.resize(0);
            file.seek(0);
            // Each chunk of at most 4096 bytes is flushed at once, so readers can meet the file at
            // any multiple of 4096 bytes up to its full size.
            for (int at = 0; at < data.size(); at += 4096) {
                file.write(data.constData() + at, qMin(4096, data.size() - at));
                file.flush();
            }
            ++rewrites;
            std::this_thread::yield();
        }
    });
    int whole = 0;
    int nothing = 0;
    int wrong = 0;
    // At least 2000 rounds, stopping once 200 whole and 200 empty versions have been seen, and
    // never more than 200000 rounds.
    for (int i = 0; i < 200000 && (whole < 200 || nothing < 200 || i < 2000); ++i) {
        const QString version = Platform::peFileVersion(path);
        const QByteArray ico = Platform::peIconAsIco(path, 1);
        Platform::peIconCount(path);
        if (version.isEmpty())
            ++nothing;
        else if (version == QLatin1String("1.2.3.4"))
            ++whole;
        else
            ++wrong;
        // An empty icon is taken as a read of a cut-short file; a nonempty one that differs from
        // the full read counts as wrong.
        if (!ico.isEmpty() && ico != icon)
            ++wrong;
    }
    // The writer is stopped and joined before the counts are checked.
    stop = true;
    writer.join();
    QVERIFY(rewrites > 0);
    QCOMPARE(wrong, 0);
    // The reads met the file both cut short and whole.
    QVERIFY2(nothing > 0 && whole > 0, qPrintable(QStringLiteral("%1 whole, %2 cut short").arg(whole).arg(nothing)));
}

namespace {

// The number of images in an ICO file's bytes.
int icoImages(const QByteArray& ico)
{
    // Bytes 4 and 5 hold the image count as a little-endian number; fewer than six bytes,
    // including an empty read, give 0.
    return ico.size() < 6 ? 0 : qFromLittleEndian<quint16>(ico.constData() + 4);
}

} // namespace

void TestPeResources::hostileIconGroups_data()
{
    QTest::addColumn<QByteArray>("program");
    // An upper bound: the read may keep fewer images than this.
    QTest::addColumn<int>("mostImages"); // in the icon read
    QTest::addColumn<int>("size");       // of the picture; 0: none
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("one tiny image named 65,535 times")
        << PeIconFixture::oneImageNamedOverAndOver().build() << 1 << 4 << qRgb(255, 0, 0);
    QTest::newRow("65,535 ids missing from a 3,900-image table")
        << PeIconFixture::missingIdsOverALargeTable().build() << 0 << 0 << QRgb(0);
    PeIconFixture many;
    // Ids 1 to 3900 each get a 4-pixel blue image and all go into one group; the read must keep no
    // more than 64.
    for (quint16 id = 1; id <= 3900; ++id) {
        many.images.insert(id, PeIconFixture::bitmap(4, qRgb(0, 0, 255)));
        many.group.append(id);
    }
    QTest::newRow("3,900 images in one icon") << many.build() << 64 << 4 << qRgb(0, 0, 255);
    PeIconFixture claiming;
    // A 4-pixel bitmap whose header claims 60,000 pixels square. It may count as one image, but no
    // picture may come of it.
    claiming.images.insert(1, PeIconFixture::bitmap(4, qRgb(0, 0, 255), 60000));
    claiming.group.append(1);
    QTest::newRow("bitmap claiming 60,000 pixels square") << claiming.build() << 1 << 0 << QRgb(0);
    PeIconFixture mixed;
    mixed.images.insert(7, PeIconFixture::bitmap(4, qRgb(0, 0, 255), 60000));
    mixed.images.insert(9, PeIconFixture::bitmap(32, qRgb(0, 255, 0)));
    mixed.images.insert(8, PeIconFixture::bitmap(16, qRgb(255, 0, 0)));
    // 404 has no image and 7 is the oversized bitmap, so at most three images are kept, and the
    // 32-pixel green one is shown as the largest that can be read.
    mixed.group = {7, 8, 9, 404};
    QTest::newRow("the largest image that can be read") << mixed.build() << 3 << 32 << qRgb(0, 255, 0);
}

// Icons as a hostile or broken installer may leave them: each read costs
// little, and what can be shown is shown.
void TestPeResources::hostileIconGroups()
{
    QFETCH(QByteArray, program);
    QFETCH(int, mostImages);
    QFETCH(int, size);
    QFETCH(QRgb, colour);

    const QString path = copy(QStringLiteral("hostile.exe"), program);
    QVERIFY(!path.isEmpty());
    // The Platform functions take host paths, so the Windows path is first mapped through the
    // prefix.
    const QString host = ZVCore::CommonFunc::hostPath(path);
    // Each fixture here holds a single icon group.
    QCOMPARE(Platform::peIconCount(host), 1);
    const int images = icoImages(Platform::peIconAsIco(host, 0));
    QVERIFY2(images <= mostImages, qPrintable(QStringLiteral("%1 images").arg(images)));
    const QImage icon = UnInstallSoftItem::fileIcon(path);
    // Rows with size 0 expect no picture at all.
    if (size == 0) {
        QVERIFY(icon.isNull());
        return;
    }
    QCOMPARE(icon.size(), QSize(size, size));
    QCOMPARE(icon.pixel(size / 2, size / 2) & 0xffffff, colour & 0xffffff);
}

void TestPeResources::largePicturesAtTheSizeDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");

    // The same 4000-pixel green PNG is used in all three rows.
    const QByteArray png = PeIconFixture::png(4000, qRgb(0, 255, 0));
    QTest::newRow("program with a 4000-pixel icon") << "large.exe" << PeIconFixture::onePng(4000, qRgb(0, 255, 0)).build();
    QTest::newRow("4000-pixel picture") << "large.png" << png;
    // An icon file whose directory says 16 pixels.
    QByteArray ico("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0", 14);
    // Appends the entry's image size and its offset. The 14 bytes above plus these 8 make 22, so
    // the PNG appended after them starts exactly at offset 22.
    for (const quint32 value : {quint32(png.size()), quint32(22)}) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        ico.append(bytes, 4);
    }
    QTest::newRow("icon file with a 4000-pixel image") << "large.ico" << ico + png;
}

// A row draws its icon 48 pixels square: a larger one is kept no larger.
void TestPeResources::largePicturesAtTheSizeDrawn()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);

    const QString path = copy(name, data);
    QVERIFY(!path.isEmpty());
    const QImage icon = UnInstallSoftItem::fileIcon(path);
    // Whether the source claims 16 or 4000 pixels, the icon comes out 48 pixels square.
    QCOMPARE(icon.size(), QSize(48, 48));
    QCOMPARE(icon.pixel(24, 24) & 0xffffff, qRgb(0, 255, 0) & 0xffffff);
    QCOMPARE(UnInstallSoftItem::iconPixmap(path).size(), QSize(48, 48));
}

void TestPeResources::failedReadRememberedUntilTheFileChanges()
{
    // No picture in it: the default one.
    const QByteArray nothing(4096, 'x');
    // 4096 bytes of 'x' hold no picture, so the first read fails and the default picture is shown.
    const QString path = copy(QStringLiteral("flaky.png"), nothing);
    const QString host = ZVCore::CommonFunc::hostPath(path);
    const QImage defaultPicture = QPixmap(QStringLiteral("://resources/images/TabWidget/defaultIcon.png")).toImage();
    QCOMPARE(UnInstallSoftItem::iconPixmap(path).toImage(), defaultPicture);

    // A picture now, of the same size and time: the file counts as the one
    // read, which gave none, and is not read again.
    const QDateTime modified = QFileInfo(host).lastModified();
    QByteArray picture = PeIconFixture::png(24, qRgb(0, 255, 0));
    // Padded with zeros to 4096 bytes, so the size matches the earlier file and only the content
    // differs.
    picture.append(QByteArray(nothing.size() - picture.size(), '\0'));
    QFile file(host);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(picture), qint64(picture.size()));
    file.close();
    // Reopened to set the modification time back to the one the write changed.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    // The restored time must match exactly, or the file would count as changed.
    QCOMPARE(QFileInfo(host).lastModified(), modified);
    QCOMPARE(UnInstallSoftItem::iconPixmap(path).toImage(), defaultPicture);

    // Its time changed: read again.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Ten seconds later than before, so the earlier failed read no longer applies.
    QVERIFY(file.setFileTime(modified.addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(UnInstallSoftItem::iconPixmap(path).width(), 24);
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the PE header of a program starts.
int peHeaderAt(const QByteArray& program)
{
    // Reads the 32-bit little-endian offset at 0x3c. Files shorter than 0x40 give 0, which the
    // caller's header > 0 check rejects.
    return program.size() < 0x40 ? 0 : qFromLittleEndian<qint32>(program.constData() + 0x3c);
}

} // namespace

void TestPeResources::kindOfProgram_data()
{
    QTest::addColumn<QString>("program"); // pe32 or pe64, then changed by kind
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("machine");

    QTest::newRow("32-bit program") << "pe32" << "" << int(Platform::PeMachine::X86);
    QTest::newRow("64-bit program") << "pe64" << "" << int(Platform::PeMachine::X64);
    QTest::newRow("ARM64 program") << "pe64" << "arm64" << int(Platform::PeMachine::Other);
    QTest::newRow("MSI package") << "pe32" << "msi" << int(Platform::PeMachine::NotPe);
    QTest::newRow("DOS header only") << "pe32" << "dos" << int(Platform::PeMachine::NotPe);
    QTest::newRow("PE header past the end") << "pe32" << "far" << int(Platform::PeMachine::NotPe);
    QTest::newRow("cut inside the PE header") << "pe32" << "cut" << int(Platform::PeMachine::NotPe);
    QTest::newRow("missing file") << "pe32" << "missing" << int(Platform::PeMachine::NotPe);
}

void TestPeResources::kindOfProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, kind);
    QFETCH(int, machine);
    // The 32- and 64-bit samples are built together, so checking one of them covers both.
    if (QByteArray(ZV_PE32_EXE).isEmpty())
        QSKIP("MinGW-w64 for i686 and x86_64 is not installed (scripts/setup installs both)");

    QByteArray data = readAll(program == QLatin1String("pe32") ? QStringLiteral(ZV_PE32_EXE) : QStringLiteral(ZV_PE64_EXE));
    const int header = peHeaderAt(data);
    // Room for the signature and the two machine bytes after it, which the ARM64 row changes.
    QVERIFY(header > 0 && header + 6 < data.size());
    QCOMPARE(data.mid(header, 4), QByteArray("PE\0\0", 4));
    if (kind == QLatin1String("arm64")) {
        // The machine field is the two bytes right after the signature; with these values the
        // program is expected to read as Other.
        data[header + 4] = char(0x64);
        data[header + 5] = char(0xaa);
    } else if (kind == QLatin1String("msi")) {
        // Eight header bytes followed by zeros, with no PE header at all.
        data = QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + QByteArray(4096, '\0');
    } else if (kind == QLatin1String("dos")) {
        // Only the first 0x40 bytes remain: the offset field is there, but nothing it points to.
        data = data.left(0x40);
    } else if (kind == QLatin1String("far")) {
        // The offset at 0x3c is rewritten so that it points far past the end of the file.
        data.replace(0x3c, 4, QByteArray("\xf0\xff\xff\x7f", 4));
    } else if (kind == QLatin1String("cut")) {
        // Keeps the signature and only one of the two machine bytes.
        data = data.left(header + 5);
    }
    const QString path = m_prefix.filePath(QStringLiteral("kind.exe"));
    // Removing the file first means the missing row finds nothing, and every other row writes a
    // fresh file.
    QFile::remove(path);
    if (kind != QLatin1String("missing")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), qint64(data.size()));
    }
    QCOMPARE(int(Platform::peMachine(path)), machine);
}

QTEST_MAIN(TestPeResources)
#include "tst_peresources.moc"
