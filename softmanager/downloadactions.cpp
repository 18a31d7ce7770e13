#include "downloadactions.h"

#include "catalogue.h"
#include "downloadedsoftware.h"
#include "downloadmanagertab.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "tabwidget.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>

namespace DownloadActions {

namespace {

void announce(Software* software, SoftItem::State state)
{
    if (internalSignals)
        emit internalSignals->softwareStateChanged(software, state);
}

} // namespace

HttpGet* begin(Software* software, QObject* parent)
{
    if (!software)
        return nullptr;
    const int id = software->id;
    if (internalSignals)
        emit internalSignals->softwareProgcessChanged(id, 0);
    announce(software, SoftItem::Downloading);
    if (!runningDownloads || runningDownloads->contains(id))
        return nullptr;
    auto* download = new HttpGet(parent);
    runningDownloads->insert(id, download);
    return download;
}

void resume(Software* software)
{
    if (!software)
        return;
    // A download that failed has nothing to go on from: resume() starts it
    // again from its URL.
    if (HttpGet* download = runningDownloads ? runningDownloads->value(software->id) : nullptr)
        download->resume();
    announce(software, SoftItem::Downloading);
}

void pause(Software* software)
{
    if (!software)
        return;
    if (HttpGet* download = runningDownloads ? runningDownloads->value(software->id) : nullptr)
        download->pause();
    announce(software, SoftItem::Paused);
}

void stop(Software* software)
{
    if (!software)
        return;
    if (HttpGet* download = runningDownloads ? runningDownloads->take(software->id) : nullptr) {
        download->stop();
        download->deleteLater();
    }
    announce(software, SoftItem::Install);
}

int percent(qint64 received, qint64 total)
{
    return total <= 0 ? -1 : static_cast<int>(static_cast<float>(received) / static_cast<float>(total) * 100);
}

void announceProgress(int softID, qint64 received, qint64 total)
{
    if (internalSignals)
        emit internalSignals->softwareProgcessChanged(softID, percent(received, total));
}

void record(TabWidget* tabWidget, int softID, const QString& file)
{
    Software* software = softwareMaps.value(Catalogue::allSoftwareKey).value(softID);
    if (!software || !tabWidget || !tabWidget->downloadManagerTab)
        return;
    auto* record = new SoftModel::DownloadedSoftware(nullptr);
    record->softID = softID;
    record->setFilePath(file);
    record->setName(software->name());
    record->setCompletedDate(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")));
    record->fileSize = software->size;
    tabWidget->downloadManagerTab->saveFinlishedSoftware(record);
}

bool handOver(HttpGet* download, int softID, const QString& file)
{
    if (download && runningDownloads && runningDownloads->value(softID) == download)
        runningDownloads->remove(softID);
    if (download)
        download->deleteLater();

    if (file.endsWith(QLatin1String("exe"), Qt::CaseInsensitive)
        || file.endsWith(QLatin1String("msi"), Qt::CaseInsensitive)) {
        if (actionThread)
            actionThread->addTask(softID, file);
        return true;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(HttpGet::downloadFolder()));
    return false;
}

} // namespace DownloadActions
