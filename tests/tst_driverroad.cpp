// The driver backup tool's whole road on real Wine: a prefix made by
// wineboot, the sample drivers installed into it by zvdriverinstall.exe
// through Wine's SetupAPI, and the tool with the Windows devcon stand-in it
// carries, run through Wine. The list shows the drivers under their
// categories; a one-key backup copies each driver's INF, catalog and files;
// a restore puts deleted driver files back; delete removes one backup.
//
// The steps run in order and build on each other.

#include "backupitem.h"
#include "backupwidget.h"
#include "driverinfo.h"
#include "mainwindow.h"

#include "support/wineserverwait.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/configure.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using ZVControl::ZVMessageBox;

namespace {

// Wine's first start in a fresh prefix on a loaded machine: minutes.
const int wineTimeout = 300000;
const int kTimeout = 120000;

// A sample driver as the tool lists it, and the files its INF copies
// (paths below drive C:).
struct Sample
{
    QString description;
    QString category;
    QString folder; // its backup folder's name
    QString package; // the INF's name in the package
    QString catalog;
    QStringList files;
};

const QList<Sample>& listedSamples()
{
    static const QList<Sample> samples = {
        {QStringLiteral("Zevra Sample SMBus Controller"), QStringLiteral("主板"),
         QStringLiteral("Zevra Sample SMBus Controller"), QStringLiteral("zvsmbus.inf"), QStringLiteral("zvsmbus.cat"),
         {QStringLiteral("windows/system32/drivers/zvsmbus.sys"), QStringLiteral("windows/system32/zvsmbusco.dll")}},
        {QStringLiteral("Zevra Sample Ethernet Adapter"), QStringLiteral("网卡"),
         QStringLiteral("Zevra Sample Ethernet Adapter"), QStringLiteral("zvnet.inf"), QStringLiteral("zvnet.cat"),
         {QStringLiteral("windows/system32/drivers/zvnet.sys"), QStringLiteral("windows/system32/zvnetco.dll")}},
        {QStringLiteral("Zevra Sample Audio Device"), QStringLiteral("声卡"), QStringLiteral("Zevra Sample Audio Device"),
         QStringLiteral("zvaudio.inf"), QStringLiteral("zvaudio.cat"),
         {QStringLiteral("windows/system32/drivers/zvaudio.sys"), QStringLiteral("windows/system32/zvaudioapo.dll")}},
        {QStringLiteral("Zevra USB/Serial Bridge"), QStringLiteral("USB设备"), QStringLiteral("Zevra USBSerial Bridge"),
         QStringLiteral("zvusbserial.inf"), QStringLiteral("zvusbserial.cat"),
         {QStringLiteral("windows/system32/drivers/zvusbser.sys")}},
    };
    return samples;
}

const Sample& sample(const QString& description)
{
    for (const Sample& s : listedSamples()) {
        if (s.description == description)
            return s;
    }
    qFatal("no sample driver %s", qPrintable(description));
    return listedSamples().first();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of a Wine prefix's drive C:, whatever the case of its folders.
QString driveCFile(const QString& prefix, const QString& relative)
{
    QString path = prefix + QStringLiteral("/drive_c");
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QString found = part;
        for (const QString& name : names) {
            if (name.compare(part, Qt::CaseInsensitive) == 0)
                found = name;
        }
        path += QLatin1Char('/') + found;
    }
    return path;
}

} // namespace

class TestDriverRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void listShowsTheSampleDrivers();
    void oneKeyBackupCopiesEveryFile();
    void restorePutsDeletedFilesBack_data();
    void restorePutsDeletedFilesBack();
    void deleteRemovesOnlyThatBackup();
    void devconAnswers_data();
    void devconAnswers();

private:
    bool wine(const QStringList& arguments, QByteArray* output = nullptr);
    BackupItem* row(const QString& description) const;
    QString category(const QString& description) const;
    QString backupFolder(const QString& description) const
    {
        return m_root + QLatin1Char('/') + sample(description).folder;
    }

    QString m_wine;
    QString m_prefix;
    QString m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

bool TestDriverRoad::wine(const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(m_wine, arguments);
    if (!process.waitForFinished(wineTimeout))
        return false;
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    TestSupport::waitForWineServer(m_wine);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

BackupItem* TestDriverRoad::row(const QString& description) const
{
    for (BackupItem* r : m_window->findChildren<BackupItem*>(QStringLiteral("childItem"))) {
        if (r->driverInfo && r->driverInfo->driverDesc() == description)
            return r;
    }
    return nullptr;
}

QString TestDriverRoad::category(const QString& description) const
{
    BackupItem* r = row(description);
    if (!r || !r->parentRow)
        return QString();
    return r->parentRow->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip();
}

void TestDriverRoad::initTestCase()
{
    if (!ZV_SAMPLE_DRIVERS_BUILT || !ZV_DEVCON_WINDOWS_BUILT)
        QSKIP("The sample drivers or the Windows devcon are not built: x86_64-w64-mingw32-gcc is missing "
              "(scripts/setup installs it)");
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (m_wine.isEmpty())
        QSKIP("Wine is not installed (scripts/setup installs it)");

    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_prefix = m_dir->filePath(QStringLiteral("prefix"));
    m_root = m_dir->filePath(QStringLiteral("DriversBackup"));
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix));
    qputenv("WINEDEBUG", "-all");
    qputenv("WINEDLLOVERRIDES", "mscoree,mshtml=");
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("program"))));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("program"))));
    ZVCore::Configure::setWindowsRunner(m_wine);
    ZVCore::Configure::setDriverBackupPath(m_root);
    ZVMessageBox::setTestMode(true);

    QVERIFY2(wine({QStringLiteral("wineboot"), QStringLiteral("-i")}), "wineboot failed");
    QStringList install(QStringLiteral(ZV_DRIVER_INSTALLER));
    for (const QString& inf : QDir(QStringLiteral(ZV_SAMPLE_DRIVERS_DIR)).entryList({QStringLiteral("*.inf")}))
        install << QStringLiteral(ZV_SAMPLE_DRIVERS_DIR "/") + inf;
    QByteArray log;
    QVERIFY2(wine(install, &log), log.constData());
}

void TestDriverRoad::cleanupTestCase()
{
    m_window.reset();
    if (!m_wine.isEmpty() && m_dir) {
        TestSupport::waitForWineServer(m_wine);
        TestSupport::endWineServer(m_wine, m_prefix);
    }
    m_dir.reset();
}

void TestDriverRoad::init()
{
    ZVMessageBox::clearShownBoxes();
    m_window.reset(new MainWindow);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDriverRoad::cleanup()
{
    m_window.reset();
}

void TestDriverRoad::listShowsTheSampleDrivers()
{
    for (const Sample& s : listedSamples())
        QCOMPARE(category(s.description), s.category);
    // Provider "Microsoft", and a class without "ClassDesc": not listed.
    QVERIFY(!row(QStringLiteral("Zevra HID Keypad")));
    QVERIFY(!row(QStringLiteral("Zevra Sample Light Sensor")));
    QCOMPARE(m_window->findChildren<BackupItem*>(QStringLiteral("childItem")).size(), listedSamples().size());
    for (BackupItem* r : m_window->findChildren<BackupItem*>(QStringLiteral("childItem")))
        QCOMPARE(r->state, BackupItem::NotBackedUp);
}

void TestDriverRoad::oneKeyBackupCopiesEveryFile()
{
    for (const Sample& s : listedSamples())
        QVERIFY2(row(s.description), qPrintable(s.description));
    for (QCheckBox* box : m_window->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("全选"))
            box->click();
    }
    for (QPushButton* button : m_window->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("一键备份"))
            button->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ZVMessageBox::shownBoxes().size(), 1, kTimeout);
    QCOMPARE(ZVMessageBox::shownBoxes().first().title, QStringLiteral("驱动备份"));
    QCOMPARE(ZVMessageBox::shownBoxes().first().text,
             QStringLiteral("驱动备份完成, 备份数量%1个, 成功备份%1个").arg(listedSamples().size()));

    const QString packages = QStringLiteral(ZV_SAMPLE_DRIVERS_DIR);
    for (const Sample& s : listedSamples()) {
        QCOMPARE(row(s.description)->state, BackupItem::BackedUp);
        const QString folder = backupFolder(s.description);
        const QString inf = row(s.description)->driverInfo->infPath();
        QVERIFY2(inf.startsWith(QLatin1String("oem")), qPrintable(inf));
        // The INF as the system keeps it, and as the package shipped it.
        QCOMPARE(readFile(folder + QLatin1Char('/') + inf), readFile(driveCFile(m_prefix, QStringLiteral("windows/inf/") + inf)));
        QCOMPARE(readFile(folder + QLatin1Char('/') + inf), readFile(packages + QLatin1Char('/') + s.package));
        const QByteArray catalog = readFile(packages + QLatin1Char('/') + s.catalog);
        QVERIFY(!catalog.isEmpty());
        QCOMPARE(readFile(folder + QLatin1Char('/') + s.catalog), catalog);
        for (const QString& file : s.files) {
            const QString name = QFileInfo(file).fileName();
            const QByteArray shipped = readFile(packages + QLatin1Char('/') + name);
            QVERIFY(shipped.startsWith("MZ"));
            QCOMPARE(readFile(driveCFile(m_prefix, file)), shipped);
            QCOMPARE(readFile(folder + QLatin1Char('/') + name), shipped);
        }
    }
}

void TestDriverRoad::restorePutsDeletedFilesBack_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    QTest::newRow("audio") << QStringLiteral("Zevra Sample Audio Device")
                           << QStringLiteral("驱动还原已成功, 请检查设备是否可用");
    // Its install section asks for a restart: devcon ends with 1.
    QTest::newRow("network, restart") << QStringLiteral("Zevra Sample Ethernet Adapter")
                                      << QStringLiteral("驱动还原已成功,重新启动后请检查设备是否可用");
}

void TestDriverRoad::restorePutsDeletedFilesBack()
{
    QFETCH(QString, description);
    QFETCH(QString, text);
    const Sample& s = sample(description);
    QVERIFY(row(description));
    QCOMPARE(row(description)->state, BackupItem::BackedUp);
    for (const QString& file : s.files)
        QVERIFY(QFile::remove(driveCFile(m_prefix, file)));

    row(description)->findChild<QToolButton*>(QStringLiteral("actionButton"))->click();
    QCOMPARE(row(description)->state, BackupItem::Reverting);
    QTRY_COMPARE_WITH_TIMEOUT(ZVMessageBox::shownBoxes().size(), 1, kTimeout);
    QCOMPARE(ZVMessageBox::shownBoxes().first().title, QStringLiteral("驱动还原"));
    QCOMPARE(ZVMessageBox::shownBoxes().first().text, text);

    for (const QString& file : s.files) {
        const QString name = QFileInfo(file).fileName();
        QCOMPARE(readFile(driveCFile(m_prefix, file)), readFile(QStringLiteral(ZV_SAMPLE_DRIVERS_DIR "/") + name));
    }
    // The backup it was restored from is gone; the others stay.
    QCOMPARE(row(description)->state, BackupItem::NotBackedUp);
    QVERIFY(!QFileInfo::exists(backupFolder(description)));
    QVERIFY(QFileInfo::exists(backupFolder(QStringLiteral("Zevra USB/Serial Bridge"))));
}

void TestDriverRoad::deleteRemovesOnlyThatBackup()
{
    const QString bridge = QStringLiteral("Zevra USB/Serial Bridge");
    const QString smbus = QStringLiteral("Zevra Sample SMBus Controller");
    QFile own(m_root + QStringLiteral("/notes.txt"));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();
    QVERIFY(row(bridge) && row(smbus));
    QCOMPARE(row(bridge)->state, BackupItem::BackedUp);
    QCOMPARE(row(smbus)->state, BackupItem::BackedUp);
    const QString smbusInf = backupFolder(smbus) + QLatin1Char('/') + row(smbus)->driverInfo->infPath();

    row(bridge)->findChild<QToolButton*>(QStringLiteral("deleteButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(backupFolder(bridge)), kTimeout);
    QCOMPARE(row(bridge)->state, BackupItem::NotBackedUp);
    QCOMPARE(row(smbus)->state, BackupItem::BackedUp);
    QVERIFY(QFileInfo(smbusInf).isFile());
    QVERIFY(own.exists());
    // Nothing of the prefix went with it.
    QVERIFY(QFileInfo::exists(driveCFile(m_prefix, QStringLiteral("windows/system32/drivers/zvusbser.sys"))));
}

void TestDriverRoad::devconAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // empty: not compared

    // The INF folder's copy of the bridge's package, whatever its number.
    QString oemInf;
    const QString infFolder = driveCFile(m_prefix, QStringLiteral("windows/inf"));
    const QByteArray bridgeInf = readFile(QStringLiteral(ZV_SAMPLE_DRIVERS_DIR "/zvusbserial.inf"));
    for (const QString& name : QDir(infFolder).entryList({QStringLiteral("oem*.inf")})) {
        if (readFile(infFolder + QLatin1Char('/') + name) == bridgeInf)
            oemInf = name;
    }
    QVERIFY(!oemInf.isEmpty());
    const QString id = QStringLiteral("root\\zvsample_audio");
    const QString package = QStringLiteral(ZV_SAMPLE_DRIVERS_DIR "/zvaudio.inf");

    QTest::newRow("driverfiles") << QStringList({QStringLiteral("driverfiles"), QStringLiteral("ROOT\\ZVSAMPLE_USBSERIAL")})
                                 << 0
                                 << QStringList({QStringLiteral("ROOT\\USB\\0000"),
                                                 QStringLiteral("    Name: Zevra USB/Serial Bridge"),
                                                 QStringLiteral("    Driver installed from C:\\windows\\inf\\%1 [Bridge_Install]. "
                                                                "1 file(s) used by driver:").arg(oemInf),
                                                 QStringLiteral("        C:\\windows\\system32\\drivers\\zvusbser.sys"),
                                                 QStringLiteral("1 matching device(s) found."), QString()});
    QTest::newRow("driverfiles, no device") << QStringList({QStringLiteral("driverfiles"), QStringLiteral("root\\none")})
                                            << 0 << QStringList({QStringLiteral("No matching devices found."), QString()});
    QTest::newRow("update, INF missing")
        << QStringList({QStringLiteral("update"), m_dir->filePath(QStringLiteral("none.inf")), id}) << 2 << QStringList();
    QTest::newRow("update, no such device")
        << QStringList({QStringLiteral("update"), package, QStringLiteral("root\\none")}) << 7 << QStringList();
    QTest::newRow("update, id missing") << QStringList({QStringLiteral("update"), package}) << 3 << QStringList();
    QTest::newRow("/r driverfiles") << QStringList({QStringLiteral("/r"), QStringLiteral("driverfiles"), id}) << 3
                                    << QStringList();
    QTest::newRow("unknown command") << QStringList({QStringLiteral("remove"), id}) << 3 << QStringList();
}

// The Device Console stand-in the tool wrote to its folder, run as the
// tool runs it.
void TestDriverRoad::devconAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    const QString devcon = m_dir->filePath(QStringLiteral("program/devcon.exe"));
    QVERIFY(readFile(devcon).startsWith("MZ"));
    QProcess process;
    process.start(m_wine, QStringList(devcon) + arguments);
    QVERIFY(process.waitForFinished(wineTimeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    if (!lines.isEmpty())
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split(QStringLiteral("\r\n")), lines);
}

QTEST_MAIN(TestDriverRoad)
#include "tst_driverroad.moc"
