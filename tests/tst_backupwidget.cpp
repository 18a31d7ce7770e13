/*
 * Drives a BackupWidget against real folders in temporary directories and checks what its rows,
 * categories, counts, check boxes, path label, chooser and delete buttons show or do. Each test
 * builds a Page, which stores the backup root in the configuration, creates the widget, adds
 * DriverInfo records owned by one QObject and then calls finish to recount and expand the
 * categories. Rows and categories are found again through object names and the record each row
 * holds. Backups are laid out on disk beforehand with writeFile and writeBackup, so the widget's
 * own reading of the root decides the states compared. initTestCase points the configuration at a
 * throwaway ini and puts message boxes in test mode, and init gives every test a fresh root and an
 * empty list of shown boxes.
 */
#include "backupwidget.h"
#include "driverfolder.h"
#include "driverinfo.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/configure.h"
#include "support/showntext.h"
#include "support/urlcatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

using ZVControl::ZVMessageBox;

namespace {

// The three values Page::add copies into a record; add fills in the version, date and class id
// itself.
struct Driver
{
    QString desc;
    // The device class as given; categoryOfEachClass maps each listed value to a category label,
    // and unknown, empty and null classes go to the last one.
    QString type;
    // The INF file name that the widget looks for inside the driver's backup folder: with it
    // present the row is backed up, and another file alone does not count.
    QString inf;
};

// Parent folders are made first, so one call can write a nested path such as a backup's sub/deeper
// file. The default content is one byte, and tests that must tell files apart pass their own
// bytes.
void writeFile(const QString& path, const QByteArray& content = "x")
{
    // mkpath also succeeds when the folder already exists, so several files can be written into
    // one backup folder in turn.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A backup as the worker leaves it: the files and the marker naming the
// driver and them.
void writeBackup(const QString& folder, const DriverInfo* info, const QStringList& files)
{
    // Each file holds its own name as content, which keeps the files distinct without further
    // bookkeeping.
    for (const QString& name : files)
        writeFile(folder + QLatin1Char('/') + name, name.toUtf8());
    // The marker goes last and lists the same names, so it names exactly the files written above;
    // markerDecidesWhoseBackup later overwrites it to damage it.
    writeFile(folder + QLatin1Char('/') + QLatin1String(backupMarkerName), backupMarker(info, files));
}

// A record as the page's drivers get them (Page::add gives the class "guid").
struct Probe : DriverInfo
{
    // Only the description and class id are set. markerDecidesWhoseBackup varies the class id so
    // that a marker can belong to another class while the description still gives the same folder
    // name.
    explicit Probe(const QString& desc, const QString& guid = QStringLiteral("guid\\0000"))
    {
        setDriverDesc(desc);
        setDriverGuid(guid);
    }
};

// A page over a backup root in a temporary folder, with its drivers.
class Page
{
public:
    // The root is stored before the widget is built, and the path label already shows it right
    // after construction, so the widget reads the configured path when it is created.
    explicit Page(const QString& root)
    {
        ZVCore::Configure::setDriverBackupPath(root);
        widget.reset(new BackupWidget);
    }

    // Builds a record with a fixed version and date and a class id numbered by how many drivers
    // were added before, then hands it to the widget as a new row. States and counts stay
    // uncomputed until finish.
    DriverInfo* add(const Driver& d)
    {
        // The record's parent is owner, not the widget; owner is declared before widget and so is
        // destroyed after it, while the rows still pointing at records are gone.
        auto* info = new DriverInfo(&owner);
        info->setDriverDesc(d.desc);
        info->setDriverType(d.type);
        info->setInfPath(d.inf);
        info->setDriverVersion(QStringLiteral("1.0"));
        info->setDriverDate(QStringLiteral("01-02-2020"));
        // Padded to four digits with zeros: the first add gives guid\0000, and with three drivers
        // already added the next gets guid\0003.
        info->setDriverGuid(QStringLiteral("guid\\%1").arg(drivers.size(), 4, 10, QLatin1Char('0')));
        drivers.append(info);
        widget->addDriverItem(info);
        return info;
    }

    // After this each row has its state read from the root and the count label is filled;
    // backupStateAndCountFromTheRoot shows both numbers are zero until it runs. Expanding leaves
    // only categories with rows visible.
    void finish()
    {
        widget->recount();
        widget->expandCategories();
    }

    // Searches every BackupItem under the widget, category rows included, for the one holding this
    // record pointer; returns null when none does, and callers that dereference the result rely on
    // the record having been added.
    BackupItem* row(const DriverInfo* info) const
    {
        for (BackupItem* r : widget->findChildren<BackupItem*>()) {
            if (r->driverInfo == info)
                return r;
        }
        return nullptr;
    }

    // Category rows carry the object name parentItem and show their label as the tool tip of their
    // parentNameLabel, which is what is compared; an unknown label gives null.
    BackupItem* category(const QString& label) const
    {
        for (BackupItem* r : widget->findChildren<BackupItem*>(QStringLiteral("parentItem"))) {
            if (r->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip() == label)
                return r;
        }
        return nullptr;
    }

    // A fixed size and a real window, so that mouse clicks land on laid-out check boxes; returns
    // whether the window got exposed, which callers verify.
    bool show()
    {
        widget->resize(900, 530);
        widget->show();
        return QTest::qWaitForWindowExposed(widget.data());
    }

    // Clicks the row's delete button; the delete tests then expect the files handled at once, with
    // no confirmation box recorded.
    void pressDelete(const DriverInfo* info) const
    {
        row(info)->findChild<QToolButton*>(QStringLiteral("deleteButton"))->click();
    }

    QTreeWidget* tree() const { return widget->findChild<QTreeWidget*>(QStringLiteral("driversTree")); }
    // Maps a category row widget back to its top-level tree item by comparing the widget set on
    // column 0; null if it is not one of them.
    QTreeWidgetItem* item(BackupItem* categoryRow) const
    {
        QTreeWidget* t = tree();
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            if (t->itemWidget(t->topLevelItem(i), 0) == categoryRow)
                return t->topLevelItem(i);
        }
        return nullptr;
    }
    // The first check box below the row, the one the tests click for both driver and category
    // rows.
    static QCheckBox* box(BackupItem* row) { return row->findChild<QCheckBox*>(); }
    // The select-all box has no object name to search by, so it is found by its text.
    QCheckBox* selectAll() const
    {
        for (QCheckBox* b : widget->findChildren<QCheckBox*>()) {
            if (b->text() == QStringLiteral("全选"))
                return b;
        }
        return nullptr;
    }
    // The first push button under the widget, which these tests treat as the one-key backup
    // button; pageTexts checks its text.
    QPushButton* oneKey() const { return widget->findChild<QPushButton*>(); }
    QString countText() const { return widget->findChild<QLabel*>(QStringLiteral("showDriverNumInfo"))->text(); }
    QLabel* pathLabel() const { return widget->findChild<QLabel*>(QStringLiteral("currentPathLabel")); }

    QObject owner; // the main window's part: it owns the records
    // Records in the order added, so drivers.at(i) is the i-th add; tests index it to name
    // expected rows and signal contents.
    QList<DriverInfo*> drivers;
    // Declared after owner so it is destroyed first, while the records its rows hold still exist.
    QScopedPointer<BackupWidget> widget;
};

// Builds the expected count label: backed-up rows first, every other row second. countText(1, 2)
// puts 1 and 2 into the two coloured font tags.
QString countText(int backedUp, int others)
{
    return QStringLiteral("已经备份了 <font color=#f16149>%1</font> 个驱动, <font color=#007aa8>%2</font> 个驱动可备份")
        .arg(backedUp)
        .arg(others);
}

// A real mouse click near the box's left edge at mid-height, so the toggle goes through the box's
// own mouse handling and signals, as a user's click would, rather than through setChecked.
void clickBox(BackupItem* row)
{
    QCheckBox* box = Page::box(row);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
}

} // namespace

// Each private slot is one test; the temporary root is replaced before every test while the
// configuration folder lives for the whole run.
class TestBackupWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pageTexts();
    void categoryOfEachClass_data();
    void categoryOfEachClass();
    void backupStateAndCountFromTheRoot();
    void emptyCategoriesAreHidden();
    void deleteRemovesOnlyThatDriversFolder();
    void deleteLeavesWhatTheBackupDidNotWrite();
    void deleteOfABackupFromBeforeMarkers();
    void markerDecidesWhoseBackup_data();
    void markerDecidesWhoseBackup();
    void deleteThatLeavesTheBackupShowsBackedUp();
    void deleteStaysInsideTheRoot_data();
    void deleteStaysInsideTheRoot();
    void categoryCheckState_data();
    void categoryCheckState();
    void selectAllChecksOnlyRowsNotBackedUp();
    void categoryBoxSetsItsRows();
    void oneKeyListFollowsCategoryKeys();
    void oneKeyButtonFollowsChecksAndStates();
    void defaultRootIsSavedAtFirstStart();
    void rootShownAsItStands();
    void choosingAFolderRereadsEveryRow();
    void openingTheRoot();
    void choosingAFolderDevconCannotNameIsRefused();

private:
    // A backups folder inside the per-test temporary directory, which leaves room to write files
    // beside the root and outside it.
    QString root() const { return m_dir->filePath(QStringLiteral("backups")); }
    // Held by pointer so init can replace it before each test; reset removes the previous
    // directory and everything in it.
    QScopedPointer<QTemporaryDir> m_dir;
    // Made once for the run; the ini path inside it is handed to the configuration in
    // initTestCase.
    QTemporaryDir m_config;
};

void TestBackupWidget::initTestCase()
{
    QVERIFY(m_config.isValid());
    // Set before any widget exists, so configuration reads and writes during the run use the ini
    // inside m_config.
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_config.filePath(QStringLiteral("zvcore.ini"))));
    // These registrations let QVariant and QSignalSpy hold the types;
    // oneKeyListFollowsCategoryKeys reads the signal's list back with value<QList<DriverInfo*>>.
    qRegisterMetaType<DriverInfo*>();
    qRegisterMetaType<QList<DriverInfo*>>();
    qRegisterMetaType<BackupItem::ItemState>();
    // In test mode boxes are recorded in shownBoxes, and the error tests read them back and carry
    // on without anyone closing a dialog.
    ZVMessageBox::setTestMode(true);
}

void TestBackupWidget::init()
{
    // A fresh directory per test keeps backups written by one test out of the next one's root.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(root()));
    // Emptied so each test sees only the boxes it caused itself.
    ZVMessageBox::clearShownBoxes();
}

void TestBackupWidget::pageTexts()
{
    Page page(root());
    page.finish();
    QCOMPARE(page.widget->findChild<QLabel*>(QStringLiteral("headerLabel"))->text(), QStringLiteral("驱动管理"));
    const QString header = page.tree()->headerItem()->text(0);
    // The header is one string padded with spaces to line up with the row columns:
    // 11+4+92+2+14+4+11+2+22+2 characters make 164.
    QCOMPARE(header.size(), 164);
    QCOMPARE(header, QString(11, QLatin1Char(' ')) + QStringLiteral("硬件名称") + QString(92, QLatin1Char(' '))
                         + QStringLiteral("版本") + QString(14, QLatin1Char(' ')) + QStringLiteral("发布时间")
                         + QString(11, QLatin1Char(' ')) + QStringLiteral("状态") + QString(22, QLatin1Char(' '))
                         + QStringLiteral("操作"));
    // Label and tool tip use different prefixes and both carry the root unchanged.
    QCOMPARE(page.pathLabel()->text(), QStringLiteral("备份到: %1").arg(root()));
    QCOMPARE(page.pathLabel()->toolTip(), QStringLiteral("备份路径：%1").arg(root()));
    // Disabled while no row is checked.
    QVERIFY(!page.oneKey()->isEnabled());
    QCOMPARE(page.oneKey()->text(), QStringLiteral("一键备份"));
    // The categories in display order.
    QStringList labels;
    // With no driver added every category is hidden, yet topLevelItem still returns the hidden
    // ones, so all nine labels are read in tree order.
    for (int i = 0; i < page.tree()->topLevelItemCount(); ++i)
        labels << page.tree()->itemWidget(page.tree()->topLevelItem(i), 0)->findChild<QLabel*>(QStringLiteral("parentNameLabel"))->toolTip();
    QCOMPARE(labels, QStringList({QStringLiteral("主板"), QStringLiteral("显卡"), QStringLiteral("声卡"),
                                  QStringLiteral("存储设备"), QStringLiteral("网卡"), QStringLiteral("蓝牙"),
                                  QStringLiteral("鼠标"), QStringLiteral("USB设备"), QStringLiteral("其他")}));
}

// Classes map as listed: Mouse and Keyboard land in the last category while HIDClass goes to the
// mouse category. MEDIA here and Media in emptyCategoriesAreHidden reach the same sound category.
void TestBackupWidget::categoryOfEachClass_data()
{
    QTest::addColumn<QString>("driverType");
    QTest::addColumn<QString>("label");
    QTest::newRow("Mouse") << "Mouse" << QStringLiteral("其他");
    QTest::newRow("Keyboard") << "Keyboard" << QStringLiteral("其他");
    QTest::newRow("HIDClass") << "HIDClass" << QStringLiteral("鼠标");
    QTest::newRow("System") << "System" << QStringLiteral("主板");
    QTest::newRow("USB") << "USB" << QStringLiteral("USB设备");
    QTest::newRow("Display") << "Display" << QStringLiteral("显卡");
    QTest::newRow("MEDIA") << "MEDIA" << QStringLiteral("声卡");
    QTest::newRow("hdc") << "hdc" << QStringLiteral("存储设备");
    QTest::newRow("Net") << "Net" << QStringLiteral("网卡");
    QTest::newRow("Bluetooth") << "Bluetooth" << QStringLiteral("蓝牙");
    QTest::newRow("empty") << "" << QStringLiteral("其他");
    QTest::newRow("null") << QString() << QStringLiteral("其他");
}

// With a single driver, its row's parentRow must be the expected category, and that category's
// tree item must hold exactly one child whose widget is this row.
void TestBackupWidget::categoryOfEachClass()
{
    QFETCH(QString, driverType);
    QFETCH(QString, label);
    Page page(root());
    DriverInfo* info = page.add({QStringLiteral("Some Device"), driverType, QStringLiteral("oem1.inf")});
    page.finish();
    BackupItem* row = page.row(info);
    QVERIFY(row);
    BackupItem* category = page.category(label);
    QCOMPARE(row->parentRow, category);
    QTreeWidgetItem* categoryItem = page.item(category);
    QCOMPARE(categoryItem->childCount(), 1);
    QCOMPARE(page.tree()->itemWidget(categoryItem->child(0), 0), row);
}

void TestBackupWidget::backupStateAndCountFromTheRoot()
{
    // The folder name drops the slash of the description: A/B Controller is looked up under AB
    // Controller.
    writeFile(root() + QStringLiteral("/AB Controller/oem12.inf"));
    // Only the INF counts: another file alone is no backup.
    writeFile(root() + QStringLiteral("/Card Reader/oem3.cat"));
    Page page(root());
    DriverInfo* ab = page.add({QStringLiteral("A/B Controller"), QStringLiteral("System"), QStringLiteral("oem12.inf")});
    DriverInfo* reader = page.add({QStringLiteral("Card Reader"), QStringLiteral("USB"), QStringLiteral("oem3.inf")});
    // The Net driver has no folder at all under the root.
    DriverInfo* net = page.add({QStringLiteral("Net Card"), QStringLiteral("Net"), QStringLiteral("oem4.inf")});
    QCOMPARE(page.countText(), countText(0, 0)); // until the window asks
    page.finish();
    QCOMPARE(page.row(ab)->state, BackupItem::BackedUp);
    QCOMPARE(page.row(reader)->state, BackupItem::NotBackedUp);
    QCOMPARE(page.row(net)->state, BackupItem::NotBackedUp);
    // ab is the one backed-up row; reader and net make the second number, 2.
    QCOMPARE(page.countText(), countText(1, 2));
    // Rows in progress count among the second number.
    page.widget->setItemState(ab, BackupItem::Reverting);
    // Now net is the backed-up one and ab, reverting, joins reader among the others, so the
    // numbers stay 1 and 2 though the rows behind them changed.
    page.widget->setItemState(net, BackupItem::BackedUp);
    QCOMPARE(page.countText(), countText(1, 2));
}

void TestBackupWidget::emptyCategoriesAreHidden()
{
    Page page(root());
    page.add({QStringLiteral("Sound"), QStringLiteral("Media"), QStringLiteral("oem1.inf")});
    page.finish();
    for (int i = 0; i < page.tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = page.tree()->topLevelItem(i);
        const bool media = item == page.item(page.category(QStringLiteral("声卡")));
        QCOMPARE(item->isHidden(), !media);
        QCOMPARE(item->isExpanded(), media);
    }
    // A click on a category row folds and unfolds it.
    BackupItem* media = page.category(QStringLiteral("声卡"));
    QTest::mouseClick(media, Qt::LeftButton, Qt::NoModifier, QPoint(media->width() - 2, 2));
    QVERIFY(!page.item(media)->isExpanded());
    QTest::mouseClick(media, Qt::LeftButton, Qt::NoModifier, QPoint(media->width() - 2, 2));
    QVERIFY(page.item(media)->isExpanded());
}

void TestBackupWidget::deleteRemovesOnlyThatDriversFolder()
{
    // The root sits alone in an otherwise empty folder: nothing above it may go.
    const QString rootPath = m_dir->filePath(QStringLiteral("outer/inner/root"));
    // The driver's backup folder is named after the description without its slash.
    const QString folder = rootPath + QStringLiteral("/AB Controller");
    // A backup from before markers: its INF.
    writeFile(rootPath + QStringLiteral("/Other Driver/oem5.inf"));

    Probe slashed(QStringLiteral("A/B Controller"));
    // The backup is written with a marker made from a Probe of the same description, so the widget
    // finds it by marker.
    writeBackup(folder, &slashed, {QStringLiteral("oem12.inf"), QStringLiteral("ab.sys"), QStringLiteral("oem12.cat")});
    Page page(rootPath);
    DriverInfo* ab = page.add({QStringLiteral("A/B Controller"), QStringLiteral("System"), QStringLiteral("oem12.inf")});
    DriverInfo* other = page.add({QStringLiteral("Other Driver"), QStringLiteral("System"), QStringLiteral("oem5.inf")});
    page.finish();
    QCOMPARE(page.row(ab)->state, BackupItem::BackedUp);
    // Both count: the marked backup and the unmarked one found through its INF, giving 2 and 0.
    QCOMPARE(page.countText(), countText(2, 0));

    page.pressDelete(ab);

    // The whole folder is gone, marker and all three files, since it held nothing but what the
    // backup wrote.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(rootPath + QStringLiteral("/Other Driver/oem5.inf")));
    QVERIFY(QFileInfo(rootPath).isDir());
    QCOMPARE(page.row(ab)->state, BackupItem::NotBackedUp);
    QCOMPARE(page.row(other)->state, BackupItem::BackedUp);
    // One backup left and one row to back up: 1 and 1.
    QCOMPARE(page.countText(), countText(1, 1));
    QVERIFY(ZVMessageBox::shownBoxes().isEmpty()); // no confirmation asked

    // A root that is itself empty after the last delete stays too.
    page.pressDelete(other);
    QCOMPARE(page.row(other)->state, BackupItem::NotBackedUp);
    QVERIFY(QFileInfo(rootPath).isDir());
    // After the second delete the root is still a directory, now empty even when hidden entries
    // are listed.
    QVERIFY(QDir(rootPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A root holding the user's own things: a folder of a driver's name, and
// files the user put into a backup's folder afterwards.
void TestBackupWidget::deleteLeavesWhatTheBackupDidNotWrite()
{
    // The Documents folder holds an unrelated file and one named like a catalog but has no marker
    // and no oem1.inf, so it is no backup and keeps both files.
    writeFile(root() + QStringLiteral("/Documents/thesis.odt"), "thesis");
    writeFile(root() + QStringLiteral("/Documents/oem1.cat"), "a catalog of the user's");
    // The real backup sits under the numbered name Documents (2), reached only through its marker.
    const QString backup = root() + QStringLiteral("/Documents (2)");
    Probe documents(QStringLiteral("Documents"));
    writeBackup(backup, &documents, {QStringLiteral("oem1.inf"), QStringLiteral("nic.sys")});
    // A loose file and a nested one that the marker does not name.
    writeFile(backup + QStringLiteral("/mine.txt"), "mine");
    writeFile(backup + QStringLiteral("/sub/deeper/mine.dll"), "mine too");
    // Links the user made: what they point at stays, and so do they.
    writeFile(m_dir->filePath(QStringLiteral("elsewhere/keep.txt")));
    // A link to a folder and a link to a file, both inside the backup folder and both pointing
    // outside the root.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("elsewhere")), backup + QStringLiteral("/linkToFolder")));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("elsewhere/keep.txt")), backup + QStringLiteral("/linkToFile")));
    Page page(root());
    DriverInfo* info = page.add({QStringLiteral("Documents"), QStringLiteral("Net"), QStringLiteral("oem1.inf")});
    page.finish();
    QCOMPARE(page.row(info)->state, BackupItem::BackedUp);

    page.pressDelete(info);
    QCOMPARE(page.row(info)->state, BackupItem::NotBackedUp);
    // Only the listed files and the marker went; the user's file, the nested folder and both links
    // remain, and nothing was removed through the folder link.
    QCOMPARE(QDir(backup).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"linkToFile", "linkToFolder", "mine.txt", "sub"}));
    QVERIFY(QFileInfo::exists(backup + QStringLiteral("/sub/deeper/mine.dll")));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("elsewhere/keep.txt"))));
    QCOMPARE(QDir(root() + QStringLiteral("/Documents")).entryList(QDir::Files), (QStringList{"oem1.cat", "thesis.odt"}));
    // With the backup gone the driver counts among the others: 0 and 1.
    QCOMPARE(page.countText(), countText(0, 1));
}

// Without a marker the INF tells what the backup wrote: itself, its
// catalogs and the files of its package.
void TestBackupWidget::deleteOfABackupFromBeforeMarkers()
{
    const QString folder = root() + QStringLiteral("/Old NIC");
    // Stored as UTF-16 with a byte-order mark, as many INFs are.
    const QString inf = QStringLiteral("[Version]\r\nCatalogFile = nic.cat\r\n[SourceDisksFiles]\r\nnic.sys = 1\r\n"
                                       "[SourceDisksFiles.amd64]\r\nnic64.dll=1,,\r\n[Strings]\r\nkeep.txt=1\r\n");
    // The bytes FF FE followed by the QString's UTF-16 code units as held in memory, two bytes per
    // unit.
    writeFile(folder + QStringLiteral("/oem4.inf"),
              QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(inf.utf16()), inf.size() * 2));
    // oem4.cat shares the INF's base name, nic.cat, nic.sys and nic64.dll are named inside it, and
    // keep.txt is named only under Strings.
    for (const char* name : {"oem4.cat", "nic.cat", "nic.sys", "nic64.dll", "keep.txt"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name));
    Page page(root());
    DriverInfo* info = page.add({QStringLiteral("Old NIC"), QStringLiteral("Net"), QStringLiteral("oem4.inf")});
    page.finish();
    QCOMPARE(page.row(info)->state, BackupItem::BackedUp);
    page.pressDelete(info);
    QCOMPARE(page.row(info)->state, BackupItem::NotBackedUp);
    // Everything the INF accounts for is removed, including the INF itself; keep.txt is all that
    // remains, so the folder stays.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
}

void TestBackupWidget::markerDecidesWhoseBackup_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("folder");    // below the root
    QTest::addColumn<QString>("markerOf");  // "driver", "other", "other class", "damaged", "none"
    QTest::addColumn<bool>("backedUp");

    // A marker makes a numbered folder count. Without one only the plain name taken from the
    // description is looked at, so the numbered folder holding just an INF is no backup.
    QTest::newRow("its marker under a numbered name") << "A/B Controller" << "AB Controller (2)" << "driver" << true;
    QTest::newRow("its marker under the plain name") << "A/B Controller" << "AB Controller" << "driver" << true;
    // A marker for the description AB Controller sits where A/B Controller's INF is; the marker
    // wins, and the driver counts as not backed up.
    QTest::newRow("another driver's marker over its INF") << "A/B Controller" << "AB Controller" << "other" << false;
    QTest::newRow("same description, another class") << "A/B Controller" << "AB Controller" << "other class" << false;
    // The damaged case overwrites the marker with text that stops in the middle of an object.
    QTest::newRow("a damaged marker") << "A/B Controller" << "AB Controller" << "damaged" << false;
    QTest::newRow("before markers: the INF") << "A/B Controller" << "AB Controller" << "none" << true;
    QTest::newRow("before markers, numbered name") << "A/B Controller" << "AB Controller (2)" << "none" << false;
    // The description holds a line break, quotes, a backslash, CJK text, a tab and a lone high
    // surrogate, and its folder under the numbered name (3) must still be matched through the
    // marker.
    QTest::newRow("odd text") << QStringLiteral("Line\nbreak \"quoted\" \\ 中文 %1 \t end").arg(QChar(0xD800))
                              << QStringLiteral("Line\nbreak \"quoted\" \\ 中文 %1 \t end (3)").arg(QChar(0xD800))
                              << "driver" << true;
    // The %1 and %2 here are literal text, since this row has no arg call.
    QTest::newRow("placeholders in a numbered name") << "C5 %1 Tool %2" << "C5 %1 Tool %2 (2)" << "driver" << true;
}

void TestBackupWidget::markerDecidesWhoseBackup()
{
    QFETCH(QString, desc);
    QFETCH(QString, folder);
    QFETCH(QString, markerOf);
    QFETCH(bool, backedUp);
    // The driver itself gets guid\0000 from Page::add, yet a marker with GUID\0007 counts as its
    // own while another\0000 does not, so only the part before the backslash is compared,
    // regardless of case.
    Probe marked(markerOf == QLatin1String("other") ? QStringLiteral("AB Controller") : desc,
                 markerOf == QLatin1String("other class") ? QStringLiteral("another\\0000") : QStringLiteral("GUID\\0007"));
    const QString path = root() + QLatin1Char('/') + folder;
    // none writes only an INF; every other case writes a full backup holding oem12.inf and its
    // marker.
    if (markerOf == QLatin1String("none"))
        writeFile(path + QStringLiteral("/oem12.inf"));
    else
        writeBackup(path, &marked, {QStringLiteral("oem12.inf")});
    if (markerOf == QLatin1String("damaged"))
        writeFile(path + QLatin1Char('/') + QLatin1String(backupMarkerName), "{\"zvdriverbackup\":1,\"driverDesc\":");

    Page page(root());
    DriverInfo* info = page.add({desc, QStringLiteral("Net"), QStringLiteral("oem12.inf")});
    page.finish();
    // Asked directly as well: a found backup reports its own folder, while otherwise the folder
    // falls back to the root plus driverBackupFolderName.
    QCOMPARE(BackupWidget::isBackedUp(root(), info), backedUp);
    // Compared as QFile::encodeName output, the form the paths take when passed to the file
    // system.
    QCOMPARE(QFile::encodeName(driverBackupFolder(root(), info)),
             QFile::encodeName(backedUp ? path : root() + QLatin1Char('/') + driverBackupFolderName(info)));
    QCOMPARE(page.row(info)->state, backedUp ? BackupItem::BackedUp : BackupItem::NotBackedUp);
    QCOMPARE(page.countText(), backedUp ? countText(1, 0) : countText(0, 1));

    // Delete takes only a backup of the driver's; other things stay whole.
    page.pressDelete(info);
    // A backup of the driver's own is removed whole; a folder that was not the driver's is left in
    // place.
    QCOMPARE(QFileInfo::exists(path), !backedUp);
    QCOMPARE(page.row(info)->state, BackupItem::NotBackedUp);
}

void TestBackupWidget::deleteThatLeavesTheBackupShowsBackedUp()
{
    // The INF is a folder that holds a hidden file, which a plain listing
    // does not show: the backup survives the delete.
    writeFile(root() + QStringLiteral("/Stubborn/oem7.inf/.keep"));
    Page page(root());
    DriverInfo* info = page.add({QStringLiteral("Stubborn"), QStringLiteral("Net"), QStringLiteral("oem7.inf")});
    page.finish();
    QCOMPARE(page.row(info)->state, BackupItem::BackedUp);
    page.pressDelete(info);
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/Stubborn/oem7.inf")));
    // Because the INF entry still exists after the delete, the row returns to backed up, and the
    // count agrees.
    QCOMPARE(page.row(info)->state, BackupItem::BackedUp);
    QCOMPARE(page.countText(), countText(1, 0));
}

void TestBackupWidget::deleteStaysInsideTheRoot_data()
{
    QTest::addColumn<QString>("desc");
    QTest::addColumn<bool>("folderIsLink");
    // Descriptions that, used raw as a folder name, would not name a child of the root.
    QTest::newRow("name of slashes only") << "//" << false;
    QTest::newRow("dot dot") << ".." << false;
    // Here the driver's folder is a symbolic link to a folder outside the root that holds the same
    // INF name.
    QTest::newRow("folder is a link") << "Linked" << true;
}

void TestBackupWidget::deleteStaysInsideTheRoot()
{
    QFETCH(QString, desc);
    QFETCH(bool, folderIsLink);
    // Another driver's backup, a file beside the root and a folder outside it; the delete must
    // leave all three.
    writeFile(root() + QStringLiteral("/Other/oem5.inf"));
    writeFile(m_dir->filePath(QStringLiteral("beside.txt")));
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/oem9.inf"));

    Page page(root());
    // A throwaway record only to learn the folder name the widget derives; it is deleted before
    // the real rows are added.
    auto* probe = new DriverInfo(&page.owner);
    probe->setDriverDesc(desc);
    const QString folder = root() + QLatin1Char('/') + driverBackupFolderName(probe);
    delete probe;
    // The derived name must be a real child, neither . nor .., so the delete aims at a folder
    // inside the root.
    QVERIFY(QFileInfo(folder).fileName() != QLatin1String("..") && QFileInfo(folder).fileName() != QLatin1String("."));
    if (folderIsLink)
        QVERIFY(QFile::link(outside, folder));
    else
        writeFile(folder + QStringLiteral("/oem9.inf"));
    DriverInfo* info = page.add({desc, QStringLiteral("Net"), QStringLiteral("oem9.inf")});
    DriverInfo* other = page.add({QStringLiteral("Other"), QStringLiteral("Net"), QStringLiteral("oem5.inf")});
    page.finish();
    // A link in a backup's place is none of ours: never read, never removed.
    QCOMPARE(page.row(info)->state, folderIsLink ? BackupItem::NotBackedUp : BackupItem::BackedUp);

    page.pressDelete(info);
    // The link survives as a link; a real folder is removed.
    QCOMPARE(QFileInfo(folder).isSymLink(), folderIsLink);
    QVERIFY(folderIsLink || !QFileInfo(folder).exists());
    QCOMPARE(page.row(info)->state, BackupItem::NotBackedUp);
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/Other/oem5.inf")));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("beside.txt"))));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/oem9.inf")));
    QCOMPARE(page.row(other)->state, BackupItem::BackedUp);
}

void TestBackupWidget::categoryCheckState_data()
{
    QTest::addColumn<QString>("backedUp"); // per row of one category: "1" backed up
    QTest::addColumn<QString>("clicked");  // per row: how often its box is clicked
    QTest::addColumn<int>("expected");     // Qt::CheckState of the category

    // With row 0 backed up only rows 1 and 2 decide the category: one checked gives partial, both
    // give checked, so the backed-up row neither holds the box back nor fills it.
    QTest::newRow("one backed up, one checked") << "100" << "010" << int(Qt::PartiallyChecked);
    QTest::newRow("one backed up, both others checked") << "100" << "011" << int(Qt::Checked);
    QTest::newRow("one backed up, none checked") << "100" << "000" << int(Qt::Unchecked);
    QTest::newRow("none backed up, one checked") << "000" << "100" << int(Qt::PartiallyChecked);
    QTest::newRow("none backed up, all checked") << "000" << "111" << int(Qt::Checked);
    // Two clicks on row 0 check it and then uncheck it.
    QTest::newRow("checked, then unchecked") << "000" << "200" << int(Qt::Unchecked);
}

void TestBackupWidget::categoryCheckState()
{
    QFETCH(QString, backedUp);
    QFETCH(QString, clicked);
    QFETCH(int, expected);

    QList<DriverInfo*> infos;
    // Row i is backed up when character i of backedUp is 1: "100" writes only Device 0/oem0.inf.
    for (int i = 0; i < 3; ++i) {
        if (backedUp.at(i) == QLatin1Char('1'))
            writeFile(root() + QStringLiteral("/Device %1/oem%1.inf").arg(i));
    }
    Page page(root());
    for (int i = 0; i < 3; ++i)
        infos << page.add({QStringLiteral("Device %1").arg(i), QStringLiteral("Display"), QStringLiteral("oem%1.inf").arg(i)});
    page.finish();
    QVERIFY(page.show());

    for (int i = 0; i < 3; ++i) {
        // digitValue turns the character into a click count, so "2" clicks that row twice.
        for (int n = clicked.at(i).digitValue(); n > 0; --n)
            clickBox(page.row(infos.at(i)));
    }
    QCOMPARE(int(Page::box(page.category(QStringLiteral("显卡")))->checkState()), expected);
    // The button is on exactly when some row got a single click, since a row clicked twice is
    // unchecked again.
    QCOMPARE(page.oneKey()->isEnabled(), clicked.contains(QLatin1Char('1')));
    if (expected == Qt::Unchecked)
        QVERIFY(!Page::box(page.category(QStringLiteral("显卡")))->isChecked());
}

void TestBackupWidget::selectAllChecksOnlyRowsNotBackedUp()
{
    writeFile(root() + QStringLiteral("/Saved/oem1.inf"));
    Page page(root());
    DriverInfo* saved = page.add({QStringLiteral("Saved"), QStringLiteral("Display"), QStringLiteral("oem1.inf")});
    DriverInfo* fresh = page.add({QStringLiteral("Fresh"), QStringLiteral("Display"), QStringLiteral("oem2.inf")});
    DriverInfo* busy = page.add({QStringLiteral("Busy"), QStringLiteral("Net"), QStringLiteral("oem3.inf")});
    page.finish();
    QVERIFY(page.show());
    // Set after showing, so busy is in progress when select all is clicked.
    page.widget->setItemState(busy, BackupItem::BackingUp);

    QTest::mouseClick(page.selectAll(), Qt::LeftButton, Qt::NoModifier, QPoint(5, page.selectAll()->height() / 2));
    QVERIFY(page.selectAll()->isChecked());
    // Only fresh is checked: saved is backed up and busy is backing up.
    QVERIFY(page.row(fresh)->isChecked());
    QVERIFY(!page.row(saved)->isChecked());
    QVERIFY(!page.row(busy)->isChecked());
    // Every category box, the hidden empty ones too.
    for (BackupItem* category : page.widget->findChildren<BackupItem*>(QStringLiteral("parentItem")))
        QCOMPARE(Page::box(category)->checkState(), Qt::Checked);
    QVERIFY(page.oneKey()->isEnabled());

    // Unchecking one row unchecks "全选"; checking it again does not check it.
    clickBox(page.row(fresh));
    QVERIFY(!page.selectAll()->isChecked());
    // With fresh unchecked no row is checked, so the button goes off.
    QVERIFY(!page.oneKey()->isEnabled());
    clickBox(page.row(fresh));
    QVERIFY(!page.selectAll()->isChecked());
    QVERIFY(page.oneKey()->isEnabled());
}

void TestBackupWidget::categoryBoxSetsItsRows()
{
    Page page(root());
    DriverInfo* a = page.add({QStringLiteral("A"), QStringLiteral("USB"), QStringLiteral("oem1.inf")});
    DriverInfo* b = page.add({QStringLiteral("B"), QStringLiteral("USB"), QStringLiteral("oem2.inf")});
    page.finish();
    QVERIFY(page.show());
    BackupItem* usb = page.category(QStringLiteral("USB设备"));

    clickBox(page.row(a));
    // One of two rows checked leaves the category partial.
    QCOMPARE(Page::box(usb)->checkState(), Qt::PartiallyChecked);
    // A click on the partially checked box checks the whole category.
    clickBox(usb);
    QCOMPARE(Page::box(usb)->checkState(), Qt::Checked);
    QVERIFY(page.row(a)->isChecked() && page.row(b)->isChecked());
    QVERIFY(page.oneKey()->isEnabled());

    // A programmatic check of select all; the click on the checked category box then unchecks the
    // category, both its rows and select all.
    page.selectAll()->setChecked(true);
    clickBox(usb);
    QCOMPARE(Page::box(usb)->checkState(), Qt::Unchecked);
    QVERIFY(!page.row(a)->isChecked() && !page.row(b)->isChecked());
    QVERIFY(!page.selectAll()->isChecked());
    QVERIFY(!page.oneKey()->isEnabled());
}

void TestBackupWidget::oneKeyListFollowsCategoryKeys()
{
    Page page(root());
    // Six drivers over five classes, USB twice, added out of display order.
    const QStringList types = {QStringLiteral("USB"), QStringLiteral("System"), QStringLiteral("Mouse"),
                               QStringLiteral("Display"), QStringLiteral("Bluetooth"), QStringLiteral("USB")};
    for (int i = 0; i < types.size(); ++i)
        page.add({QStringLiteral("Device %1").arg(i), types.at(i), QStringLiteral("oem%1.inf").arg(i)});
    page.finish();
    QVERIFY(page.show());
    QSignalSpy oneKey(page.widget.data(), &BackupWidget::oneKeyBackupButton_clicked);

    QTest::mouseClick(page.selectAll(), Qt::LeftButton, Qt::NoModifier, QPoint(5, page.selectAll()->height() / 2));
    // One click emits the signal once, carrying the checked records.
    page.oneKey()->click();
    QCOMPARE(oneKey.count(), 1);
    QStringList order;
    for (DriverInfo* info : oneKey.at(0).at(0).value<QList<DriverInfo*>>())
        order << info->driverType();
    // bluetooth, display, other (Mouse), system, usb with its rows in order.
    QCOMPARE(order, QStringList({QStringLiteral("Bluetooth"), QStringLiteral("Display"), QStringLiteral("Mouse"),
                                 QStringLiteral("System"), QStringLiteral("USB"), QStringLiteral("USB")}));
    // Index 4 is the first USB entry and must be Device 0, the first added, so rows within a
    // category keep the order they were added in.
    QCOMPARE(oneKey.at(0).at(0).value<QList<DriverInfo*>>().at(4), page.drivers.at(0));
}

void TestBackupWidget::oneKeyButtonFollowsChecksAndStates()
{
    Page page(root());
    for (int i = 0; i < 3; ++i)
        page.add({QStringLiteral("Device %1").arg(i), QStringLiteral("Net"), QStringLiteral("oem%1.inf").arg(i)});
    page.finish();
    QVERIFY(page.show());
    QSignalSpy oneKey(page.widget.data(), &BackupWidget::oneKeyBackupButton_clicked);
    // All three Net rows are checked by real clicks.
    for (DriverInfo* info : page.drivers)
        clickBox(page.row(info));
    QVERIFY(page.oneKey()->isEnabled());

    // With every row in progress nothing can start, so the button goes off.
    for (DriverInfo* info : page.drivers)
        page.widget->setItemState(info, BackupItem::BackingUp);
    QVERIFY(!page.oneKey()->isEnabled());
    // The first result: the two others, still checked, enable the button.
    page.widget->setItemState(page.drivers.at(0), BackupItem::BackedUp);
    QVERIFY(page.oneKey()->isEnabled());
    page.oneKey()->click();
    // The emitted list holds drivers 1 and 2, the rows still checked; driver 0, now backed up, is
    // left out.
    QCOMPARE(oneKey.last().at(0).value<QList<DriverInfo*>>(),
             QList<DriverInfo*>({page.drivers.at(1), page.drivers.at(2)}));
    page.widget->setItemState(page.drivers.at(1), BackupItem::BackedUp);
    page.widget->setItemState(page.drivers.at(2), BackupItem::BackedUp);
    // Judged before the last row changed: still enabled, and an empty list.
    QVERIFY(page.oneKey()->isEnabled());
    page.oneKey()->click();
    QVERIFY(oneKey.last().at(0).value<QList<DriverInfo*>>().isEmpty());
}

void TestBackupWidget::defaultRootIsSavedAtFirstStart()
{
    const QByteArray programDir = QFile::encodeName(m_dir->path());
    // With no configured path the widget builds its default from ZV_PROGRAM_DIR, which is unset
    // again right after construction.
    qputenv("ZV_PROGRAM_DIR", programDir);
    ZVCore::Configure::setDriverBackupPath(QString());
    BackupWidget page;
    qunsetenv("ZV_PROGRAM_DIR");
    const QString expected = m_dir->path() + QStringLiteral("/DriversBackup");
    QCOMPARE(page.backupPath(), expected);
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("currentPathLabel"))->text(), QStringLiteral("备份到: ") + expected);
    // The default is written back to the configuration.
    QCOMPARE(ZVCore::Configure::getDriverBackupPath(), expected);
    QVERIFY(!QFileInfo::exists(expected)); // not made here
}

// A folder name that looks like markup is read as it stands.
void TestBackupWidget::rootShownAsItStands()
{
    // The folder name holds <i> tags, which a rich-text label would render as italics instead of
    // showing them.
    const QString folder = root() + QStringLiteral("/<i>备份</i>");
    QVERIFY(QDir().mkpath(folder));
    Page page(folder);
    QCOMPARE(shownText(page.pathLabel()), QStringLiteral("备份到: ") + folder);
    QCOMPARE(shownToolTip(page.pathLabel()), QStringLiteral("备份路径：") + folder);
}

void TestBackupWidget::choosingAFolderRereadsEveryRow()
{
    const QString other = m_dir->filePath(QStringLiteral("other root"));
    writeFile(other + QStringLiteral("/Second/oem2.inf"));
    writeFile(root() + QStringLiteral("/First/oem1.inf"));
    Page page(root());
    DriverInfo* first = page.add({QStringLiteral("First"), QStringLiteral("Net"), QStringLiteral("oem1.inf")});
    DriverInfo* second = page.add({QStringLiteral("Second"), QStringLiteral("Net"), QStringLiteral("oem2.inf")});
    DriverInfo* third = page.add({QStringLiteral("Third"), QStringLiteral("Net"), QStringLiteral("oem3.inf")});
    page.finish();
    // second is put in progress first, so the cancel can be seen leaving it untouched.
    page.widget->setItemState(second, BackupItem::BackingUp);
    page.widget->show();
    auto* chooser = page.widget->findChild<QToolButton*>(QStringLiteral("setPathButton"));

    // Cancelled: nothing changes.
    QString title;
    // click() blocks inside the modal dialog, so the handler runs from a timer; QTRY_VERIFY waits
    // until the dialog is the active modal widget.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        title = dialog->windowTitle();
        dialog->reject();
    });
    chooser->click();
    QCOMPARE(title, QStringLiteral("选择保存路径"));
    QCOMPARE(page.widget->backupPath(), root());
    QCOMPARE(page.row(second)->state, BackupItem::BackingUp);

    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Selects the other root by its full path, then accepts the dialog through the meta-object
        // system.
        dialog->selectFile(other);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    chooser->click();
    QCOMPARE(page.widget->backupPath(), other);
    QCOMPARE(ZVCore::Configure::getDriverBackupPath(), other);
    QCOMPARE(page.pathLabel()->text(), QStringLiteral("备份到: %1").arg(other));
    // Every row is reread against the new root: first loses its backup, second, though it was
    // backing up, is backed up there, and third has none, giving 1 and 2.
    QCOMPARE(page.row(first)->state, BackupItem::NotBackedUp);
    QCOMPARE(page.row(second)->state, BackupItem::BackedUp);
    QCOMPARE(page.row(third)->state, BackupItem::NotBackedUp);
    QCOMPARE(page.countText(), countText(1, 2));
}

void TestBackupWidget::openingTheRoot()
{
    // This root does not exist yet.
    const QString missing = m_dir->filePath(QStringLiteral("not yet"));
    Page page(missing);
    page.widget->show();
    ZVControl::ZVLabel* label = page.widget->findChild<ZVControl::ZVLabel*>(QStringLiteral("currentPathLabel"));

    UrlCatcher catcher;
    // QDesktopServices hands file URLs to catcher's open method.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The missing folder is passed on as a local file URL, with no error shown.
    QCOMPARE(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(missing)}));
    QVERIFY(ZVMessageBox::shownBoxes().isEmpty());

    // A desktop that cannot open it: the folder is made, tried once more,
    // then the user is told.
    QObject refuses; // has no slot of that name, so every open fails
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &refuses, "open");
    // Two warnings are expected, one for each of the two open attempts.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // After the failed attempts the folder exists, created by the widget.
    QVERIFY(QFileInfo(missing).isDir());
    QCOMPARE(ZVMessageBox::shownBoxes().size(), 1);
    const ZVMessageBox::Shown box = ZVMessageBox::shownBoxes().first();
    QCOMPARE(box.title, QStringLiteral("错误提示"));
    QCOMPARE(box.text, QStringLiteral("路径不存在,请重新指定路径"));
    QCOMPARE(box.buttons, QStringList({QStringLiteral("确定")}));
    QVERIFY(box.shortString);
}

void TestBackupWidget::choosingAFolderDevconCannotNameIsRefused()
{
    // The name contains double quotes, one of the characters the refusal text lists.
    const QString refused = m_dir->filePath(QStringLiteral("my \"backups\""));
    QVERIFY(QDir().mkpath(refused));
    // It holds a backup for First, so accepting it would turn that row backed up; the last check
    // shows it stays not backed up.
    writeFile(refused + QStringLiteral("/First/oem1.inf"));
    Page page(root());
    DriverInfo* first = page.add({QStringLiteral("First"), QStringLiteral("Net"), QStringLiteral("oem1.inf")});
    page.finish();
    page.widget->show();
    // Cleared after setup so only the refusal box is counted.
    ZVMessageBox::clearShownBoxes();

    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Chooses the folder itself by setting it as the current directory before accepting.
        dialog->setDirectory(refused);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    page.widget->findChild<QToolButton*>(QStringLiteral("setPathButton"))->click();
    QCOMPARE(ZVMessageBox::shownBoxes().size(), 1);
    const ZVMessageBox::Shown box = ZVMessageBox::shownBoxes().first();
    QCOMPARE(box.title, QStringLiteral("错误提示"));
    QCOMPARE(box.text, QStringLiteral("路径不能包含 \\ * ? \" < > | 等字符,请重新指定路径"));
    QCOMPARE(box.buttons, QStringList({QStringLiteral("确定")}));
    // Neither the widget nor the configuration takes the refused folder.
    QCOMPARE(page.widget->backupPath(), root());
    QCOMPARE(ZVCore::Configure::getDriverBackupPath(), root());
    QCOMPARE(page.row(first)->state, BackupItem::NotBackedUp);
}

// QTEST_MAIN with widgets in use creates a QApplication, which the widgets, dialogs and desktop
// services here need.
QTEST_MAIN(TestBackupWidget)
#include "tst_backupwidget.moc"
