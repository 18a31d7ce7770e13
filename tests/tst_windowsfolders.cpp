// The Windows and system folders and the file search, inside a Wine prefix
// of the test's own.

#include "support/wineprefix.h"
#include "zvcore/core/commonfunc.h"

#include <QTest>

using TestSupport::RegKey;
using TestSupport::WinePrefix;
using ZVCore::CommonFunc;

class TestWindowsFolders : public QObject
{
    Q_OBJECT

private slots:
    void foldersComeFromTheRegistryOrTheDefault_data();
    void foldersComeFromTheRegistryOrTheDefault();
    void findFile_data();
    void findFile();
    void pathBelow_data();
    void pathBelow();
};

void TestWindowsFolders::foldersComeFromTheRegistryOrTheDefault_data()
{
    QTest::addColumn<QString>("systemRoot");
    QTest::addColumn<QString>("windows");
    QTest::newRow("no value") << QString() << "windows";
    QTest::newRow("registry, other case, trailing separator") << "C:\\WINDOWS\\" << "windows";
    QTest::newRow("registry, another folder") << "C:\\winnt" << "winnt";
}

void TestWindowsFolders::foldersComeFromTheRegistryOrTheDefault()
{
    QFETCH(QString, systemRoot);
    QFETCH(QString, windows);
    WinePrefix prefix;
    QDir().mkpath(prefix.driveC(QStringLiteral("winnt/system32")));
    if (!systemRoot.isNull())
        QVERIFY(prefix.writeSystemReg({{QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion"),
                                        {{QStringLiteral("SystemRoot"), systemRoot}}}}));
    const QString expected = prefix.path() + QStringLiteral("/dosdevices/c:/") + windows;
    QCOMPARE(CommonFunc::getWindowsFolder(), expected);
    QCOMPARE(CommonFunc::getSystemFolder(), expected + QStringLiteral("/system32"));
    QCOMPARE(QFileInfo(CommonFunc::getSystemFolder()).canonicalFilePath(),
             QFileInfo(prefix.driveC(windows + QStringLiteral("/system32"))).canonicalFilePath());
}

void TestWindowsFolders::findFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found"); // below drive_c, empty for none
    const QString store = QStringLiteral("C:\\windows\\system32\\DriverStore\\FileRepository");
    QTest::newRow("deep, first folder in name order") << store << "vendor.cat" << "windows/system32/DriverStore/FileRepository/a.inf_1/vendor.cat";
    QTest::newRow("name in other case") << store << "VENDOR.CAT" << "windows/system32/DriverStore/FileRepository/a.inf_1/vendor.cat";
    QTest::newRow("file directly in the folder") << store << "top.cat" << "windows/system32/DriverStore/FileRepository/top.cat";
    QTest::newRow("not there") << store << "other.cat" << "";
    QTest::newRow("a folder is no file") << store << "b.inf_2" << "";
    QTest::newRow("empty name") << store << "" << "";
    QTest::newRow("name with a path") << store << "..\\outside.cat" << "";
    QTest::newRow("missing folder") << "C:\\windows\\nowhere" << "vendor.cat" << "";
    // A folder on this machine inside the prefix, spelt otherwise than on disk.
    QTest::newRow("host folder in other case") << "<system>/driverstore/FILEREPOSITORY" << "vendor.cat"
                                               << "windows/system32/DriverStore/FileRepository/a.inf_1/vendor.cat";
}

void TestWindowsFolders::findFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, found);
    WinePrefix prefix;
    const QString store = QStringLiteral("windows/system32/DriverStore/FileRepository/");
    QVERIFY(prefix.writeDriveC(store + QStringLiteral("b.inf_2/vendor.cat"), "b"));
    QVERIFY(prefix.writeDriveC(store + QStringLiteral("a.inf_1/vendor.cat"), "a"));
    QVERIFY(prefix.writeDriveC(store + QStringLiteral("top.cat"), "top"));
    QVERIFY(prefix.writeDriveC(QStringLiteral("windows/system32/DriverStore/outside.cat"), "o"));

    folder.replace(QStringLiteral("<system>"), CommonFunc::getSystemFolder());
    const QString result = CommonFunc::findFile(folder, name);
    if (found.isEmpty()) {
        QVERIFY2(result.isEmpty(), qPrintable(result));
    } else {
        QCOMPARE(QFileInfo(result).canonicalFilePath(), QFileInfo(prefix.driveC(found)).canonicalFilePath());
    }
}

void TestWindowsFolders::pathBelow_data()
{
    QTest::addColumn<QString>("folder");   // "<windows>": the Windows folder on this machine
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected"); // below the prefix's drive C:, or "<outside>/..."
    QTest::newRow("INF folder spelt inf") << "<windows>" << "INF/oem5.inf" << "windows/inf/oem5.inf";
    QTest::newRow("Windows path, backslashes") << "C:\\WINDOWS" << "Inf\\OEM5.INF" << "windows/inf/oem5.inf";
    QTest::newRow("missing file keeps its spelling") << "<windows>" << "INF/New.inf" << "windows/inf/New.inf";
    QTest::newRow("missing folder keeps its spelling") << "<windows>" << "Nowhere/INF" << "windows/Nowhere/INF";
    QTest::newRow("outside the prefix unchanged") << "<outside>" << "INF/oem5.inf" << "<outside>/INF/oem5.inf";
}

void TestWindowsFolders::pathBelow()
{
    QFETCH(QString, folder);
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    WinePrefix prefix;
    QVERIFY(prefix.writeDriveC(QStringLiteral("windows/inf/oem5.inf"), "inf"));
    QTemporaryDir outside;
    QVERIFY(QDir(outside.path()).mkpath(QStringLiteral("inf")));
    folder.replace(QStringLiteral("<windows>"), CommonFunc::getWindowsFolder());
    folder.replace(QStringLiteral("<outside>"), outside.path());
    if (expected.startsWith(QLatin1String("<outside>")))
        expected.replace(QStringLiteral("<outside>"), outside.path());
    else
        expected = prefix.path() + QStringLiteral("/dosdevices/c:/") + expected;
    QCOMPARE(CommonFunc::pathBelow(folder, relative), expected);
}

QTEST_GUILESS_MAIN(TestWindowsFolders)
#include "tst_windowsfolders.moc"
