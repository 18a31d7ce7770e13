#pragma once

#include "backupitem.h"
#include "zvcore/controls/zvwidget.h"

#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QStringList>

class DriverInfo;
class QLabel;
class QToolButton;
class ZVTreeWidget;

namespace ZVControl {
class ZVCheckBox;
class ZVLabel;
class ZVPushButton;
}

// The driver tool's one page: drivers grouped under category rows, the
// count of backed-up drivers, the backup folder, select-all and one-key
// backup. Backups and restores go to the main window as signals; the page
// deletes backups itself.
class BackupWidget : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit BackupWidget(QWidget* parent = nullptr);
    ~BackupWidget() override;

    void addDriverItem(DriverInfo* info);
    void recount();
    void expandCategories();
    void setItemState(DriverInfo* info, int state);
    QString backupPath() const { return m_backupPath; }

    // Whether a driver's backup is there under a root: its INF in the
    // folder whose marker names the driver (driverfolder.h).
    static bool isBackedUp(const QString& root, const DriverInfo* info);
    // Deletes the files a driver's backup wrote, then its folder when that
    // leaves it empty; never anything else. True when no backup is left.
    static bool removeBackup(const QString& root, const DriverInfo* info);

    // True when devcon can name the root; otherwise the user is told, and
    // nothing is to be backed up there.
    static bool checkRoot(const QString& root);

    // The category key of a device class ("other" for unknown classes).
    QString categoryKey(const QString& driverType) const;

signals:
    void actionButton_clicked(BackupItem::ItemState state, DriverInfo* info);
    void oneKeyBackupButton_clicked(QList<DriverInfo*> drivers);

private slots:
    void on_oneKeyBackupButton_clicked();
    void on_setPathButton_clicked();
    void on_parentItem_clicked();
    void on_selectAllCheckBox_clicked(bool checked);
    void on_itemCheckBox_clicked(bool checked);
    void on_itemState_changed();
    void on_deleteButton_clicked(DriverInfo* info);
    void on_currentPathLabel_clicked();
    void on_topLevelItemCheckBox_clicked(bool checked);

private:
    void initCategories();
    void initCategoryItems();
    void setBackupPath(QString path);
    void setDriverNumInfo(int backedUp, int others);
    void updateBackupButton();
    void refreshItemStates();
    BackupItem* categoryRowFor(const DriverInfo* info) const;
    QList<BackupItem*> childRows(BackupItem* categoryRow) const;
    void updateCategoryCheckState(BackupItem* categoryRow);
    void setCategoryChecked(BackupItem* category, bool checked);

    QLabel* headerLabel;
    QLabel* introLabel;
    QLabel* showDriverNumInfo;
    ZVControl::ZVLabel* currentPathLabel;
    ZVTreeWidget* driversTree;
    ZVControl::ZVPushButton* oneKeyBackupButton;
    QToolButton* setPathButton;
    ZVControl::ZVCheckBox* selectAllCheckBox;

    QString m_backupPath;
    QMap<QString, QString> categoryNames;
    QMap<QString, BackupItem*> categoryItems;
    QStringList categoryOrder;
};
