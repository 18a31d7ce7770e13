#pragma once

#include "downloadedsoftware.h"
#include "softitem.h"
#include "zvcore/controls/zvwidget.h"
#include "zvcore/model/software.h"

#include <QItemSelection>
#include <QList>
#include <QMap>
#include <QPointer>

class QHBoxLayout;
class QLabel;
class QStandardItemModel;
class QTabWidget;
class QVBoxLayout;
class DownloadManagerItem;
class DownloadTitleLabel;
class SoftCategoryListView;
class SoftListView;

// The download manager page: the running downloads (followed through the
// relay, controlled through runningDownloads) and the finished ones (kept
// across runs in the local settings store).
class DownloadManagerTab : public ZVControl::ZVWidget
{
    Q_OBJECT
public:
    explicit DownloadManagerTab(QTabWidget* parent = nullptr);
    ~DownloadManagerTab() override;

    QList<SoftModel::DownloadedSoftware*> finishedSoftwares() const { return downloadedList; }
    QList<Software*> downloadingSoftwares() const;

signals:
    void loadingData(bool loading);
    void continueButtonClicked(Software* software);
    void pauseButtonClicked(Software* software);
    void stopButtonClicked(Software* software);
    void installButtonClicked(SoftModel::DownloadedSoftware* record);

public slots:
    void on_setdownloadingListView_data(QList<Software*> list);
    void on_setdownloadedListView_data(QList<SoftModel::DownloadedSoftware*> list);
    void on_addItem(Software* software);
    void on_addItem(SoftModel::DownloadedSoftware* record);
    // Lists a completed download unless its software has a record already,
    // then stores the whole list. Takes the record over.
    void saveFinlishedSoftware(SoftModel::DownloadedSoftware* record);

private slots:
    void on_downloadCategoryListView_selectionChanged(QItemSelection selected);
    void on_softItem_clicked();
    void on_allStartButton_clicked();
    void on_allPauseButton_clicked();
    void on_allCancelButton_clicked();
    void on_allClearButton_clicked();
    void on_softwareState_changed(Software* software, SoftItem::State state);
    void on_softwareProgcess_changed(int softID, int progress);
    void on_downloadedItemRemoveButton_clicked(SoftModel::DownloadedSoftware* record);

private:
    void init();
    void initCategoryModel();
    void updateCountTexts();
    void setDownloadingCount(int count);
    void setDownloadedCount(int count);
    bool setItemState(int id, int state);
    void removeDownloadingItem(int id);
    void removeDownloadedItem(int id);
    void clearDownloaded();

    // Refills the rows of the category on show from its list; the lists
    // themselves are never rebuilt, so what arrives meanwhile is kept.
    void rebuildRows();
    void fillRows();
    DownloadManagerItem* rowAt(int position, bool finished);
    void dropRow(int id);
    void setIconOf(DownloadManagerItem* row, int softID);
    bool anyDownloadRunning() const;
    Software* lastDownloading(int id) const;
    bool isDownloading(int id) const;
    bool hasRecord(int id) const;
    void releaseRecord(SoftModel::DownloadedSoftware* record);
    void saveFinishedList();

    QHBoxLayout* mainLayout;
    QVBoxLayout* rightLayout;
    QVBoxLayout* leftLayout;
    QLabel* categoryTitleLabel;
    SoftCategoryListView* categoryListView;
    SoftListView* listView;
    DownloadTitleLabel* titleLabel;
    QStandardItemModel* categoryModel = nullptr;
    int currentCategory = 0;
    // Not owned: the store and update pages' entries, which the catalogue may drop.
    QList<QPointer<Software>> downloadingList;
    // Owned.
    QList<SoftModel::DownloadedSoftware*> downloadedList;
    QMap<int, DownloadManagerItem*> items;

    // The last save of the finished list failed; the list waits in memory.
    bool m_listUnsaved = false;
    QString m_saveFailureText;
    bool m_rebuilding = false;
    // A list or the category changed while the rows were being refilled.
    bool m_changedDuringRebuild = false;
};
