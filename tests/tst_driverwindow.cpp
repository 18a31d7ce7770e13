// The driver tool's window over a Wine prefix whose registry holds the
// sample drivers, with the real worker and a devcon script of the test's
// own; message boxes are captured by zvcore's test hook.
#include "backupitem.h"
#include "backupwidget.h"
#include "devconprocess.h"
#include "driverfolder.h"
#include "driverinfo.h"
#include "driverthread.h"
#include "mainwindow.h"
#include "support/devconscript.h"
#include "support/wineprefix.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/consts.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using TestSupport::DevconScript;
using TestSupport::WinePrefix;
using ZVControl::ZVMessageBox;

namespace {

// Test helper that builds a fresh MainWindow and finds its backup page and worker thread by type.
// It looks up driver rows by description and drives their widgets. The window is owned through a
// QScopedPointer, so each test's window is destroyed when its Window goes out of scope.
struct Window
{
    // Members are initialised in declaration order, so window is built before page and thread
    // search its children. Reordering the fields would make findChild run on a null pointer.
    Window()
        : window(new MainWindow)
        , page(window->findChild<BackupWidget*>())
        , thread(window->findChild<DriverThread*>())
    {
    }

    // Scans the page's children named "childItem" and returns the first whose DriverInfo has this
    // exact description. Rows without a DriverInfo are skipped. Returns nullptr when nothing
    // matches, which driversGroupedByCategory relies on to show a driver is not listed.
    BackupItem* row(const QString& desc) const
    {
        for (BackupItem* r : page->findChildren<BackupItem*>(QStringLiteral("childItem"))) {
            if (r->driverInfo && r->driverInfo->driverDesc() == desc)
                return r;
        }
        return nullptr;
    }
    // Returns null when the row is absent; restoreResultMessages passes the result to
    // backupMarker.
    DriverInfo* driver(const QString& desc) const
    {
        BackupItem* r = row(desc);
        return r ? r->driverInfo : nullptr;
    }
    // The description must be listed, since row() is dereferenced without a check. click() toggles
    // the row's first checkbox, so checking the same row twice leaves it unchecked.
    void check(const QString& desc) const { row(desc)->findChild<QCheckBox*>()->click(); }
    // The same button starts a backup on a row that is not backed up and a restore on one that is.
    // The tests see BackingUp or Reverting right after the click.
    void pressAction(const QString& desc) const
    {
        row(desc)->findChild<QToolButton*>(QStringLiteral("actionButton"))->click();
    }
    // The button is found by its label rather than an object name, and every push button with that
    // label on the page is clicked.
    void pressOneKey() const
    {
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("一键备份"))
                button->click();
        }
    }
    // The category is read from the tooltip of the parent row's name label. An unlisted driver or
    // a row without a parent gives an empty string, so a comparison fails rather than crashing.
    QString category(const QString& desc) const
    {
        BackupItem* r = row(desc);
        return r && r->parentRow ? r->parentRow->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip() : QString();
    }

    // page and thread are plain pointers into this window's child tree and are valid only while
    // window lives. They are null if the window has no such child, which driversGroupedByCategory
    // checks first.
    QScopedPointer<MainWindow> window;
    BackupWidget* page;
    DriverThread* thread;
};

// Thirty seconds, in milliseconds, used for every QTRY wait and every process wait.
const int kTimeout = 30000;

// Descriptions of rows in the sample registry. Each trailing comment names the INF the tests write
// into the Windows folder so that driver's backup can succeed.
const QString kDisplay = QStringLiteral("NVIDIA GeForce GTX 1060 6GB");   // oem12.inf
const QString kAudio = QStringLiteral("Realtek High Definition Audio");   // oem20.inf
const QString kNet = QStringLiteral("Realtek PCIe GBE Family Controller"); // oem44.inf
// The row the restore tests use. batchSummary installs no INF for it, so its backup there fails.
const QString kRst = QStringLiteral("Intel(R) Chipset SATA/PCIe RST Premium Controller"); // oem88.inf

// Flattens each recorded box to "title|text" in the order shown, so a whole run's boxes compare in
// one QCOMPARE.
QStringList boxTexts()
{
    QStringList texts;
    for (const ZVMessageBox::Shown& box : ZVMessageBox::shownBoxes())
        texts << box.title + QLatin1Char('|') + box.text;
    return texts;
}

} // namespace

// QtTest runs initTestCase once, then init before each test function and each of its _data rows.
class TestDriverWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void driversGroupedByCategory();
    void singleBackupShowsNoBox_data();
    void singleBackupShowsNoBox();
    void batchSummary_data();
    void batchSummary();
    void rowBackupDuringABatchJoinsItsSummary();
    void restoreResultMessages_data();
    void restoreResultMessages();
    void restoreDeletesUnderTheRootItInstalledFrom();
    void closingDuringABatchWaitsForTheDriverInProgress();
    void rootDevconCannotNameIsRefusedBeforeBackingUp_data();
    void rootDevconCannotNameIsRefusedBeforeBackingUp();
    void escapeClosesTheWindow_data();
    void escapeClosesTheWindow();
    void closingWhileDevconHangsEndsTheProgram();

private:
    // Lives under the temporary directory; init deletes and recreates it before every test.
    QString backupRoot() const { return m_dir.filePath(QStringLiteral("backups")); }
    // Writes a minimal INF into the prefix's Windows INF folder. A QVERIFY failure here returns
    // only from this helper, but it is still recorded as the test's failure.
    void installInf(const QString& inf) const
    {
        QVERIFY(m_prefix->writeDriveC(QStringLiteral("windows\\INF\\") + inf, "[Version]\r\nSignature=\"$Windows NT$\"\r\n"));
    }
    QTemporaryDir m_dir;
    QScopedPointer<WinePrefix> m_prefix;
    QScopedPointer<DevconScript> m_devcon;
    // Captured when the test object is built, before any test changes it, so init can undo the 1 s
    // limit set by restoreResultMessages.
    const int m_timeLimit = DevconProcess::timeLimitMs();
};

// The environment is set before any MainWindow is created, so its configuration file and program
// folder fall inside the temporary directory. In test mode ZVMessageBox records boxes, and
// shownBoxes() returns them.
void TestDriverWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    const QString programDir = m_dir.filePath(QStringLiteral("program"));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(programDir));
    m_devcon.reset(new DevconScript(programDir, m_dir.filePath(QStringLiteral("devcon"))));
    ZVMessageBox::setTestMode(true);
}

void TestDriverWindow::init()
{
    // A fresh prefix is made and its registry replaced on every test.
    m_prefix.reset(); // puts the old WINEPREFIX back first
    m_prefix.reset(new WinePrefix(true));
    // QFile::copy does not overwrite an existing file, so the old system.reg must be removed
    // first.
    QFile::remove(m_prefix->path() + QStringLiteral("/system.reg"));
    QVERIFY(QFile::copy(QStringLiteral(ZV_TEST_DATA "/drivers/system.reg"), m_prefix->path() + QStringLiteral("/system.reg")));
    // The script is reset and installed again, so a test that removed it or changed its exit code
    // does not affect the next one.
    m_devcon->reset();
    QVERIFY(m_devcon->install());
    // Emptied and recreated, then set as the configured root, undoing a root another test saved.
    QDir(backupRoot()).removeRecursively();
    QVERIFY(QDir().mkpath(backupRoot()));
    ZVCore::Configure::setDriverBackupPath(backupRoot());
    ZVMessageBox::clearShownBoxes();
    // Restores the limit captured when the test object was built.
    DevconProcess::setTimeLimitMs(m_timeLimit);
}

void TestDriverWindow::driversGroupedByCategory()
{
    Window w;
    QVERIFY(w.page && w.thread);
    QCOMPARE(w.window->windowTitle(), ZVCore::Consts::programName);
    // Two audio and two network drivers share a category each, and two unrelated drivers share the
    // same label.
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
    // Exactly eleven rows are listed, matching the count in the summary label below.
    QCOMPARE(w.page->findChildren<BackupItem*>(QStringLiteral("childItem")).size(), 11);
    QCOMPARE(w.page->findChild<QLabel*>(QStringLiteral("showDriverNumInfo"))->text(),
             QStringLiteral("已经备份了 <font color=#f16149>0</font> 个驱动, <font color=#007aa8>11</font> 个驱动可备份"));
    // The one empty category is hidden.
    auto* tree = w.page->findChild<QTreeWidget*>();
    // Collects the label tooltip of each hidden top-level item; exactly one category is expected
    // to be hidden.
    QStringList hidden;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->isHidden())
            hidden << tree->itemWidget(tree->topLevelItem(i), 0)->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip();
    }
    QCOMPARE(hidden, QStringList(QStringLiteral("存储设备")));
}

void TestDriverWindow::singleBackupShowsNoBox_data()
{
    QTest::addColumn<bool>("infInstalled");
    QTest::newRow("succeeds") << true;
    QTest::newRow("fails") << false;
}

// The click sets BackingUp synchronously, so the state is checked before waiting for it to change.
// Whether the INF exists decides success.
void TestDriverWindow::singleBackupShowsNoBox()
{
    QFETCH(bool, infInstalled);
    if (infInstalled)
        installInf(QStringLiteral("oem20.inf"));
    Window w;
    w.pressAction(kAudio);
    QCOMPARE(w.row(kAudio)->state, BackupItem::BackingUp);
    QTRY_VERIFY_WITH_TIMEOUT(w.row(kAudio)->state != BackupItem::BackingUp, kTimeout);
    QCOMPARE(w.row(kAudio)->state, infInstalled ? BackupItem::BackedUp : BackupItem::NotBackedUp);
    // A backup lands in root/description/INF name.
    QCOMPARE(QFileInfo::exists(backupRoot() + QStringLiteral("/") + kAudio + QStringLiteral("/oem20.inf")), infInstalled);
    // Give a late summary every chance to show.
    QTRY_VERIFY_WITH_TIMEOUT(!w.thread->isRunning(), kTimeout);
    // Delivers any queued signal from the finished thread, so a late box would be recorded before
    // the empty comparison.
    QCoreApplication::processEvents();
    QCOMPARE(boxTexts(), QStringList());
}

// Rows cover a partly failing batch (no INF for the audio driver), a wholly failing one, and a
// one-key batch of a single driver, which shows no box.
void TestDriverWindow::batchSummary_data()
{
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("installed"); // INFs present in the Windows folder
    QTest::addColumn<QStringList>("boxes");

    const QStringList three = {kDisplay, kAudio, kNet};
    QTest::newRow("three, one fails") << three << QStringList({QStringLiteral("oem12.inf"), QStringLiteral("oem44.inf")})
                                      << QStringList(QStringLiteral("驱动备份|驱动备份完成, 备份数量3个, 成功备份2个"));
    QTest::newRow("two, both fail") << QStringList({kDisplay, kRst}) << QStringList()
                                    << QStringList(QStringLiteral("驱动备份|驱动备份完成, 备份数量2个, 成功备份0个"));
    QTest::newRow("one-key of one") << QStringList(kNet) << QStringList(QStringLiteral("oem44.inf")) << QStringList();
}

void TestDriverWindow::batchSummary()
{
    QFETCH(QStringList, checked);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, boxes);
    for (const QString& inf : installed)
        installInf(inf);
    Window w;
    for (const QString& desc : checked)
        w.check(desc);
    w.pressOneKey();
    // All checked rows enter BackingUp as soon as the button is pressed, before the worker runs.
    for (const QString& desc : checked)
        QCOMPARE(w.row(desc)->state, BackupItem::BackingUp);
    for (const QString& desc : checked)
        QTRY_VERIFY_WITH_TIMEOUT(w.row(desc)->state != BackupItem::BackingUp, kTimeout);
    // When no box is expected, QTRY_COMPARE would pass at once on an empty list. Waiting for the
    // thread to stop and flushing events first lets a late box appear.
    if (boxes.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!w.thread->isRunning(), kTimeout);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts(), boxes, kTimeout);
    // value(0) yields a default Shown when no box was recorded, so its empty button list covers
    // the no-box row too.
    QCOMPARE(ZVMessageBox::shownBoxes().value(0).buttons, boxes.isEmpty() ? QStringList() : QStringList(QStringLiteral("确定")));
}

// All three INFs exist, so every backup succeeds; only the way the third is asked for differs.
void TestDriverWindow::rowBackupDuringABatchJoinsItsSummary()
{
    for (const char* inf : {"oem12.inf", "oem20.inf", "oem44.inf"})
        installInf(QLatin1String(inf));
    // Held devcon does not finish until release(), keeping the batch busy on its first driver.
    m_devcon->hold();
    Window w;
    w.check(kDisplay);
    w.check(kAudio);
    w.pressOneKey();
    // Waits until devcon has actually started, so the row press lands mid-batch. The summary must
    // then count three.
    QTRY_VERIFY_WITH_TIMEOUT(m_devcon->running(), kTimeout);
    // Asked while the batch runs: the worker serves it in the same run.
    w.pressAction(kNet);
    m_devcon->release();
    QTRY_COMPARE_WITH_TIMEOUT(boxTexts(), QStringList(QStringLiteral("驱动备份|驱动备份完成, 备份数量3个, 成功备份3个")), kTimeout);
    for (const QString& desc : {kDisplay, kAudio, kNet})
        QCOMPARE(w.row(desc)->state, BackupItem::BackedUp);
}

// rowState holds the row's state as an int, compared through int(); backupKept says whether the
// backed-up files survive. Per the expected texts, a crash reports -1 and a missing devcon -2.
void TestDriverWindow::restoreResultMessages_data()
{
    QTest::addColumn<QByteArray>("exit"); // devcon's code; "missing": no devcon
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rowState");
    QTest::addColumn<bool>("backupKept");

    QTest::newRow("0") << QByteArray("0") << QStringLiteral("驱动还原已成功, 请检查设备是否可用") << 0 << false;
    QTest::newRow("1 restart") << QByteArray("1") << QStringLiteral("驱动还原已成功,重新启动后请检查设备是否可用") << 0 << false;
    QTest::newRow("2 missing") << QByteArray("2") << QStringLiteral("驱动还原失败,错误原因: 备份文件缺失.") << 1 << true;
    QTest::newRow("3 syntax") << QByteArray("3") << QStringLiteral("驱动还原失败,错误原因: 程序内部语法错误.") << 1 << true;
    QTest::newRow("7 other") << QByteArray("7") << QStringLiteral("驱动还原失败,错误原因: 未知错误, 错误代码:7") << 1 << true;
    QTest::newRow("crash") << QByteArray("crash") << QStringLiteral("驱动还原失败,错误原因: 未知错误, 错误代码:-1") << 1 << true;
    QTest::newRow("no devcon") << QByteArray("missing") << QStringLiteral("驱动还原失败,错误原因: 未知错误, 错误代码:-2") << 1 << true;
    // devcon still running after the time limit (1 s here).
    QTest::newRow("past the time limit") << QByteArray("hang")
                                         << QStringLiteral("驱动还原失败,错误原因: 还原超时, 驱动安装程序1秒内未结束.") << 1 << true;
}

// Each row sets how devcon ends, presses restore on a backed-up row, then checks the single box,
// the row's state, which files remain, and the devcon call made.
void TestDriverWindow::restoreResultMessages()
{
    QFETCH(QByteArray, exit);
    QFETCH(QString, text);
    QFETCH(int, rowState);
    QFETCH(bool, backupKept);

    // "/" is dropped from the folder's name. The backup holds its INF and
    // a driver file; "sub" is the user's.
    const QString folder = backupRoot() + QStringLiteral("/Intel(R) Chipset SATAPCIe RST Premium Controller");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    // One byte each, per the comment inside the loop.
    for (const QString& name : {QStringLiteral("/oem88.inf"), QStringLiteral("/iastor.sys"), QStringLiteral("/sub/mine.txt")}) {
        QFile file(folder + name);
        // Not empty: an empty file in a backup from before sizes were
        // recorded is never installed.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    // A file directly under the root, outside the driver's folder, that must survive every
    // outcome.
    QFile other(backupRoot() + QStringLiteral("/keep.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    if (exit == "missing") {
        QVERIFY(m_devcon->remove());
    } else if (exit == "hang") {
        m_devcon->hold();
        // One second, matching the limit named in the expected timeout text.
        DevconProcess::setTimeLimitMs(1000);
    } else {
        m_devcon->setUpdateExit(exit);
    }

    // The marker needs the row's DriverInfo, so it is written after the window exists. It lists
    // only the two files the backup owns, and those alone go after a success.
    Window w;
    {
        // The inner block closes the file, flushing it to disk before restore is pressed.
        QFile marker(folder + QLatin1Char('/') + QLatin1String(backupMarkerName));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(backupMarker(w.driver(kRst), {QStringLiteral("oem88.inf"), QStringLiteral("iastor.sys")}));
    }
    QCOMPARE(w.row(kRst)->state, BackupItem::BackedUp);
    w.pressAction(kRst);
    // Reverting is set synchronously on the click.
    QCOMPARE(w.row(kRst)->state, BackupItem::Reverting);
    // Waits for exactly one box; a second would fail the size comparison.
    QTRY_COMPARE_WITH_TIMEOUT(ZVMessageBox::shownBoxes().size(), 1, kTimeout);

    const ZVMessageBox::Shown box = ZVMessageBox::shownBoxes().first();
    QCOMPARE(box.title, QStringLiteral("驱动还原"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons, QStringList(QStringLiteral("确定")));
    QVERIFY(box.shortString);
    QCOMPARE(int(w.row(kRst)->state), rowState);
    // What the backup wrote goes after a success; the user's file stays.
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/oem88.inf")), backupKept);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/iastor.sys")), backupKept);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sub/mine.txt")));
    QVERIFY(QFileInfo::exists(backupRoot() + QStringLiteral("/keep.txt")));
    // With the script removed, no call is recorded. Otherwise the single call names the backup's
    // INF path and the device's hardware id.
    if (exit != "missing") {
        // A devcon past its 1 s limit may not have begun when the limit ran out.
        QTRY_COMPARE_WITH_TIMEOUT(m_devcon->calls(),
                                  QStringList(QStringLiteral("update ") + folder + QStringLiteral("/oem88.inf pci\\ven_8086&dev_2822")),
                                  kTimeout);
    }
}

// The root is changed and a backup asked for while a restore waits: the
// restore installs from its own root and the folder deleted is that one's.
void TestDriverWindow::restoreDeletesUnderTheRootItInstalledFrom()
{
    // The same relative INF is written under both roots so the test can tell which copy the
    // restore removed.
    const QString first = backupRoot();
    const QString second = m_dir.filePath(QStringLiteral("second root"));
    QDir(second).removeRecursively();
    const QString name = QStringLiteral("/Intel(R) Chipset SATAPCIe RST Premium Controller/oem88.inf");
    for (const QString& root : {first, second}) {
        QVERIFY(QDir().mkpath(QFileInfo(root + name).path()));
        QFile file(root + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    installInf(QStringLiteral("oem20.inf"));
    installInf(QStringLiteral("oem44.inf"));
    // The audio backup starts first and holds devcon, so the restore pressed next only waits,
    // already shown as Reverting.
    m_devcon->hold();
    Window w;
    w.pressAction(kAudio);
    QTRY_VERIFY_WITH_TIMEOUT(m_devcon->running(), kTimeout);
    w.pressAction(kRst);
    QCOMPARE(w.row(kRst)->state, BackupItem::Reverting);

    // click() blocks inside the modal dialog's exec, so the dialog is answered from a zero-delay
    // timer. The timer runs once that loop is spinning, and QTRY_VERIFY waits there for the dialog
    // to become active.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        dialog->selectFile(second);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    w.page->findChild<QToolButton*>(QStringLiteral("setPathButton"))->click();
    // The page now reports the second root, while the waiting restore must keep the first.
    QCOMPARE(w.page->backupPath(), second);
    // This backup is asked for under the new root, after the change.
    w.pressAction(kNet);
    m_devcon->release();

    QTRY_VERIFY_WITH_TIMEOUT(boxTexts().contains(QStringLiteral("驱动还原|驱动还原已成功, 请检查设备是否可用")), kTimeout);
    // Exactly one update call, installing from the first root.
    QCOMPARE(m_devcon->calls().filter(QStringLiteral("update")),
             QStringList(QStringLiteral("update ") + first + name + QStringLiteral(" pci\\ven_8086&dev_2822")));
    QVERIFY(!QFileInfo::exists(first + name));
    QVERIFY(QFileInfo::exists(second + name));
    // The backup asked for after the change is written under the new root.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(second + QStringLiteral("/") + kNet + QStringLiteral("/oem44.inf")), kTimeout);
}

// All eleven INFs are installed, so only closing the window can stop the batch short.
void TestDriverWindow::closingDuringABatchWaitsForTheDriverInProgress()
{
    for (const char* inf : {"oem12.inf", "oem13.inf", "oem17.inf", "oem20.inf", "oem31.inf", "oem44.inf", "oem51.inf",
                            "oem60.inf", "oem72.inf", "oem8.inf", "oem88.inf"})
        installInf(QLatin1String(inf));
    m_devcon->hold();
    // The probe gets the script's running marker and a closing file. The test waits for the probe
    // to create the closing file, removing any stale one first.
    const QString running = m_dir.filePath(QStringLiteral("devcon/running"));
    const QString closing = m_dir.filePath(QStringLiteral("closing"));
    QFile::remove(closing);

    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedChannels);
    probe.start(QStringLiteral(PROBE_PATH), {running, closing});
    QVERIFY(probe.waitForStarted(kTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(closing), kTimeout);
    // The window is closed; the first driver of the batch is still in devcon.
    QCOMPARE(probe.state(), QProcess::Running);
    m_devcon->release();
    QVERIFY(probe.waitForFinished(kTimeout));

    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // The batch walks the categories by key: the Bluetooth driver came first
    // and was finished; the rest of the eleven were dropped.
    QVERIFY(QFileInfo::exists(backupRoot() + QStringLiteral("/Intel(R) Wireless Bluetooth(R)/oem72.inf")));
    // Fewer than eleven devcon calls shows the remaining drivers were never started.
    QVERIFY(m_devcon->calls().size() < 11);
}

void TestDriverWindow::rootDevconCannotNameIsRefusedBeforeBackingUp_data()
{
    QTest::addColumn<bool>("oneKey");
    QTest::newRow("row button") << false;
    QTest::newRow("one-key") << true;
}

// A root saved before it was checked (or the program's folder): the user
// is told before anything is backed up there.
void TestDriverWindow::rootDevconCannotNameIsRefusedBeforeBackingUp()
{
    QFETCH(bool, oneKey);
    installInf(QStringLiteral("oem20.inf"));
    installInf(QStringLiteral("oem44.inf"));
    // The root contains double quotes and has never been created.
    const QString root = m_dir.filePath(QStringLiteral("my \"backups\""));
    ZVCore::Configure::setDriverBackupPath(root);
    Window w;
    if (oneKey) {
        w.check(kAudio);
        w.check(kNet);
        w.pressOneKey();
    } else {
        w.pressAction(kAudio);
    }
    // Both entry points give the same single error box and start nothing: no state change, no
    // thread, no folder, no devcon call.
    QCOMPARE(boxTexts(), QStringList(QStringLiteral("错误提示|路径不能包含 \\ * ? \" < > | 等字符,请重新指定路径")));
    QCOMPARE(w.row(kAudio)->state, BackupItem::NotBackedUp);
    QCOMPARE(w.row(kNet)->state, BackupItem::NotBackedUp);
    QVERIFY(!w.thread->isRunning());
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(m_devcon->calls(), QStringList());
}

// Escape closes the window as its close button does: closeApp() is what
// ends the program, so a window gone without it would leave it running.
void TestDriverWindow::escapeClosesTheWindow_data()
{
    // Escape is sent both to the window itself and to the focused tree, so the list must not
    // consume the key.
    QTest::addColumn<QString>("focus");
    QTest::newRow("window") << "window";
    QTest::newRow("driver list") << "driver list";
}

void TestDriverWindow::escapeClosesTheWindow()
{
    QFETCH(QString, focus);
    Window w;
    // The window must be shown and exposed before key events reach it.
    w.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.window.data()));
    w.window->activateWindow();
    QWidget* target = w.window.data();
    if (focus == QLatin1String("driver list")) {
        target = w.page->findChild<QTreeWidget*>();
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
    }
    // The spy is connected before the key is sent; closeApp must be emitted exactly once.
    QSignalSpy closeApp(w.window.data(), &MainWindow::closeApp);
    QTest::keyClick(target, Qt::Key_Escape);
    QCOMPARE(closeApp.count(), 1);
    QVERIFY(!w.window->isVisible());
}

// devcon never ends: closing the window still ends the program within a
// few seconds, and the next start opens its window.
void TestDriverWindow::closingWhileDevconHangsEndsTheProgram()
{
    // The loop runs the program twice, to show that the first run really ended and a second start
    // is not refused.
    installInf(QStringLiteral("oem72.inf"));
    m_devcon->hold();
    const QString running = m_dir.filePath(QStringLiteral("devcon/running"));
    const QString closing = m_dir.filePath(QStringLiteral("closing"));
    QFile::remove(closing);

    for (const char* start : {"first", "second"}) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QStringLiteral(PROBE_PATH), {running, closing});
        QVERIFY2(probe.waitForStarted(kTimeout), start);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(closing), kTimeout);
        // Removing the closing file before the wait makes the next run's check see a file written
        // by that run.
        QFile::remove(closing);
        // A few seconds, where devcon holds for a minute.
        QVERIFY2(probe.waitForFinished(10000), start);
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        // -1 would be a start that found the program still running.
        QCOMPARE(probe.exitCode(), 0);
    }
    // Devcon is still held after both runs ended, and the one backup asked for never finished.
    QVERIFY(m_devcon->running());
    QVERIFY(!QFileInfo::exists(backupRoot() + QStringLiteral("/Intel(R) Wireless Bluetooth(R)/oem72.inf")));
    // Released last, so the held script can end.
    m_devcon->release();
}

// QTEST_MAIN creates the application object and runs the slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDriverWindow)
#include "tst_driverwindow.moc"
