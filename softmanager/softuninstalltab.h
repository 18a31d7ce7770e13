#pragma once

#include "zvcore/model/software.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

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

private slots:
    void on_uninstllsoftlist_result(QList<Software*> list);
    void on_softItem_clicked();
    void on_backButton_clicked();
    void on_softItem_uninstallStarted(QString productCode, UninstallTaskThread* task);
    void on_uninstallTask_finished(QString productCode, bool startFailed);

private:
    // What the rows are to show: the full list or a search's result.
    struct Display {
        QList<Software*> list;
        bool search = false;
        QString text;
    };
    enum FillEnd { Filled, Replaced, Stopped };

    void setLoadingTitle();
    // Has the rows first to last make their labels and buttons.
    void showRows(int first, int last);
    // Shows the display asked for last; one asked for while a fill runs
    // replaces that fill once the events it handles return.
    void showDisplay(const Display& display);
    void showPending();
    FillEnd fill(const Display& display);
    // Handles the events waiting, as once per bound row; false when the
    // program is quitting.
    static bool handlePendingEvents();
    void freeRetired();

    std::optional<Display> pendingDisplay;
    bool filling = false;
    // Entries of earlier scans, freed once no row shows them.
    QList<Software*> retired;

    QPointer<ZVThread::SoftThread> scanThread; // the scan under way
    // Runners still waiting: the page's end stops their waits, so that
    // quitting never waits for an uninstaller.
    QList<QPointer<UninstallTaskThread>> uninstallTasks;
};

bool softwareNameLessThan(ZVModel::Software* a, ZVModel::Software* b);
