// The driver tool's window over a Wine prefix whose registry holds the
// sample drivers; message boxes are captured by zvcore's test hook.
#include "backupitem.h"
#include "backupwidget.h"
#include "driverinfo.h"
#include "driverthread.h"
#include "mainwindow.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/consts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using ZVControl::ZVMessageBox;

namespace {

struct Window
{
    Window()
        : window(new MainWindow)
        , page(window->findChild<BackupWidget*>())
        , thread(window->findChild<DriverThread*>())
    {
    }

    BackupItem* row(const QString& desc) const
    {
        for (BackupItem* r : page->findChildren<BackupItem*>(QStringLiteral("childItem"))) {
            if (r->driverInfo && r->driverInfo->driverDesc() == desc)
                return r;
        }
        return nullptr;
    }
    DriverInfo* driver(const QString& desc) const
    {
        BackupItem* r = row(desc);
        return r ? r->driverInfo : nullptr;
    }
    QString category(const QString& desc) const
    {
        BackupItem* r = row(desc);
        return r && r->parentRow ? r->parentRow->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip() : QString();
    }

    QScopedPointer<MainWindow> window;
    BackupWidget* page;
    DriverThread* thread;
};

QString sampleRegistry()
{
    return QFINDTESTDATA("data/drivers/system.reg");
}

} // namespace

class TestDriverWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void driversGroupedByCategory();
    void restoreResultMessages_data();
    void restoreResultMessages();

private:
    QString backupRoot() const { return m_dir.filePath(QStringLiteral("backups")); }
    QTemporaryDir m_dir;
};

void TestDriverWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString prefix = m_dir.filePath(QStringLiteral("prefix"));
    QVERIFY(QDir().mkpath(prefix));
    QVERIFY(QFile::copy(sampleRegistry(), prefix + QStringLiteral("/system.reg")));
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    const QString programDir = m_dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programDir));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(programDir));
    ZVMessageBox::setTestMode(true);
}

void TestDriverWindow::init()
{
    QDir(backupRoot()).removeRecursively();
    QVERIFY(QDir().mkpath(backupRoot()));
    ZVCore::Configure::setDriverBackupPath(backupRoot());
    ZVMessageBox::clearShownBoxes();
}

void TestDriverWindow::driversGroupedByCategory()
{
    Window w;
    QVERIFY(w.page && w.thread);
    QCOMPARE(w.window->windowTitle(), ZVCore::Consts::programName);
    QCOMPARE(w.category(QStringLiteral("NVIDIA GeForce GTX 1060 6GB")), QStringLiteral("显卡"));
    QCOMPARE(w.category(QStringLiteral("Realtek High Definition Audio")), QStringLiteral("声卡"));
    QCOMPARE(w.category(QStringLiteral("NVIDIA High Definition Audio")), QStringLiteral("声卡"));
    QCOMPARE(w.category(QStringLiteral("Intel(R) Ethernet Connection I219-V")), QStringLiteral("网卡"));
    QCOMPARE(w.category(QStringLiteral("Realtek PCIe GBE Family Controller")), QStringLiteral("网卡"));
    QCOMPARE(w.category(QStringLiteral("Intel(R) Management Engine Interface")), QStringLiteral("主板"));
    QCOMPARE(w.category(QStringLiteral("Logitech USB Receiver")), QStringLiteral("鼠标"));
    QCOMPARE(w.category(QStringLiteral("ASMedia USB 3.1 eXtensible Host Controller")), QStringLiteral("USB设备"));
    QCOMPARE(w.category(QStringLiteral("Synaptics Pointing Device")), QStringLiteral("其他"));
    QCOMPARE(w.category(QStringLiteral("Intel(R) Wireless Bluetooth(R)")), QStringLiteral("蓝牙"));
    QCOMPARE(w.category(QStringLiteral("Intel(R) Chipset SATA/PCIe RST Premium Controller")), QStringLiteral("其他"));
    // Microsoft's drivers and a class without a description are not listed.
    QVERIFY(!w.row(QStringLiteral("Microsoft Kernel Debug Network Adapter")));
    QVERIFY(!w.row(QStringLiteral("Hidden Camera")));
    QCOMPARE(w.page->findChildren<BackupItem*>(QStringLiteral("childItem")).size(), 11);
    QCOMPARE(w.page->findChild<QLabel*>(QStringLiteral("showDriverNumInfo"))->text(),
             QStringLiteral("已经备份了 <font color=#f16149>0</font> 个驱动, <font color=#007aa8>11</font> 个驱动可备份"));
    // The one empty category is hidden.
    auto* tree = w.page->findChild<QTreeWidget*>();
    QStringList hidden;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->isHidden())
            hidden << tree->itemWidget(tree->topLevelItem(i), 0)->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip();
    }
    QCOMPARE(hidden, QStringList(QStringLiteral("存储设备")));
}

void TestDriverWindow::restoreResultMessages_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rowState");
    QTest::addColumn<bool>("backupKept");

    QTest::newRow("0") << true << 0 << QStringLiteral("驱动还原已成功, 请检查设备是否可用") << 0 << false;
    QTest::newRow("1 restart") << true << 1 << QStringLiteral("驱动还原已成功,重新启动后请检查设备是否可用") << 0 << false;
    QTest::newRow("2 missing") << false << 2 << QStringLiteral("驱动还原失败,错误原因: 备份文件缺失.") << 1 << true;
    QTest::newRow("3 syntax") << false << 3 << QStringLiteral("驱动还原失败,错误原因: 程序内部语法错误.") << 1 << true;
    QTest::newRow("-2 not started") << false << -2 << QStringLiteral("驱动还原失败,错误原因: 未知错误, 错误代码:-2") << 1 << true;
    QTest::newRow("7 other") << false << 7 << QStringLiteral("驱动还原失败,错误原因: 未知错误, 错误代码:7") << 1 << true;
}

void TestDriverWindow::restoreResultMessages()
{
    QFETCH(bool, ok);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, rowState);
    QFETCH(bool, backupKept);

    const QString desc = QStringLiteral("Intel(R) Chipset SATA/PCIe RST Premium Controller");
    const QString folder = backupRoot() + QStringLiteral("/Intel(R) Chipset SATAPCIe RST Premium Controller");
    QVERIFY(QDir().mkpath(folder));
    QFile inf(folder + QStringLiteral("/oem88.inf"));
    QVERIFY(inf.open(QIODevice::WriteOnly));
    inf.close();
    QFile other(backupRoot() + QStringLiteral("/keep.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    Window w;
    DriverInfo* info = w.driver(desc);
    QVERIFY(info);
    QCOMPARE(w.row(desc)->state, BackupItem::BackedUp);
    w.page->setItemState(info, BackupItem::Reverting);
    // The worker's report, as it arrives from its thread.
    emit w.thread->driverRevertTaskfinlished(info, ok, code);
    QTRY_COMPARE(ZVMessageBox::shownBoxes().size(), 1);

    const ZVMessageBox::Shown box = ZVMessageBox::shownBoxes().first();
    QCOMPARE(box.title, QStringLiteral("驱动还原"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons, QStringList(QStringLiteral("确定")));
    QVERIFY(box.shortString);
    QCOMPARE(int(w.row(desc)->state), rowState);
    QCOMPARE(QFileInfo::exists(folder), backupKept);
    QVERIFY(QFileInfo::exists(backupRoot() + QStringLiteral("/keep.txt")));
}

QTEST_MAIN(TestDriverWindow)
#include "tst_driverwindow.moc"
