#include "downloadactions.h"

#include "catalogue.h"
#include "downloadedsoftware.h"
#include "downloadmanagertab.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "statusbar.h"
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

void setStatus(const QString& text)
{
    if (statusBar)
        statusBar->setText(text);
}

// How the status bar starts while it reports an entry's failed transfer.
QString failurePrefix(const QString& name)
{
    return name + QStringLiteral(" 下载失败：");
}

} // namespace

HttpGet* begin(Software* software, QObject* parent, TabWidget* tabWidget)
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
    download->setPackageSize(software->size);
    if (tabWidget && tabWidget->downloadManagerTab) {
        for (const SoftModel::DownloadedSoftware* record : tabWidget->downloadManagerTab->finishedSoftwares()) {
            if (record->softID == id) {
                download->setRecordedFile(record->filePath());
                break;
            }
        }
    }
    return download;
}

bool resume(Software* software)
{
    if (!software)
        return true;
    HttpGet* download = runningDownloads ? runningDownloads->value(software->id) : nullptr;
    if (!download)
        return false;
    // The entry's failure, if the status bar still shows it, is over now.
    if (statusBar && statusBar->text().startsWith(failurePrefix(software->name())))
        statusBar->setText(QString());
    // Announced first: resume() may report a failure before it returns.
    announce(software, SoftItem::Downloading);
    // After a failure resume() goes on from the kept bytes, or starts again
    // from the URL when they were dropped.
    download->resume();
    return true;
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

void fail(HttpGet* download, int softID, const QString& reason, bool resumable)
{
    Software* software = softwareMaps.value(Catalogue::allSoftwareKey).value(softID);
    const QString name = software ? software->name() : QString::number(softID);
    if (resumable) {
        // The paused look: the percentage stays, continue tries again.
        setStatus(failurePrefix(name) + reason + QStringLiteral("，请点击继续重试"));
        if (software)
            announce(software, SoftItem::Paused);
        return;
    }
    // Nothing to try again: the entry is back to where it was.
    setStatus(QStringLiteral("%1 无法下载：%2").arg(name, reason));
    if (download && runningDownloads && runningDownloads->value(softID) == download)
        runningDownloads->remove(softID);
    if (download)
        download->deleteLater();
    if (software)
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
