#pragma once

#include "zvcore/controls/zvwidget.h"

#include <QString>

class DriverInfo;
class QHBoxLayout;
class QToolButton;

namespace ZVControl {
class ZVCheckBox;
class ZVLabel;
}

// One row of the driver list: a category row (icon, bold name, tri-state
// box) or a driver row (box, name, version, date, state, action and delete
// buttons). The row shows a state and reports clicks; the page and the main
// window decide what they mean.
class BackupItem : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    // Passed as plain integers between the page and the main window: keep
    // the values.
    enum ItemState {
        NotBackedUp = 0,
        BackedUp = 1,
        CategoryRow = 2,
        BackingUp = 3,
        Reverting = 4,
        Deleting = 5
    };
    Q_ENUM(ItemState)

    explicit BackupItem(BackupItem::ItemState state, QWidget* parent = nullptr);
    ~BackupItem() override;

    void setState(BackupItem::ItemState newState);
    void setDriverInfo(DriverInfo* info);
    void setName(QString name);
    void setVersion(QString version);
    void setIcon(QString path);
    bool isChecked() const;
    void setCheckState(int checkState);
    void setChecked(bool checked);

    // "yyyy-MM-dd" from a registry driver date ("MM-dd-yyyy" or its short
    // forms); empty when the text is none of them.
    static QString dateText(const QString& driverDate);

    // Read and, for parentRow, written by the page.
    BackupItem::ItemState state = NotBackedUp;
    DriverInfo* driverInfo = nullptr;
    BackupItem* parentRow = nullptr;

signals:
    void actionButton_clicked(BackupItem::ItemState state, DriverInfo* info);
    void parentItem_clicked();
    void checkBox_clicked(bool checked);
    void itemState_changed();
    void deleteButton_clicked(DriverInfo* info);

private slots:
    void on_actionButton_clicked();
    void on_item_clicked();
    void on_deleteButton_clicked();

private:
    void showState(int value);
    void setActionButtonState(const QString& text, const QString& property);

    ZVControl::ZVLabel* iconLabel;
    ZVControl::ZVLabel* nameLabel;
    ZVControl::ZVLabel* versionLabel;
    ZVControl::ZVLabel* backupStateLabel;
    ZVControl::ZVLabel* loadingLabel;
    ZVControl::ZVLabel* dateLabel;
    ZVControl::ZVCheckBox* checkBox;
    QToolButton* actionButton;
    QToolButton* deleteButton;
    QHBoxLayout* layout;
};
