#include "backupitem.h"
#include "driverinfo.h"
#include "support/showntext.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The row's children by object name.
struct RowParts
{
    explicit RowParts(BackupItem& row)
        : category(row.objectName() == QLatin1String("parentItem"))
        , icon(row.findChild<QLabel*>(category ? QStringLiteral("parentIconLabel") : QStringLiteral("childIconLabel")))
        , name(row.findChild<QLabel*>(category ? QStringLiteral("parentNameLabel") : QStringLiteral("childNameLabel")))
        , version(row.findChild<QLabel*>(QStringLiteral("versionLabel")))
        , state(row.findChild<QLabel*>(QStringLiteral("backupStateLabel")))
        , loading(row.findChild<QLabel*>(QStringLiteral("loadingLabel")))
        , date(row.findChild<QLabel*>(QStringLiteral("dateLabel")))
        , checkBox(row.findChild<QCheckBox*>())
        , action(row.findChild<QToolButton*>(QStringLiteral("actionButton")))
        , remove(row.findChild<QToolButton*>(QStringLiteral("deleteButton")))
    {
    }

    // Visibility flags in the order icon, name, version, state, loading,
    // check box, action, delete, date ("1" shown, "0" hidden).
    QString shown() const
    {
        QString s;
        for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(name),
                           static_cast<QWidget*>(version), static_cast<QWidget*>(state),
                           static_cast<QWidget*>(loading), static_cast<QWidget*>(checkBox),
                           static_cast<QWidget*>(action), static_cast<QWidget*>(remove),
                           static_cast<QWidget*>(date)})
            s += w->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
        return s;
    }

    bool category;
    QLabel* icon;
    QLabel* name;
    QLabel* version;
    QLabel* state;
    QLabel* loading;
    QLabel* date;
    QCheckBox* checkBox;
    QToolButton* action;
    QToolButton* remove;
};

DriverInfo* sampleDriver(QObject* owner, const QString& date = QStringLiteral("6-21-2006"))
{
    auto* info = new DriverInfo(owner);
    info->setDriverDesc(QStringLiteral("Realtek PCIe GBE Family Controller"));
    info->setDriverVersion(QStringLiteral("7.2.1127.2008"));
    info->setDriverDate(date);
    info->setDriverGuid(QStringLiteral("4d36e972-e325-11ce-bfc1-08002be10318\\0001"));
    return info;
}

} // namespace

class TestBackupItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void objectNamesByKind();
    void setState_data();
    void setState();
    void backedUpThenNotBackedUpIsEnabledButUnchecked();
    void busyStatesKeepTheCheck();
    void dateText_data();
    void dateText();
    void setDriverInfoFillsTheRow();
    void categoryNameIsMarkupWithPlainToolTip();
    void driverTextShownAsItStands_data();
    void driverTextShownAsItStands();
    void pressOnRow_data();
    void pressOnRow();
    void pressOnTheBoxItselfEmitsOnce();
    void actionButtonCarriesStateAndDriver();
    void deleteButtonShowsDeletingWithoutAsking();
    void setCheckedSkipsADisabledBox();
    void rowLeavesItsDriverToTheOwner();
};

void TestBackupItem::initTestCase()
{
    qRegisterMetaType<DriverInfo*>();
    qRegisterMetaType<BackupItem::ItemState>();
}

void TestBackupItem::objectNamesByKind()
{
    BackupItem category(BackupItem::CategoryRow);
    QCOMPARE(category.objectName(), QStringLiteral("parentItem"));
    RowParts c(category);
    QVERIFY(c.icon && c.name);
    BackupItem driver(BackupItem::NotBackedUp);
    QCOMPARE(driver.objectName(), QStringLiteral("childItem"));
    RowParts d(driver);
    QVERIFY(d.icon && d.name && d.version && d.state && d.loading && d.date && d.checkBox && d.action && d.remove);
    QCOMPARE(d.remove->text(), QStringLiteral("删除备份"));
    QCOMPARE(d.checkBox->focusPolicy(), Qt::NoFocus);
    // Clicks on these labels belong to the row.
    for (QLabel* label : {d.icon, d.name, d.version, d.state})
        QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(!d.date->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestBackupItem::setState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shown"); // icon name version state loading box action delete date
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QString>("actionProperty");
    QTest::addColumn<int>("emits");

    QTest::newRow("0 not backed up") << 0 << "011101101" << QStringLiteral("未备份") << QStringLiteral("备份") << "backup" << 1;
    QTest::newRow("1 backed up") << 1 << "111100111" << QStringLiteral("已备份") << QStringLiteral("还原") << "revert" << 1;
    QTest::newRow("2 category") << 2 << "110001000" << "" << QStringLiteral("备份") << "backup" << 0;
    QTest::newRow("3 backing up") << 3 << "011111001" << QStringLiteral("备份中") << QStringLiteral("备份") << "backup" << 0;
    QTest::newRow("4 reverting") << 4 << "011111001" << QStringLiteral("还原中...") << QStringLiteral("备份") << "backup" << 0;
    QTest::newRow("5 deleting") << 5 << "011111001" << QStringLiteral("删除...") << QStringLiteral("备份") << "backup" << 0;
}

void TestBackupItem::setState()
{
    QFETCH(int, state);
    QFETCH(QString, shown);
    QFETCH(QString, stateText);
    QFETCH(QString, actionText);
    QFETCH(QString, actionProperty);
    QFETCH(int, emits);

    // A category row starts as one; a driver row starts not backed up.
    BackupItem row(state == BackupItem::CategoryRow ? BackupItem::CategoryRow : BackupItem::NotBackedUp);
    RowParts parts(row);
    QSignalSpy changed(&row, &BackupItem::itemState_changed);
    row.setState(BackupItem::ItemState(state));

    QCOMPARE(row.state, BackupItem::ItemState(state));
    QCOMPARE(parts.shown(), shown);
    QCOMPARE(parts.state->text(), stateText);
    QCOMPARE(parts.action->text(), actionText);
    QCOMPARE(parts.action->property("state").toString(), actionProperty);
    QCOMPARE(changed.count(), emits);
}

void TestBackupItem::backedUpThenNotBackedUpIsEnabledButUnchecked()
{
    BackupItem row(BackupItem::NotBackedUp);
    RowParts parts(row);
    parts.checkBox->setChecked(true);
    QSignalSpy clicked(&row, &BackupItem::checkBox_clicked);
    row.setState(BackupItem::BackedUp);
    QVERIFY(!parts.checkBox->isChecked());
    QVERIFY(!parts.checkBox->isEnabled());
    QVERIFY(!parts.name->isEnabled());
    QCOMPARE(clicked.count(), 0); // unchecked by the program, not by a click
    row.setState(BackupItem::NotBackedUp);
    QVERIFY(parts.checkBox->isEnabled());
    QVERIFY(!parts.checkBox->isChecked());
    QVERIFY(parts.name->isEnabled());
}

void TestBackupItem::busyStatesKeepTheCheck()
{
    BackupItem row(BackupItem::NotBackedUp);
    RowParts parts(row);
    parts.checkBox->setChecked(true);
    for (BackupItem::ItemState busy : {BackupItem::BackingUp, BackupItem::Reverting, BackupItem::Deleting}) {
        row.setState(busy);
        QVERIFY(parts.checkBox->isChecked());
        QVERIFY(parts.checkBox->isEnabled());
    }
    // Outside the table: the value is taken, nothing else changes.
    const QString before = parts.shown();
    // 7 lies within the enumeration's range of values, so it is a value of
    // the type that names no state.
    row.setState(BackupItem::ItemState(7));
    QCOMPARE(int(row.state), 7);
    QCOMPARE(parts.shown(), before);
}

void TestBackupItem::dateText_data()
{
    QTest::addColumn<QString>("driverDate");
    QTest::addColumn<QString>("shown");
    QTest::newRow("M-dd") << "6-21-2006" << "2006-06-21";
    QTest::newRow("MM-dd") << "06-21-2006" << "2006-06-21";
    QTest::newRow("MM-d") << "06-1-2006" << "2006-06-01";
    QTest::newRow("M-d") << "6-1-2006" << "2006-06-01";
    QTest::newRow("year first") << "2006-06-21" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("null") << QString() << "";
    QTest::newRow("no such day") << "02-30-2006" << "";
}

void TestBackupItem::dateText()
{
    QFETCH(QString, driverDate);
    QFETCH(QString, shown);
    QCOMPARE(BackupItem::dateText(driverDate), shown);

    QObject owner;
    BackupItem row(BackupItem::NotBackedUp);
    row.setDriverInfo(sampleDriver(&owner, driverDate));
    QCOMPARE(RowParts(row).date->text(), shown);
}

void TestBackupItem::setDriverInfoFillsTheRow()
{
    QObject owner;
    DriverInfo* info = sampleDriver(&owner);
    BackupItem row(BackupItem::NotBackedUp);
    row.resize(900, 38);
    RowParts parts(row);
    parts.name->resize(350, 20);
    row.setDriverInfo(info);
    QCOMPARE(row.driverInfo, info);
    QCOMPARE(parts.name->text(), info->driverDesc());
    QCOMPARE(parts.name->toolTip(), info->driverDesc());
    QCOMPARE(parts.version->text(), QStringLiteral("7.2.1127.2008"));
    QCOMPARE(parts.date->text(), QStringLiteral("2006-06-21"));

    // A name wider than its label is cut with an ellipsis; the tip keeps it whole.
    parts.name->resize(60, 20);
    row.setName(info->driverDesc());
    QVERIFY(parts.name->text().endsWith(QChar(0x2026)));
    QVERIFY(parts.name->text().size() < info->driverDesc().size());
    QCOMPARE(parts.name->toolTip(), info->driverDesc());
}

void TestBackupItem::categoryNameIsMarkupWithPlainToolTip()
{
    BackupItem row(BackupItem::CategoryRow);
    RowParts parts(row);
    parts.name->resize(350, 32);
    row.setName(QStringLiteral("显卡"));
    QCOMPARE(parts.name->text(), QStringLiteral("<font blod>显卡</font>"));
    QCOMPARE(parts.name->toolTip(), QStringLiteral("显卡"));
}

// A description and version from the registry or an INF that look like
// markup are read as they stand; the category row keeps its own markup.
void TestBackupItem::driverTextShownAsItStands_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tags") << QStringLiteral("<i>斜体</i> NIC");
    QTest::newRow("entity") << QStringLiteral("<b>A &amp; B</b>");
}

void TestBackupItem::driverTextShownAsItStands()
{
    QFETCH(QString, text);
    QObject owner;
    DriverInfo* info = sampleDriver(&owner);
    info->setDriverDesc(text);
    info->setDriverVersion(text);
    BackupItem row(BackupItem::NotBackedUp);
    RowParts parts(row);
    parts.name->resize(350, 20);
    row.setDriverInfo(info);
    QCOMPARE(shownText(parts.name), text);
    QCOMPARE(shownToolTip(parts.name), text);
    QCOMPARE(shownText(parts.version), text);

    BackupItem category(BackupItem::CategoryRow);
    RowParts categoryParts(category);
    categoryParts.name->resize(350, 32);
    category.setName(QStringLiteral("显卡"));
    QCOMPARE(shownText(categoryParts.name), QStringLiteral("显卡"));
}

void TestBackupItem::pressOnRow_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<int>("parentClicks");
    QTest::addColumn<QString>("boxClicks"); // the arguments, "" none
    QTest::addColumn<bool>("checkedAfter");

    QTest::newRow("not backed up toggles on") << 0 << false << 0 << "1" << true;
    QTest::newRow("not backed up toggles off") << 0 << true << 0 << "0" << false;
    QTest::newRow("backed up: nothing") << 1 << false << 0 << "" << false;
    QTest::newRow("category: only its own signal") << 2 << false << 1 << "" << false;
    QTest::newRow("backing up still toggles") << 3 << true << 0 << "0" << false;
}

void TestBackupItem::pressOnRow()
{
    QFETCH(int, state);
    QFETCH(bool, checkedBefore);
    QFETCH(int, parentClicks);
    QFETCH(QString, boxClicks);
    QFETCH(bool, checkedAfter);

    BackupItem row(state == BackupItem::CategoryRow ? BackupItem::CategoryRow : BackupItem::NotBackedUp);
    RowParts parts(row);
    parts.checkBox->setChecked(checkedBefore);
    row.setState(BackupItem::ItemState(state));
    row.resize(900, 38);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    QSignalSpy parent(&row, &BackupItem::parentItem_clicked);
    QSignalSpy box(&row, &BackupItem::checkBox_clicked);
    // On the name label, which lets presses through to the row.
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, parts.name->geometry().center());

    QCOMPARE(parent.count(), parentClicks);
    QString args;
    for (const QList<QVariant>& call : box)
        args += call.at(0).toBool() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(args, boxClicks);
    QCOMPARE(parts.checkBox->isChecked(), checkedAfter);
}

void TestBackupItem::pressOnTheBoxItselfEmitsOnce()
{
    BackupItem row(BackupItem::NotBackedUp);
    row.resize(900, 38);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    RowParts parts(row);
    QSignalSpy box(&row, &BackupItem::checkBox_clicked);
    QSignalSpy parent(&row, &BackupItem::parentItem_clicked);
    QTest::mouseClick(parts.checkBox, Qt::LeftButton, Qt::NoModifier, QPoint(5, parts.checkBox->height() / 2));
    QCOMPARE(box.count(), 1);
    QCOMPARE(box.at(0).at(0).toBool(), true);
    QVERIFY(parts.checkBox->isChecked());
    QCOMPARE(parent.count(), 0);
}

void TestBackupItem::actionButtonCarriesStateAndDriver()
{
    QObject owner;
    DriverInfo* info = sampleDriver(&owner);
    BackupItem row(BackupItem::BackedUp);
    row.setDriverInfo(info);
    QSignalSpy action(&row, &BackupItem::actionButton_clicked);
    RowParts(row).action->click();
    row.setState(BackupItem::NotBackedUp);
    RowParts(row).action->click();
    QCOMPARE(action.count(), 2);
    QCOMPARE(action.at(0).at(0).value<BackupItem::ItemState>(), BackupItem::BackedUp);
    QCOMPARE(action.at(0).at(1).value<DriverInfo*>(), info);
    QCOMPARE(action.at(1).at(0).value<BackupItem::ItemState>(), BackupItem::NotBackedUp);
}

void TestBackupItem::deleteButtonShowsDeletingWithoutAsking()
{
    QObject owner;
    DriverInfo* info = sampleDriver(&owner);
    BackupItem row(BackupItem::BackedUp);
    row.setDriverInfo(info);
    RowParts parts(row);
    QSignalSpy deleted(&row, &BackupItem::deleteButton_clicked);
    QSignalSpy changed(&row, &BackupItem::itemState_changed);
    parts.remove->click();
    QCOMPARE(row.state, BackupItem::Deleting);
    QCOMPARE(parts.state->text(), QStringLiteral("删除..."));
    QCOMPARE(parts.shown(), QStringLiteral("011111001"));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).value<DriverInfo*>(), info);
    QCOMPARE(changed.count(), 0);
}

void TestBackupItem::setCheckedSkipsADisabledBox()
{
    BackupItem row(BackupItem::BackedUp);
    row.setChecked(true);
    QVERIFY(!row.isChecked());
    row.setState(BackupItem::NotBackedUp);
    row.setChecked(true);
    QVERIFY(row.isChecked());

    BackupItem category(BackupItem::CategoryRow);
    category.setCheckState(Qt::PartiallyChecked);
    QCOMPARE(RowParts(category).checkBox->checkState(), Qt::PartiallyChecked);
    category.setCheckState(Qt::Checked);
    QCOMPARE(RowParts(category).checkBox->checkState(), Qt::Checked);
}

void TestBackupItem::rowLeavesItsDriverToTheOwner()
{
    QObject owner;
    QPointer<DriverInfo> info = sampleDriver(&owner);
    {
        BackupItem row(BackupItem::NotBackedUp);
        row.setDriverInfo(info);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(info);
    QCOMPARE(info->parent(), &owner);
}

QTEST_MAIN(TestBackupItem)
#include "tst_backupitem.moc"
