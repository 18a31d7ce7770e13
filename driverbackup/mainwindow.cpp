#include "mainwindow.h"

#include "backupwidget.h"
#include "common/windowsingleton.h"
#include "devconprocess.h"
#include "driverenumeration.h"
#include "driverinfo.h"
#include "driverthread.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/consts.h"
#include "zvcore/core/threadqueue.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : ZVDialog(parent)
{
    setWindowTitle(ZVCore::Consts::programName);
    setMinimiseButtonVisible(true);

    backupWidget = new BackupWidget;
    frameLayout()->addWidget(backupWidget);
    frameLayout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(backupWidget, &BackupWidget::actionButton_clicked, this, &MainWindow::on_actionButton_click);
    connect(backupWidget, &BackupWidget::oneKeyBackupButton_clicked, this, &MainWindow::on_oneKeyBackupButton_click);

    driverThread = new DriverThread(this);
    // Queued, through a lock of ours: the race checker sees the worker's
    // results cross.
    ZVCore::ThreadQueue::connectQueued(driverThread, &DriverThread::driverTaskfinlished, this,
                                       &MainWindow::on_backupTask_finlished);
    ZVCore::ThreadQueue::connectQueued(driverThread, &DriverThread::driverRevertTaskfinlished, this,
                                       &MainWindow::on_revertTssk_finished);
    ZVCore::ThreadQueue::connectQueued(driverThread, &DriverThread::driverBackupTaskAllFinished, this,
                                       &MainWindow::on_driverAllSuccess);

    for (DriverInfo* info : loadDrivers())
        backupWidget->addDriverItem(info);
    backupWidget->recount();
    backupWidget->expandCategories();
    backupRequestCount = 0;
}

MainWindow::~MainWindow()
{
    // The driver in progress finishes, the rest is dropped; the thread must
    // have ended before its object and the records go. A devcon that takes
    // longer than a moment is left to finish by itself, so that closing
    // ends the program.
    driverThread->stopAndWait();
}

MainWindow* MainWindow::instance()
{
    return WindowSingleton<MainWindow>::instance();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    ZVDialog::closeEvent(event);
    emit closeApp();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The dialog's Escape would only hide the window, with no close event:
    // the program would run on without one. Escape closes it instead.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        close();
        return;
    }
    ZVDialog::keyPressEvent(event);
}

QList<DriverInfo*> MainWindow::loadDrivers()
{
    return enumerateDrivers(this);
}

void MainWindow::requestBackup(DriverInfo* info)
{
    backupWidget->setItemState(info, BackupItem::BackingUp);
    driverThread->setBackupPath(backupWidget->backupPath());
    // The worker queues a driver once until it is done: count it once too.
    if (!pendingBackups.contains(info)) {
        pendingBackups.insert(info);
        ++backupRequestCount;
    }
    driverThread->startBackup(info);
}

void MainWindow::on_actionButton_click(BackupItem::ItemState state, DriverInfo* info)
{
    if (!info)
        return;
    if (state == BackupItem::NotBackedUp) {
        if (BackupWidget::checkRoot(backupWidget->backupPath()))
            requestBackup(info);
    } else if (state == BackupItem::BackedUp) {
        backupWidget->setItemState(info, BackupItem::Reverting);
        const QString root = backupWidget->backupPath();
        driverThread->setBackupPath(root);
        // The worker keeps the root of the first request for a driver still
        // queued, and installs from it; its folder is the one to delete.
        if (!revertRoots.contains(info))
            revertRoots.insert(info, root);
        driverThread->startRevert(info, false);
    }
}

void MainWindow::on_oneKeyBackupButton_click(QList<DriverInfo*> drivers)
{
    if (!drivers.isEmpty() && !BackupWidget::checkRoot(backupWidget->backupPath()))
        return;
    for (DriverInfo* info : qAsConst(drivers))
        requestBackup(info);
}

void MainWindow::on_backupTask_finlished(DriverInfo* info, bool ok)
{
    pendingBackups.remove(info);
    backupWidget->setItemState(info, ok ? BackupItem::BackedUp : BackupItem::NotBackedUp);
}

void MainWindow::on_driverAllSuccess(int succeeded)
{
    // Requests that came after the worker's last look belong to the next batch.
    const int requested = backupRequestCount - pendingBackups.size();
    backupRequestCount = pendingBackups.size();
    if (requested < 2)
        return;
    showMessage(QStringLiteral("驱动备份"),
                QStringLiteral("驱动备份完成, 备份数量%1个, 成功备份%2个").arg(requested).arg(succeeded));
}

void MainWindow::on_revertTssk_finished(DriverInfo* info, bool ok, int code)
{
    const QString root = revertRoots.contains(info) ? revertRoots.take(info) : backupWidget->backupPath();
    if (ok) {
        BackupWidget::removeBackup(root, info);
        backupWidget->setItemState(info, BackupItem::NotBackedUp);
        showMessage(QStringLiteral("驱动还原"), code == 1 ? QStringLiteral("驱动还原已成功,重新启动后请检查设备是否可用")
                                                       : QStringLiteral("驱动还原已成功, 请检查设备是否可用"));
        return;
    }
    QString reason;
    if (code == 2)
        reason = QStringLiteral(" 备份文件缺失.");
    else if (code == 3)
        reason = QStringLiteral(" 程序内部语法错误.");
    else if (code == devconTimedOutCode)
        reason = QStringLiteral(" 还原超时, 驱动安装程序%1秒内未结束.").arg(DevconProcess::timeLimitMs() / 1000);
    else
        reason = QStringLiteral(" 未知错误, 错误代码:") + QString::number(code);
    backupWidget->setItemState(info, BackupItem::BackedUp);
    showMessage(QStringLiteral("驱动还原"), QStringLiteral("驱动还原失败,错误原因:") + reason);
}

void MainWindow::showMessage(const QString& title, const QString& text)
{
    ZVControl::ZVMessageBox::information_shortString(title, text, {QStringLiteral("确定")});
}
