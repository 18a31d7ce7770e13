#pragma once

#include "softitem.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class SoftListView;
class TabWidget;
class TitleLabel;
class UpdateItem;

namespace ZVThread {
class SoftThread;
}

// The update page: the catalogue entries that are newer than the installed
// program they match, one row each, with update, pause, continue and stop.
// Downloads, installers and states are shared with the other pages through
// runningDownloads, actionThread and the relay.
class SoftUpdateTab : public QWidget
{
    Q_OBJECT
public:
    explicit SoftUpdateTab(QWidget* parent = nullptr);
    ~SoftUpdateTab() override;

public slots:
    void refreshData();

signals:
    void loadingData(bool loading);

private slots:
    void on_updateButton_clicked(Software* software);
    void on_continueButton_clicked(Software* software);
    void on_pauseButton_clicked(Software* software);
    void on_stopButton_clicked(Software* software);
    void on_softItem_clicked();
    void on_updateSoftList_result(QList<Software*> list);
    void on_imageGet_finished(int softID, QString path);
    void on_softThread_taskFinlish(int softID);
    void on_httpGet_finished(int softID, QString path);
    void on_httpGet_downloadProgress(int softID, qint64 received, qint64 total);
    void on_httpGet_failed(int softID, QString reason, bool resumable);
    void on_softwareState_changed(Software* software, SoftItem::State state);
    void on_softwareProgcess_changed(int softID, int progress);

private:
    void loadUpdateList();
    void showLoadingTitle();
    // "您有 <n> 个软件需要升级" for the rows the page holds.
    void showCount();
    void setItemState(int softID, int state);
    // After an install: drops the entry's row once the installed program has
    // caught up with the catalogue version.
    void checkUpdated(Software* software);
    static void setSelected(QWidget* item, bool selected);

    TitleLabel* titleLabel = nullptr;
    SoftListView* listView = nullptr;
    QMap<int, UpdateItem*> items;
    TabWidget* tabWidget = nullptr;
    QPointer<ZVThread::SoftThread> scanThread; // the scan under way
};
