#pragma once

#include "backupitem.h"
#include "zvcore/controls/zvdialog.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class BackupWidget;
class DriverInfo;
class DriverThread;

// The driver backup tool's window: owns the driver records and the worker,
// turns the page's requests into worker requests and the worker's results
// into row states and message boxes.
class MainWindow : public ZVControl::ZVDialog
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* instance();

signals:
    void closeApp();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_actionButton_click(BackupItem::ItemState state, DriverInfo* info);
    void on_oneKeyBackupButton_click(QList<DriverInfo*> drivers);
    void on_backupTask_finlished(DriverInfo* info, bool ok);
    void on_driverAllSuccess(int succeeded);
    void on_revertTssk_finished(DriverInfo* info, bool ok, int code);

private:
    QList<DriverInfo*> loadDrivers();
    void requestBackup(DriverInfo* info);
    static void showMessage(const QString& title, const QString& text);

    BackupWidget* backupWidget;
    DriverThread* driverThread;
    // Drivers asked for in the running backup batch, counted once each
    // until the batch's end; those still pending at the end open the next.
    int backupRequestCount = 0;
    QSet<DriverInfo*> pendingBackups;
    // The root each restore installs from: its folder goes after success,
    // whatever root the page shows by then.
    QHash<DriverInfo*, QString> revertRoots;
};
