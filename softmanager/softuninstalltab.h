#pragma once

#include "zvcore/model/software.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class SoftListView;
class TitleLabel;
class UnInstallSoftItem;
class UninstallTaskThread;

namespace ZVThread {
class SoftThread;
}

// The uninstall page: the programs installed on the machine, sorted by
// name, searchable, each with its uninstall button.
class SoftUninstallTab : public QWidget
{
    Q_OBJECT
public:
    explicit SoftUninstallTab(QWidget* parent = nullptr);
    ~SoftUninstallTab() override;

    // Starts a scan; its result arrives later through the event loop.
    void loadUninstallList();

    TitleLabel* titleLabel;
    SoftListView* softListView;
    QList<ZVModel::Software*> softwareList;
    QMap<int, UnInstallSoftItem*> itemMap;
    bool searching = false;
    QString searchText;
    // Product codes whose uninstall runs: a row showing one shows it as
    // uninstalling, whatever display put the program there.
    QSet<QString> uninstallingCodes;

public slots:
    void refreshData();
    void on_searchUninstallSoft(QString text);

signals:
    void loadingData(bool loading);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_uninstllsoftlist_result(QList<Software*> list);
    void on_softItem_clicked();
    void on_backButton_clicked();
    void on_softItem_uninstallStarted(QString productCode, UninstallTaskThread* task);
    void on_uninstallTask_finished(QString productCode, bool startFailed);

private:
    void setLoadingTitle();
    // Has the rows the user can see make their labels and buttons.
    void showRowsInSight();
    // Handles the events waiting, as once per bound row; false when the
    // program is quitting.
    static bool handlePendingEvents();
    void abandonFill(const QList<Software*>& unbound, const QList<Software*>& previous);

    QPointer<ZVThread::SoftThread> scanThread; // the scan under way
    // Runners still waiting: the page's end stops their waits, so that
    // quitting never waits for an uninstaller.
    QList<QPointer<UninstallTaskThread>> uninstallTasks;
};

bool softwareNameLessThan(ZVModel::Software* a, ZVModel::Software* b);
