/*
 * Builds the driver tool's page: a header, a count line, a tree of category rows with driver rows
 * beneath them, and a bottom bar with select-all, the backup folder and the one-key button. The
 * constructor fills the category table, shows a zero count, loads the backup folder from the
 * configuration, and then makes one category row per key. addDriverItem places each driver under
 * its category with a state based on whether its backup exists under the current folder;
 * expandCategories, called afterwards, opens the categories that have drivers and hides the rest.
 * The check handlers keep the driver boxes, the category tri-state boxes, select-all and the
 * one-key button in step. Backup and restore requests leave as signals carrying DriverInfo
 * pointers, while deletion runs here.
 */
#include "backupwidget.h"

#include "driverfolder.h"
#include "driverinfo.h"
#include "zvcore/controls/zvbuttons.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/configure.h"
#include "zvtreewidget.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

BackupWidget::BackupWidget(QWidget* parent)
    : ZVWidget(parent)
{
    headerLabel = new QLabel;
    headerLabel->setObjectName(QStringLiteral("headerLabel"));
    headerLabel->setText(QStringLiteral("驱动管理"));

    introLabel = new QLabel;
    introLabel->setObjectName(QStringLiteral("introLabel"));
    introLabel->setText(QStringLiteral("备份电脑中目前已安装的最新驱动程序, 在重装电脑系统后, 您可使用该应用恢复已备份的驱动程序"));

    showDriverNumInfo = new QLabel;
    showDriverNumInfo->setObjectName(QStringLiteral("showDriverNumInfo"));
    // Rich text because setDriverNumInfo colours the two numbers.
    showDriverNumInfo->setTextFormat(Qt::RichText);

    currentPathLabel = new ZVControl::ZVLabel;
    currentPathLabel->setObjectName(QStringLiteral("currentPathLabel"));
    currentPathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    currentPathLabel->setCursor(Qt::PointingHandCursor);
    // The folder's name is the user's, shown as it stands.
    currentPathLabel->setTextFormat(Qt::PlainText);
    connect(currentPathLabel, &ZVControl::ZVLabel::clicked, this, &BackupWidget::on_currentPathLabel_clicked);

    driversTree = new ZVTreeWidget;
    driversTree->setObjectName(QStringLiteral("driversTree"));
    driversTree->setHeaderLabel(QString(11, QLatin1Char(' ')) + QStringLiteral("硬件名称")
                                + QString(92, QLatin1Char(' ')) + QStringLiteral("版本")
                                + QString(14, QLatin1Char(' ')) + QStringLiteral("发布时间")
                                + QString(11, QLatin1Char(' ')) + QStringLiteral("状态")
                                + QString(22, QLatin1Char(' ')) + QStringLiteral("操作"));

    oneKeyBackupButton = new ZVControl::ZVPushButton(QStringLiteral("一键备份"));
    oneKeyBackupButton->setLetterSpacing(0);
    oneKeyBackupButton->setIcon(QIcon(QStringLiteral("://resources/images/button_backup.png")));
    // Stays disabled until updateBackupButton finds a checked driver row.
    oneKeyBackupButton->setEnabled(false);
    connect(oneKeyBackupButton, &QPushButton::clicked, this, &BackupWidget::on_oneKeyBackupButton_clicked);

    setPathButton = new QToolButton;
    setPathButton->setText(QStringLiteral("选择"));
    setPathButton->setObjectName(QStringLiteral("setPathButton"));
    setPathButton->setCursor(Qt::PointingHandCursor);
    connect(setPathButton, &QToolButton::clicked, this, &BackupWidget::on_setPathButton_clicked);

    selectAllCheckBox = new ZVControl::ZVCheckBox;
    selectAllCheckBox->setFocusPolicy(Qt::NoFocus);
    selectAllCheckBox->setText(QStringLiteral("全选"));
    connect(selectAllCheckBox, &QCheckBox::clicked, this, &BackupWidget::on_selectAllCheckBox_clicked);

    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->addWidget(headerLabel);
    pageLayout->addWidget(introLabel);
    pageLayout->addWidget(showDriverNumInfo);
    pageLayout->addWidget(driversTree);
    auto* bottomLayout = new QHBoxLayout;
    bottomLayout->setAlignment(Qt::AlignLeft);
    bottomLayout->addWidget(selectAllCheckBox);
    bottomLayout->addWidget(currentPathLabel);
    bottomLayout->addWidget(setPathButton);
    bottomLayout->addStretch();
    bottomLayout->addWidget(oneKeyBackupButton);
    pageLayout->addLayout(bottomLayout);

    // initCategories must run before initCategoryItems, which reads the table it fills;
    // setBackupPath sets m_backupPath before any addDriverItem tests a backup against it.
    initCategories();
    setDriverNumInfo(0, 0);
    setBackupPath(ZVCore::Configure::getDriverBackupPath());
    initCategoryItems();
}

BackupWidget::~BackupWidget() = default;

void BackupWidget::initCategories()
{
    // categoryOrder keeps this order for the rows in the tree. categoryItems is a QMap and
    // iterates in key order instead: "bluetooth", "display", "hdc" and so on.
    const QList<QPair<QString, QString>> categories = {
        {QStringLiteral("system"), QStringLiteral("主板")},
        {QStringLiteral("display"), QStringLiteral("显卡")},
        {QStringLiteral("media"), QStringLiteral("声卡")},
        {QStringLiteral("hdc"), QStringLiteral("存储设备")},
        {QStringLiteral("net"), QStringLiteral("网卡")},
        {QStringLiteral("bluetooth"), QStringLiteral("蓝牙")},
        {QStringLiteral("hidclass"), QStringLiteral("鼠标")},
        {QStringLiteral("usb"), QStringLiteral("USB设备")},
        {QStringLiteral("other"), QStringLiteral("其他")},
    };
    for (const auto& category : categories) {
        categoryNames.insert(category.first, category.second);
        categoryOrder.append(category.first);
    }
}

void BackupWidget::initCategoryItems()
{
    for (const QString& key : qAsConst(categoryOrder)) {
        auto* row = new BackupItem(BackupItem::CategoryRow);
        row->setName(categoryNames.value(key));
        // The icon file is named after the key: "net" gives "://img/net.png".
        row->setIcon(QStringLiteral("://img/%1.png").arg(key.toLower()));
        categoryItems.insert(key, row);
        driversTree->addTopLevelWidget(row);
        connect(row, &BackupItem::parentItem_clicked, this, &BackupWidget::on_parentItem_clicked);
        connect(row, &BackupItem::checkBox_clicked, this, &BackupWidget::on_topLevelItemCheckBox_clicked);
    }
}

bool BackupWidget::isBackedUp(const QString& root, const DriverInfo* info)
{
    return isDriverBackedUp(root, info);
}

bool BackupWidget::removeBackup(const QString& root, const DriverInfo* info)
{
    return removeDriverBackup(root, info);
}

bool BackupWidget::checkRoot(const QString& root)
{
    // The message box is shown before false is returned, so the caller only has to stop.
    if (isWindowsPath(root))
        return true;
    ZVControl::ZVMessageBox::information_shortString(
        QStringLiteral("错误提示"), QStringLiteral("路径不能包含 \\ * ? \" < > | 等字符,请重新指定路径"), {QStringLiteral("确定")});
    return false;
}

QString BackupWidget::categoryKey(const QString& driverType) const
{
    // The class is lowercased, so "Display" matches "display"; a class with no row, such as
    // "Printer", goes under "other", which the table always contains.
    const QString key = driverType.toLower();
    return categoryItems.contains(key) ? key : QStringLiteral("other");
}

BackupItem* BackupWidget::categoryRowFor(const DriverInfo* info) const
{
    return categoryItems.value(categoryKey(info->driverType()));
}

// Returns an empty list when the row has no tree item, and it takes every child's column-0 widget
// to be a BackupItem.
QList<BackupItem*> BackupWidget::childRows(BackupItem* categoryRow) const
{
    QList<BackupItem*> rows;
    QTreeWidgetItem* item = driversTree->itemForWidget(categoryRow);
    if (!item)
        return rows;
    for (int i = 0; i < item->childCount(); ++i)
        rows.append(static_cast<BackupItem*>(driversTree->itemWidget(item->child(i), 0)));
    return rows;
}

void BackupWidget::addDriverItem(DriverInfo* info)
{
    // The first state depends on the backup folder at the time of the call; a later folder change
    // goes through refreshItemStates.
    auto* row = new BackupItem(isBackedUp(m_backupPath, info) ? BackupItem::BackedUp : BackupItem::NotBackedUp);
    row->setDriverInfo(info);
    row->setIcon(QStringLiteral("://img/backup_ok.png"));
    BackupItem* category = categoryRowFor(info);
    driversTree->addChildWidget(row, category);
    // parentRow lets on_itemCheckBox_clicked update the right category box.
    row->parentRow = category;
    connect(row, &BackupItem::actionButton_clicked, this, &BackupWidget::actionButton_clicked);
    connect(row, &BackupItem::checkBox_clicked, this, &BackupWidget::on_itemCheckBox_clicked);
    connect(row, &BackupItem::itemState_changed, this, &BackupWidget::on_itemState_changed);
    connect(row, &BackupItem::deleteButton_clicked, this, &BackupWidget::on_deleteButton_clicked);
}

// Rows that are not backed up count as available, busy rows included: 10 rows with 3 backed up
// show 3 and 7.
void BackupWidget::recount()
{
    const QList<QWidget*> rows = driversTree->childWidgets();
    int backedUp = 0;
    for (QWidget* widget : rows) {
        if (static_cast<BackupItem*>(widget)->state == BackupItem::BackedUp)
            ++backedUp;
    }
    setDriverNumInfo(backedUp, driversTree->childItemCount() - backedUp);
}

void BackupWidget::expandCategories()
{
    // Meant to run once the drivers are added; a hidden category is never shown again here.
    for (BackupItem* row : qAsConst(categoryItems)) {
        QTreeWidgetItem* item = driversTree->itemForWidget(row);
        if (item->childCount() > 0)
            item->setExpanded(true);
        else
            item->setHidden(true);
    }
}

// Backed-up rows count as done because their boxes are cleared. With 4 rows, 1 of them backed up,
// 3 checked gives Checked, 1 checked gives PartiallyChecked and 0 gives Unchecked. An empty
// category gives 0 + 0 == 0 and so Checked.
void BackupWidget::updateCategoryCheckState(BackupItem* categoryRow)
{
    if (!categoryRow)
        return;
    const QList<BackupItem*> rows = childRows(categoryRow);
    int checked = 0;
    int backedUp = 0;
    for (BackupItem* row : rows) {
        if (row->isChecked())
            ++checked;
        if (row->state == BackupItem::BackedUp)
            ++backedUp;
    }
    if (checked + backedUp == rows.size())
        categoryRow->setCheckState(Qt::Checked);
    else if (checked >= 1)
        categoryRow->setCheckState(Qt::PartiallyChecked);
    else
        categoryRow->setCheckState(Qt::Unchecked);
}

// Stops at the first checked row found.
void BackupWidget::updateBackupButton()
{
    bool anyChecked = false;
    for (BackupItem* category : qAsConst(categoryItems)) {
        for (BackupItem* row : childRows(category)) {
            if (row->isChecked()) {
                anyChecked = true;
                break;
            }
        }
        if (anyChecked)
            break;
    }
    oneKeyBackupButton->setEnabled(anyChecked);
}

void BackupWidget::setItemState(DriverInfo* info, int state)
{
    // While a backup or restore runs, the one-key button stays off; any other state works out the
    // button again from the boxes.
    if (state == BackupItem::BackingUp || state == BackupItem::Reverting)
        oneKeyBackupButton->setEnabled(false);
    else
        updateBackupButton();
    BackupItem* category = categoryRowFor(info);
    // Rows are matched by GUID only within the driver's category, and every matching row there
    // changes.
    for (BackupItem* row : childRows(category)) {
        if (row->driverInfo && row->driverInfo->driverGuid() == info->driverGuid())
            row->setState(BackupItem::ItemState(state));
    }
    updateCategoryCheckState(category);
}

// Checks every driver row again against the current folder after a change, which also resets any
// busy row; the count is written directly rather than through recount.
void BackupWidget::refreshItemStates()
{
    int backedUp = 0;
    int others = 0;
    for (QWidget* widget : driversTree->childWidgets()) {
        auto* row = static_cast<BackupItem*>(widget);
        if (isBackedUp(m_backupPath, row->driverInfo)) {
            row->setState(BackupItem::BackedUp);
            ++backedUp;
        } else {
            row->setState(BackupItem::NotBackedUp);
            ++others;
        }
    }
    setDriverNumInfo(backedUp, others);
}

void BackupWidget::setDriverNumInfo(int backedUp, int others)
{
    showDriverNumInfo->setText(
        QStringLiteral("已经备份了 <font color=#f16149>%1</font> 个驱动, <font color=#007aa8>%2</font> 个驱动可备份")
            .arg(backedUp)
            .arg(others));
}

void BackupWidget::setBackupPath(QString path)
{
    // An empty path falls back to a DriversBackup folder under the current path. The result is
    // saved to the configuration on every call, including the constructor's.
    if (path.isEmpty())
        path = ZVCore::CommonFunc::currentPath() + QStringLiteral("/DriversBackup");
    currentPathLabel->setText(QStringLiteral("备份到: %1").arg(path));
    currentPathLabel->setToolTip(ZVControl::plainToolTip(QStringLiteral("备份路径：%1").arg(path)));
    m_backupPath = path;
    ZVCore::Configure::setDriverBackupPath(path);
}

void BackupWidget::on_oneKeyBackupButton_clicked()
{
    QList<DriverInfo*> drivers;
    // Rows are collected category by category in the map's key order, not in the tree's order.
    for (BackupItem* category : qAsConst(categoryItems)) {
        for (BackupItem* row : childRows(category)) {
            if (row->isChecked())
                drivers.append(row->driverInfo);
        }
    }
    emit oneKeyBackupButton_clicked(drivers);
}

void BackupWidget::on_setPathButton_clicked()
{
    // DontResolveSymlinks keeps a chosen link as the user picked it; a cancelled dialog returns an
    // empty path and changes nothing.
    const QString path = QFileDialog::getExistingDirectory(this, QStringLiteral("选择保存路径"), m_backupPath,
                                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (path.isEmpty() || !checkRoot(path))
        return;
    setBackupPath(path);
    refreshItemStates();
}

void BackupWidget::on_parentItem_clicked()
{
    // The sender is the category row whose parentItem_clicked fired.
    auto* row = qobject_cast<BackupItem*>(sender());
    QTreeWidgetItem* item = driversTree->itemForWidget(row);
    if (item)
        item->setExpanded(!item->isExpanded());
}

void BackupWidget::setCategoryChecked(BackupItem* category, bool checked)
{
    // Rows that are backed up or busy keep their box.
    category->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    for (BackupItem* row : childRows(category)) {
        // Only NotBackedUp rows change, and BackupItem::setChecked also skips disabled boxes.
        if (row->state == BackupItem::NotBackedUp)
            row->setChecked(checked);
    }
}

void BackupWidget::on_selectAllCheckBox_clicked(bool checked)
{
    for (BackupItem* category : qAsConst(categoryItems))
        setCategoryChecked(category, checked);
    updateBackupButton();
}

void BackupWidget::on_topLevelItemCheckBox_clicked(bool checked)
{
    auto* category = qobject_cast<BackupItem*>(sender());
    if (!category)
        return;
    setCategoryChecked(category, checked);
    // Unchecking a category clears select-all; checking one never sets it, even when every
    // category ends up checked.
    if (!checked)
        selectAllCheckBox->setChecked(false);
    updateBackupButton();
}

void BackupWidget::on_itemCheckBox_clicked(bool checked)
{
    auto* row = qobject_cast<BackupItem*>(sender());
    if (!row)
        return;
    // As with a category, unchecking a driver clears select-all, and checking one never sets it.
    if (!checked)
        selectAllCheckBox->setChecked(false);
    updateCategoryCheckState(row->parentRow);
    updateBackupButton();
}

void BackupWidget::on_itemState_changed()
{
    // Runs each time a row settles as backed up or not backed up, so the count follows every
    // change.
    recount();
}

void BackupWidget::on_deleteButton_clicked(DriverInfo* info)
{
    if (!info)
        return;
    // The row shows NotBackedUp before the removal runs and goes back to BackedUp only if the
    // removal fails.
    setItemState(info, BackupItem::NotBackedUp);
    // Show what is true: a backup that could not be removed is still there.
    if (!removeBackup(m_backupPath, info))
        setItemState(info, BackupItem::BackedUp);
}

void BackupWidget::on_currentPathLabel_clicked()
{
    const QUrl url = QUrl::fromLocalFile(m_backupPath);
    if (QDesktopServices::openUrl(url))
        return;
    // When the folder cannot be opened, one level of folder is made and opening is tried once more
    // before the user is told.
    QDir().mkdir(m_backupPath);
    if (QDesktopServices::openUrl(url))
        return;
    ZVControl::ZVMessageBox::information_shortString(QStringLiteral("错误提示"), QStringLiteral("路径不存在,请重新指定路径"),
                                                     {QStringLiteral("确定")});
}
