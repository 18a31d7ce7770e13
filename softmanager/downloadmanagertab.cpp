#include "downloadmanagertab.h"

#include "downloadactions.h"
#include "downloadmanageritem.h"
#include "downloadtitlelabel.h"
#include "httpget.h"
#include "internalconfigure.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "softcategorylistview.h"
#include "softlistview.h"
#include "statusbar.h"
#include "tabwidget.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/stylesheets.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

DownloadManagerTab::DownloadManagerTab(QTabWidget* parent)
    : ZVWidget(TabWidget::pageHost(parent))
{
    init();
    initCategoryModel();
    titleLabel->setMode(0);
    listView->setLoading(false);
    updateCountTexts();
}

DownloadManagerTab::~DownloadManagerTab()
{
    // The last chance for a list that could not be saved (a full disk).
    if (m_listUnsaved)
        InternalConfigure::saveDownloadedSoftware(downloadedList);
    // Rows go with the list view before the records they show.
    items.clear();
    qDeleteAll(downloadedList);
    downloadedList.clear();
}

void DownloadManagerTab::init()
{
    categoryListView = new SoftCategoryListView(this);
    titleLabel = new DownloadTitleLabel(this);
    connect(titleLabel, &DownloadTitleLabel::allStartButtonClicked, this, &DownloadManagerTab::on_allStartButton_clicked);
    connect(titleLabel, &DownloadTitleLabel::allPauseButtonClicked, this, &DownloadManagerTab::on_allPauseButton_clicked);
    connect(titleLabel, &DownloadTitleLabel::allCancelButtonClicked, this, &DownloadManagerTab::on_allCancelButton_clicked);
    connect(titleLabel, &DownloadTitleLabel::allClearButtonClicked, this, &DownloadManagerTab::on_allClearButton_clicked);

    listView = new SoftListView(this);
    listView->setLoading(true);
    listView->setNoItemObjectName(QStringLiteral("DownloadManagerNoItemLabel"));

    categoryTitleLabel = new QLabel(QStringLiteral("     下载管理"), this);
    categoryTitleLabel->setObjectName(QStringLiteral("DownloadCategoryListTitleLabel"));
    categoryTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    rightLayout = new QVBoxLayout;
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(titleLabel);
    rightLayout->addWidget(listView);
    leftLayout = new QVBoxLayout;
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(categoryTitleLabel);
    leftLayout->addWidget(categoryListView);
    mainLayout = new QHBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addLayout(leftLayout);
    mainLayout->addLayout(rightLayout);

    // Records whose package is gone are dropped; of several records for one
    // software the first is kept.
    QSet<int> seen;
    bool unreadable = false;
    const QList<SoftModel::DownloadedSoftware*> stored = InternalConfigure::loadDownloadedSoftware(&unreadable);
    if (unreadable && statusBar) {
        statusBar->setText(QStringLiteral("下载完成列表 %1 无法读取，列表为空；原文件将另存为 config.unreadable-*")
                               .arg(QDir::toNativeSeparators(InternalConfigure::configPath())));
    }
    for (SoftModel::DownloadedSoftware* record : stored) {
        if (!seen.contains(record->softID) && QFileInfo(record->filePath()).isFile()) {
            seen.insert(record->softID);
            record->setParent(this);
            downloadedList.append(record);
        } else {
            delete record;
        }
    }

    if (internalSignals) {
        connect(internalSignals, &SoftModel::InternalSignals::softwareStateChanged, this,
                &DownloadManagerTab::on_softwareState_changed);
        connect(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged, this,
                &DownloadManagerTab::on_softwareProgcess_changed);
    }
}

void DownloadManagerTab::initCategoryModel()
{
    categoryModel = new QStandardItemModel(this);
    const struct
    {
        const char* text;
        const char* normal;
        const char* selected;
    } categories[] = {
        {"  正在下载", "://resources/images/category_downloading.png",
         "://resources/images/category_downloading_selected.png"},
        {"  下载完成", "://resources/images/category_downloadover.png",
         "://resources/images/category_downloadover_selected.png"},
    };
    for (const auto& category : categories) {
        QIcon icon;
        icon.addFile(QString::fromUtf8(category.normal), QSize(), QIcon::Normal, QIcon::Off);
        icon.addFile(QString::fromUtf8(category.selected), QSize(), QIcon::Selected, QIcon::Off);
        auto* item = new QStandardItem(icon, QString::fromUtf8(category.text));
        item->setEditable(false);
        categoryModel->appendRow(item);
    }
    categoryListView->setModel(categoryModel);
    categoryListView->setCurrentIndex(categoryModel->index(0, 0));
    connect(categoryListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DownloadManagerTab::on_downloadCategoryListView_selectionChanged, Qt::UniqueConnection);
}

QList<Software*> DownloadManagerTab::downloadingSoftwares() const
{
    QList<Software*> list;
    for (const QPointer<Software>& software : downloadingList) {
        if (software)
            list.append(software.data());
    }
    return list;
}

void DownloadManagerTab::updateCountTexts()
{
    const int n = downloadingSoftwares().size();
    const int m = downloadedList.size();
    const int shown = currentCategory == 0 ? n : m;
    if (shown > 0) {
        titleLabel->setCountText(QString::number(shown), currentCategory == 0 ? QStringLiteral(" 款软件正在下载")
                                                                              : QStringLiteral(" 款软件已下载完成"));
    } else {
        titleLabel->setCountText(QString(), currentCategory == 0 ? QStringLiteral("  没有正在下载的软件")
                                                                 : QStringLiteral("  没有下载完成的软件"));
    }
    // The buttons stay off while rows are refilled: they would act on a
    // half-built list.
    titleLabel->setButtonsDisabled(shown == 0 || m_rebuilding);
    if (!m_rebuilding)
        listView->setNoItemVisible(shown == 0);
    setDownloadingCount(n);
    setDownloadedCount(m);
}

void DownloadManagerTab::setDownloadingCount(int count)
{
    const QString text = count > 0 ? QStringLiteral("  正在下载(%1)").arg(count) : QStringLiteral("  正在下载");
    categoryModel->item(0)->setText(text);
}

void DownloadManagerTab::setDownloadedCount(int count)
{
    const QString text = count > 0 ? QStringLiteral("  下载完成(%1)").arg(count) : QStringLiteral("  下载完成");
    categoryModel->item(1)->setText(text);
}

void DownloadManagerTab::on_downloadCategoryListView_selectionChanged(QItemSelection selected)
{
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty())
        return;
    const int row = indexes.first().row();
    if (row == currentCategory || (row != 0 && row != 1))
        return;
    currentCategory = row;
    titleLabel->setMode(row);
    rebuildRows();
}

void DownloadManagerTab::on_setdownloadingListView_data(QList<Software*> list)
{
    downloadingList.clear();
    for (Software* software : list)
        downloadingList.append(software);
    if (currentCategory == 0)
        rebuildRows();
    else
        updateCountTexts();
}

void DownloadManagerTab::on_setdownloadedListView_data(QList<SoftModel::DownloadedSoftware*> list)
{
    for (SoftModel::DownloadedSoftware* record : qAsConst(downloadedList)) {
        if (!list.contains(record))
            releaseRecord(record);
    }
    downloadedList.clear();
    for (SoftModel::DownloadedSoftware* record : list) {
        if (!record)
            continue;
        record->setParent(this);
        downloadedList.append(record);
    }
    if (currentCategory == 1)
        rebuildRows();
    else
        updateCountTexts();
}

void DownloadManagerTab::rebuildRows()
{
    if (m_rebuilding) {
        // The refill under way starts over when its turn comes.
        m_changedDuringRebuild = true;
        return;
    }
    m_rebuilding = true;
    emit loadingData(true);
    categoryListView->setEnabled(false);
    titleLabel->setButtonsDisabled(true);
    listView->setListUpdatesEnabled(false);
    listView->setLoading(true);
    do {
        m_changedDuringRebuild = false;
        fillRows();
    } while (m_changedDuringRebuild);
    m_rebuilding = false;
    listView->setListUpdatesEnabled(true);
    listView->setLoading(false);
    categoryListView->setEnabled(true);
    updateCountTexts();
    emit loadingData(false);
}

void DownloadManagerTab::fillRows()
{
    items.clear();
    const bool finished = currentCategory == 1;
    const QList<Software*> running = downloadingSoftwares();
    const QList<SoftModel::DownloadedSoftware*> records = downloadedList;
    const int total = finished ? records.size() : running.size();
    if (listView->count() > total)
        listView->removeLastItems(listView->count() - total);

    for (int j = 0; j < total; ++j) {
        // Keeps the window responsive; whatever changes meanwhile only
        // touches the lists and sends this refill round again.
        QCoreApplication::processEvents();
        if (m_changedDuringRebuild)
            return;
        DownloadManagerItem* row = rowAt(j, finished);
        int id;
        if (finished) {
            SoftModel::DownloadedSoftware* record = records.at(j);
            id = record->softID;
            row->setDownloadedSoftware(record);
            row->setState(DownloadManagerItem::Finished);
        } else {
            Software* software = running.at(j);
            id = software->id;
            row->setSoftware(software);
            if (HttpGet* download = runningDownloads ? runningDownloads->value(id) : nullptr) {
                row->setState(download->isDownloading() ? DownloadManagerItem::Downloading : DownloadManagerItem::Paused);
                row->on_processValue_set(download->progress());
            } else if (actionThread && actionThread->hasTask(id)) {
                row->setState(DownloadManagerItem::Installing);
            }
        }
        setIconOf(row, id);
        row->setProperty("selected", false);
        ZVCore::Stylesheets::restyle(row);
        items[id] = row;
    }
}

DownloadManagerItem* DownloadManagerTab::rowAt(int position, bool finished)
{
    if (auto* row = qobject_cast<DownloadManagerItem*>(listView->itemAt(position))) {
        // Reused rows of either category pass a removal on to the page.
        if (finished)
            connect(row, &DownloadManagerItem::removeButtonClicked, this,
                    &DownloadManagerTab::on_downloadedItemRemoveButton_clicked, Qt::UniqueConnection);
        return row;
    }
    auto* row = new DownloadManagerItem;
    connect(row, &DownloadManagerItem::clicked, this, &DownloadManagerTab::on_softItem_clicked, Qt::UniqueConnection);
    if (finished)
        connect(row, &DownloadManagerItem::removeButtonClicked, this,
                &DownloadManagerTab::on_downloadedItemRemoveButton_clicked, Qt::UniqueConnection);
    listView->addItem(row);
    return row;
}

void DownloadManagerTab::setIconOf(DownloadManagerItem* row, int softID)
{
    row->setIcon(ZVCore::CommonFunc::currentPath() + QStringLiteral("/cache/icon/") + QString::number(softID)
                 + QStringLiteral(".png"));
}

void DownloadManagerTab::on_addItem(Software* software)
{
    if (!software)
        return;
    downloadingList.append(software);
    if (m_rebuilding) {
        m_changedDuringRebuild = true;
    } else {
        if (currentCategory == 0) {
            auto* row = new DownloadManagerItem;
            connect(row, &DownloadManagerItem::clicked, this, &DownloadManagerTab::on_softItem_clicked,
                    Qt::UniqueConnection);
            row->setSoftware(software);
            row->setState(DownloadManagerItem::Downloading);
            setIconOf(row, software->id);
            listView->addItem(row);
            items[software->id] = row;
        }
        listView->setListUpdatesEnabled(true);
        listView->setLoading(false);
        categoryListView->setEnabled(true);
    }
    updateCountTexts();
}

void DownloadManagerTab::on_addItem(SoftModel::DownloadedSoftware* record)
{
    if (!record)
        return;
    record->setParent(this);
    downloadedList.append(record);
    if (m_rebuilding) {
        m_changedDuringRebuild = true;
    } else {
        if (currentCategory == 1) {
            auto* row = new DownloadManagerItem;
            connect(row, &DownloadManagerItem::clicked, this, &DownloadManagerTab::on_softItem_clicked,
                    Qt::UniqueConnection);
            connect(row, &DownloadManagerItem::removeButtonClicked, this,
                    &DownloadManagerTab::on_downloadedItemRemoveButton_clicked, Qt::UniqueConnection);
            row->setDownloadedSoftware(record);
            row->setState(DownloadManagerItem::Finished);
            setIconOf(row, record->softID);
            listView->addItem(row);
            items[record->softID] = row;
        }
        listView->setListUpdatesEnabled(true);
        listView->setLoading(false);
        categoryListView->setEnabled(true);
    }
    updateCountTexts();
}

bool DownloadManagerTab::hasRecord(int id) const
{
    for (const SoftModel::DownloadedSoftware* record : downloadedList) {
        if (record->softID == id)
            return true;
    }
    return false;
}

void DownloadManagerTab::saveFinlishedSoftware(SoftModel::DownloadedSoftware* record)
{
    qDebug() << "saveFinlishedSoftware";
    if (!record || downloadedList.contains(record))
        return;
    if (hasRecord(record->softID)) {
        delete record;
        return;
    }
    on_addItem(record);
    saveFinishedList();
}

// Saves the finished list; when that fails the list stays in memory and is
// saved again at the next change or when the page goes.
void DownloadManagerTab::saveFinishedList()
{
    QString error;
    if (InternalConfigure::saveDownloadedSoftware(downloadedList, &error)) {
        if (m_listUnsaved && statusBar && statusBar->text() == m_saveFailureText)
            statusBar->setText(QString());
        m_listUnsaved = false;
        return;
    }
    m_listUnsaved = true;
    m_saveFailureText = QStringLiteral("下载完成列表未能保存到 %1（%2），将在下次变动或退出时再次保存")
                            .arg(QDir::toNativeSeparators(InternalConfigure::configPath()), error);
    if (statusBar)
        statusBar->setText(m_saveFailureText);
}

bool DownloadManagerTab::anyDownloadRunning() const
{
    if (!runningDownloads)
        return false;
    for (auto it = runningDownloads->constBegin(); it != runningDownloads->constEnd(); ++it) {
        if (it.value() && it.value()->isDownloading())
            return true;
    }
    return false;
}

bool DownloadManagerTab::isDownloading(int id) const
{
    for (const QPointer<Software>& software : downloadingList) {
        if (software && software->id == id)
            return true;
    }
    return false;
}

Software* DownloadManagerTab::lastDownloading(int id) const
{
    for (int i = downloadingList.size() - 1; i >= 0; --i) {
        Software* software = downloadingList.at(i).data();
        if (software && software->id == id)
            return software;
    }
    return nullptr;
}

void DownloadManagerTab::on_softwareState_changed(Software* software, SoftItem::State state)
{
    if (!software)
        return;
    const int id = software->id;
    if (!isDownloading(id))
        on_addItem(software);
    // Rows of the finished category show records, not downloads: a state
    // for the same id must not reach them.
    const bool runningShown = currentCategory == 0;
    switch (state) {
    case SoftItem::Paused:
        titleLabel->setActionButtonPause(anyDownloadRunning());
        if (runningShown)
            setItemState(id, DownloadManagerItem::Paused);
        break;
    case SoftItem::Downloading:
        titleLabel->setActionButtonPause(true);
        if (runningShown)
            setItemState(id, DownloadManagerItem::Downloading);
        break;
    case SoftItem::Installing:
        if (runningShown) {
            if (DownloadManagerItem* row = items.value(id))
                row->on_processValue_set(100);
        }
        titleLabel->setActionButtonPause(anyDownloadRunning());
        if (runningShown)
            setItemState(id, DownloadManagerItem::Installing);
        break;
    case SoftItem::Install:
        removeDownloadingItem(id);
        if (!runningDownloads || runningDownloads->isEmpty())
            titleLabel->setActionButtonPause(false);
        break;
    default:
        break;
    }
}

void DownloadManagerTab::on_softwareProgcess_changed(int softID, int progress)
{
    if (currentCategory != 0)
        return;
    if (DownloadManagerItem* row = items.value(softID))
        row->on_processValue_set(progress);
}

bool DownloadManagerTab::setItemState(int id, int state)
{
    DownloadManagerItem* row = items.value(id);
    if (!row)
        return false;
    row->setState(state);
    return true;
}

void DownloadManagerTab::dropRow(int id)
{
    DownloadManagerItem* row = items.take(id);
    if (!row)
        return;
    // The request may come from a button of this very row, still inside
    // its click: take it out now, delete it afterwards.
    listView->takeItem(row);
    row->hide();
    row->deleteLater();
}

void DownloadManagerTab::removeDownloadingItem(int id)
{
    if (m_rebuilding)
        m_changedDuringRebuild = true;
    else if (currentCategory == 0)
        dropRow(id);
    for (int i = downloadingList.size() - 1; i >= 0; --i) {
        if (!downloadingList.at(i) || downloadingList.at(i)->id == id)
            downloadingList.removeAt(i);
    }
    updateCountTexts();
}

void DownloadManagerTab::releaseRecord(SoftModel::DownloadedSoftware* record)
{
    // Rows watch their record; deleting later lets a click in progress end.
    record->deleteLater();
}

void DownloadManagerTab::removeDownloadedItem(int id)
{
    if (m_rebuilding)
        m_changedDuringRebuild = true;
    else if (currentCategory == 1)
        dropRow(id);
    for (int i = downloadedList.size() - 1; i >= 0; --i) {
        if (downloadedList.at(i)->softID == id)
            releaseRecord(downloadedList.takeAt(i));
    }
    saveFinishedList();
    updateCountTexts();
}

void DownloadManagerTab::clearDownloaded()
{
    if (m_rebuilding) {
        m_changedDuringRebuild = true;
    } else if (currentCategory == 1) {
        listView->removeLastItems(listView->count());
        items.clear();
    }
    for (SoftModel::DownloadedSoftware* record : qAsConst(downloadedList))
        releaseRecord(record);
    downloadedList.clear();
    saveFinishedList();
}

void DownloadManagerTab::on_downloadedItemRemoveButton_clicked(SoftModel::DownloadedSoftware* record)
{
    if (record)
        removeDownloadedItem(record->softID);
}

void DownloadManagerTab::on_softItem_clicked()
{
    auto* clicked = qobject_cast<DownloadManagerItem*>(sender());
    if (!clicked)
        return;
    for (DownloadManagerItem* row : qAsConst(items)) {
        if (row->property("selected").toBool()) {
            row->setProperty("selected", false);
            ZVCore::Stylesheets::restyle(row);
            break;
        }
    }
    clicked->setProperty("selected", true);
    ZVCore::Stylesheets::restyle(clicked);
}

void DownloadManagerTab::on_allStartButton_clicked()
{
    titleLabel->setActionButtonEnabled(false);
    // The map may change under the relay's handlers: look it up afresh.
    for (int id : runningDownloads ? runningDownloads->keys() : QList<int>()) {
        HttpGet* download = runningDownloads->value(id);
        if (!download)
            continue;
        // Announced before the downloader resumes, which may report at once.
        if (Software* software = lastDownloading(id))
            DownloadActions::resume(software);
        else
            download->resume();
    }
    titleLabel->setActionButtonPause(true);
    titleLabel->setActionButtonEnabled(true);
}

void DownloadManagerTab::on_allPauseButton_clicked()
{
    titleLabel->setActionButtonEnabled(false);
    for (int id : runningDownloads ? runningDownloads->keys() : QList<int>()) {
        HttpGet* download = runningDownloads->value(id);
        if (!download)
            continue;
        if (Software* software = lastDownloading(id))
            DownloadActions::pause(software);
        else
            download->pause();
    }
    titleLabel->setActionButtonPause(false);
    titleLabel->setActionButtonEnabled(true);
}

void DownloadManagerTab::on_allCancelButton_clicked()
{
    while (runningDownloads && !runningDownloads->isEmpty()) {
        // The temporary files stay for a later resume.
        const int id = runningDownloads->firstKey();
        if (Software* software = lastDownloading(id)) {
            DownloadActions::stop(software);
            continue;
        }
        if (HttpGet* download = runningDownloads->take(id)) {
            download->stop();
            download->deleteLater();
        }
    }
    titleLabel->setActionButtonPause(false);
}

void DownloadManagerTab::on_allClearButton_clicked()
{
    clearDownloaded();
    updateCountTexts();
}
