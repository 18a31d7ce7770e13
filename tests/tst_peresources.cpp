// Versions and icons out of a real Windows program built with MinGW-w64
// (fixed version 1.2.3.4, a 16-pixel red icon and a 32-pixel blue one), and
// damaged or foreign files that must give nothing.

#include "uninstallsoftitem.h"

#include "platform/peresources.h"
#include "zvcore/core/commonfunc.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QByteArray sample() const;
    QString copy(const QString& windowsName, const QByteArray& data);

    QTemporaryDir m_prefix;
};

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
    QCOMPARE(ZVCore::CommonFunc::getFileVersion(QStringLiteral("c:/PROGRAM FILES/sample/SAMPLE.EXE")), QStringLiteral("1.2.3.4"));
    QCOMPARE(Platform::peFileVersion(QStringLiteral(ZV_SAMPLE_EXE)), QStringLiteral("1.2.3.4"));
    QCOMPARE(Platform::peIconCount(QStringLiteral(ZV_SAMPLE_EXE)), 2);
}

void TestPeResources::iconsOfTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("program: its first icon") << "sample.exe" << 16 << qRgb(255, 0, 0);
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
        path = copy(QStringLiteral("half.exe"), data.left(data.size() / 2));
    } else if (kind == QLatin1String("headers")) {
        path = copy(QStringLiteral("headers.exe"), data.left(1024));
    } else if (kind == QLatin1String("scrambled")) {
        QByteArray scrambled = data;
        // Every byte of the last quarter (where the resources are) changed.
        for (int i = scrambled.size() * 3 / 4; i < scrambled.size(); ++i)
            scrambled[i] = static_cast<char>(scrambled.at(i) ^ 0x5a);
        path = copy(QStringLiteral("scrambled.exe"), scrambled);
    } else if (kind == QLatin1String("missing")) {
        path = QStringLiteral("C:\\Program Files\\Sample\\gone.exe");
    } else {
        copy(QStringLiteral("sample.exe"), data);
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
        const QString part = m_prefix.filePath(QStringLiteral("part.exe"));
        QFile file(part);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data.left(cut));
        file.close();
        Platform::peFileVersion(part);
        Platform::peIconAsIco(part, 1);
    }
}

QTEST_MAIN(TestPeResources)
#include "tst_peresources.moc"
