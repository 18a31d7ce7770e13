/*
 * The update page: a refresh runs an update scan on a SoftThread, and its result, the catalogue
 * entries that update installed programs, fills the list rows. Rows are reused by position, and
 * each takes its icon from the icon folder or from a download queued on iconDownloader. Each row's
 * state comes from a running download or a queued action. The buttons go to DownloadActions, and
 * the downloads' signals move the row's bar and announce state changes through internalSignals.
 * Every handler finds its row in items by software id, and an Install state rechecks the registry
 * and drops the row once that entry is no longer offered.
 */
#include "softupdatetab.h"

#include "catalogue.h"
#include "downloadactions.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "softlistview.h"
#include "softthread.h"
#include "tabwidget.h"
#include "titlelabel.h"
#include "updateheaderlabel.h"
#include "updateitem.h"

#include "zvcore/core/commonfunc.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/stylesheets.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

SoftUpdateTab::SoftUpdateTab(QWidget* parent)
    : QWidget(parent)
    , tabWidget(TabWidget::of(parent))
{
    titleLabel = new TitleLabel(this);
    showLoadingTitle();
    connect(titleLabel, &TitleLabel::refreshButtonClicked, this, &SoftUpdateTab::refreshData);

    listView = new SoftListView(this);
    listView->setHeaderWidget(new UpdateHeaderLabel);
    listView->setNoItemObjectName(QStringLiteral("UpdateNoItemLabel"));

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleLabel);
    layout->addWidget(listView);
}

SoftUpdateTab::~SoftUpdateTab()
{
    // The scan ends on its own, without waiting for Wine.
    if (scanThread)
        scanThread->abandon();
}

void SoftUpdateTab::showLoadingTitle()
{
    titleLabel->setTitle(QString(), QStringLiteral("正在获取可升级软件..."), QString(), QString());
}

void SoftUpdateTab::refreshData()
{
    listView->setLoading(true);
    titleLabel->setRefreshEnabled(false);
    showLoadingTitle();
    emit loadingData(true);
    // loadUpdateList emits nothing itself; the page reports loading from here and again when the
    // result arrives.
    loadUpdateList();
}

void SoftUpdateTab::loadUpdateList()
{
    // The window goes on while the scan runs; a scan under way brings the
    // list asked for.
    if (!scanThread) {
        // Parentless: the finished connection below frees it once run() ends.
        auto* thread = new ZVThread::SoftThread(nullptr);
        scanThread = thread;
        // The result is a signal of the scan, delivered through the event loop.
        qRegisterMetaType<QList<ZVModel::Software*>>("QList<Software*>");
        connect(thread, &ZVThread::SoftThread::on_updatesoftlist_result, this, &SoftUpdateTab::on_updateSoftList_result);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // The catalogue's codes and versions are taken now, on this thread, and the result is
        // signalled back to it.
        thread->startUpdateScan();
    }

    // Once in the page's life, however often it refreshes.
    if (iconDownloader)
        connect(iconDownloader, &HttpGet::finished, this, &SoftUpdateTab::on_imageGet_finished, Qt::UniqueConnection);
    // Each helper is connected at the first refresh that finds it set; Qt::UniqueConnection turns
    // every later call into a no-op.
    if (actionThread)
        connect(actionThread, &SoftActionThread::on_task_finlish, this, &SoftUpdateTab::on_softThread_taskFinlish,
                Qt::UniqueConnection);
    if (internalSignals) {
        connect(internalSignals, &SoftModel::InternalSignals::softwareStateChanged, this,
                &SoftUpdateTab::on_softwareState_changed, Qt::UniqueConnection);
        connect(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged, this,
                &SoftUpdateTab::on_softwareProgcess_changed, Qt::UniqueConnection);
    }
}

void SoftUpdateTab::on_updateSoftList_result(QList<Software*> list)
{
    // The scan's result: the next refresh starts a new scan.
    if (scanThread && sender() == scanThread)
        scanThread.clear();
    // Also set here, so the false at the end always follows a true, whoever started the scan.
    emit loadingData(true);
    listView->setListUpdatesEnabled(false);
    listView->setLoading(true);
    showLoadingTitle();

    // Rows are rebound in order: row n gets the n-th entry still alive.
    items.clear();
    // Trimmed early only when the list shrank. For example, 10 rows and 6 entries drop 4 rows now;
    // if 2 entries vanish during the loop, the last 2 of the 6 rows go after it.
    if (listView->count() > list.size())
        listView->removeLastItems(listView->count() - list.size());

    // The catalogue may be replaced while events run between the rows: an
    // entry gone by then is left out.
    QList<QPointer<Software>> entries;
    for (Software* software : qAsConst(list))
        entries << software;
    const QString iconFolder = HttpGet::iconFolder();
    for (const QPointer<Software>& entry : qAsConst(entries)) {
        // Handled once per row, so the window stays live during a long fill.
        QCoreApplication::processEvents();
        Software* software = entry.data();
        if (!software)
            continue;
        // Indexed by rows bound so far, not by the loop, so a skipped entry leaves no gap.
        auto* item = qobject_cast<UpdateItem*>(listView->itemAt(items.size()));
        if (!item) {
            item = new UpdateItem(nullptr);
            connect(item, &UpdateItem::actionButtonClicked, this, &SoftUpdateTab::on_updateButton_clicked,
                    Qt::UniqueConnection);
            connect(item, &UpdateItem::clicked, this, &SoftUpdateTab::on_softItem_clicked, Qt::UniqueConnection);
            connect(item, &UpdateItem::continueButtonClicked, this, &SoftUpdateTab::on_continueButton_clicked,
                    Qt::UniqueConnection);
            connect(item, &UpdateItem::pauseButtonClicked, this, &SoftUpdateTab::on_pauseButton_clicked,
                    Qt::UniqueConnection);
            connect(item, &UpdateItem::stopButtonClicked, this, &SoftUpdateTab::on_stopButton_clicked,
                    Qt::UniqueConnection);
            listView->addItem(item);
        }
        item->setSoftware(software);
        item->show();
        // A reused row may still carry the selection of its previous entry.
        setSelected(item, false);
        items.insert(software->id, item);

        const QString id = QString::number(software->id);
        // Named by id, so id 42 looks for iconFolder/42.png; a missing icon is fetched from the
        // content site and set by on_imageGet_finished.
        const QString icon = iconFolder + QLatin1Char('/') + id + QStringLiteral(".png");
        if (QFileInfo::exists(icon))
            item->setIcon(icon);
        else if (iconDownloader)
            iconDownloader->addIconTask(software->id, ZVCore::Configure::getContentSiteUrl()
                                                          + QStringLiteral("/images/softicon/") + id
                                                          + QStringLiteral(".png"));

        HttpGet* download = runningDownloads ? runningDownloads->value(software->id) : nullptr;
        // The bar is the row's: it never keeps another entry's value.
        if (!download) {
            // With no download running, a task queued on actionThread shows as updating with a
            // full bar.
            const bool queued = actionThread && actionThread->hasTask(software->id);
            item->setState(queued ? UpdateItem::Updating : UpdateItem::UpdateAvailable);
            item->on_processValue_set(queued ? 100 : 0);
        } else {
            item->setState(download->isDownloading() ? UpdateItem::Downloading : UpdateItem::DownloadPaused);
            // A negative progress shows as 0.
            item->on_processValue_set(qMax(0, download->progress()));
        }
    }
    // Rows the loop left over (entries gone while it ran) go too.
    if (listView->count() > items.size())
        listView->removeLastItems(listView->count() - items.size());

    showCount();
    titleLabel->setRefreshEnabled(true);
    listView->setListUpdatesEnabled(true);
    listView->setLoading(false);
    listView->scrollToTop();
    // The empty-list label shows exactly when no row was bound.
    listView->setNoItemVisible(items.isEmpty());
    emit loadingData(false);
}

void SoftUpdateTab::setSelected(QWidget* item, bool selected)
{
    // Restyled after each change, so the stylesheet sees the new property.
    item->setProperty("selected", selected);
    ZVCore::Stylesheets::restyle(item);
}

void SoftUpdateTab::on_softItem_clicked()
{
    auto* clicked = qobject_cast<UpdateItem*>(sender());
    if (!clicked)
        return;
    // At most one row is selected: the first found is cleared, then the clicked one is set.
    for (UpdateItem* item : qAsConst(items)) {
        if (item->property("selected").toBool()) {
            setSelected(item, false);
            break;
        }
    }
    setSelected(clicked, true);
}

void SoftUpdateTab::on_updateButton_clicked(Software* software)
{
    // A null result means nothing was started and nothing is connected.
    HttpGet* download = DownloadActions::begin(software, this, tabWidget);
    if (!download)
        return;
    // Connected first: download() reports an existing package at once.
    connect(download, &HttpGet::finished, this, &SoftUpdateTab::on_httpGet_finished);
    connect(download, &HttpGet::downloadProgress, this, &SoftUpdateTab::on_httpGet_downloadProgress);
    connect(download, &HttpGet::failed, this, &SoftUpdateTab::on_httpGet_failed);
    download->download(software->id, software->fileUrl());
}

void SoftUpdateTab::on_continueButton_clicked(Software* software)
{
    // Nothing running for it any more: a new download goes on from
    // whatever the last one kept.
    if (!DownloadActions::resume(software))
        on_updateButton_clicked(software);
}

void SoftUpdateTab::on_pauseButton_clicked(Software* software)
{
    DownloadActions::pause(software);
}

void SoftUpdateTab::on_stopButton_clicked(Software* software)
{
    DownloadActions::stop(software);
}

void SoftUpdateTab::on_httpGet_downloadProgress(int softID, qint64 received, qint64 total)
{
    DownloadActions::announceProgress(softID, received, total);
}

void SoftUpdateTab::on_httpGet_finished(int softID, QString path)
{
    // The row, if any, shows a full bar and is announced as installing.
    if (UpdateItem* item = items.value(softID)) {
        item->on_processValue_set(100);
        if (internalSignals && item->software())
            emit internalSignals->softwareStateChanged(item->software(), SoftItem::Installing);
    }
    DownloadActions::record(tabWidget, softID, path);
    // When the package is not handed on, the task counts as finished at once, which reports
    // Install and so rechecks the row.
    if (!DownloadActions::handOver(qobject_cast<HttpGet*>(sender()), softID, path))
        on_softThread_taskFinlish(softID);
}

void SoftUpdateTab::on_httpGet_failed(int softID, QString reason, bool resumable)
{
    // The sending download is passed along with the reason, so DownloadActions can tell which one
    // failed.
    DownloadActions::fail(qobject_cast<HttpGet*>(sender()), softID, reason, resumable);
}

void SoftUpdateTab::on_softThread_taskFinlish(int softID)
{
    // The Install state goes out through internalSignals, and on_softwareState_changed then runs
    // checkUpdated on it.
    UpdateItem* item = items.value(softID);
    if (item && item->software() && internalSignals)
        emit internalSignals->softwareStateChanged(item->software(), SoftItem::Install);
}

void SoftUpdateTab::on_softwareProgcess_changed(int softID, int progress)
{
    if (UpdateItem* item = items.value(softID))
        item->on_processValue_set(progress);
}

void SoftUpdateTab::on_imageGet_finished(int softID, QString path)
{
    if (UpdateItem* item = items.value(softID))
        item->setIcon(path);
}

void SoftUpdateTab::checkUpdated(Software* software)
{
    // Only this page's rows can go; without one there is nothing to check.
    if (!items.contains(software->id))
        return;
    // An empty code is contained in every installed code: it matches nothing.
    if (software->productCode().trimmed().isEmpty())
        return;
    const QString code = software->productCode().toLower();

    // Never started: the scan runs here, synchronously on the GUI thread, and rewrites the
    // installed-list cache.
    ZVThread::SoftThread scanner(nullptr);
    const QList<Software*> installed = scanner.scanInstalledSoftware();
    // The match is a lowercase substring test, so a code "abc" matches an installed code "{ABC}".
    // Only the first match whose versions fail checkSoftWareVersion removes the row.
    for (Software* program : installed) {
        if (!program->productCode().toLower().contains(code))
            continue;
        if (ZVCore::CommonFunc::checkSoftWareVersion(program->version(), software->version()))
            continue;
        UpdateItem* item = items.take(software->id);
        listView->takeItem(item);
        // Not at once: the row may be emitting the signal that led here.
        item->hide();
        item->deleteLater();
        if (items.isEmpty())
            listView->setNoItemVisible(true);
        // The count in the title follows the rows.
        showCount();
        break;
    }
    // scanInstalledSoftware leaves its entries to the caller.
    qDeleteAll(installed);
}

void SoftUpdateTab::showCount()
{
    // The count is the rows bound, not the scan's list size.
    titleLabel->setTitle(QString(), QStringLiteral("您有"), QString::number(items.size()),
                         QStringLiteral("个软件需要升级"));
}

void SoftUpdateTab::setItemState(int softID, int state)
{
    // Ids without a row, such as one checkUpdated just removed, are ignored.
    if (UpdateItem* item = items.value(softID))
        item->setState(state);
}

void SoftUpdateTab::on_softwareState_changed(Software* software, SoftItem::State state)
{
    if (!software)
        return;
    // Checked before the mapping below: if the row goes, setItemState finds nothing.
    if (state == SoftItem::Install)
        checkUpdated(software);

    // Paused, Downloading and Installing map to their row states; any other state, Install
    // included, shows the update as available again.
    int rowState = UpdateItem::UpdateAvailable;
    switch (state) {
    case SoftItem::Paused:
        rowState = UpdateItem::DownloadPaused;
        break;
    case SoftItem::Downloading:
        rowState = UpdateItem::Downloading;
        break;
    case SoftItem::Installing:
        rowState = UpdateItem::Updating;
        break;
    default:
        break;
    }
    setItemState(software->id, rowState);
}
