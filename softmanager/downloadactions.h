#pragma once

#include "zvcore/model/software.h"

#include <QString>

class HttpGet;
class QObject;
class TabWidget;

// What the store and update rows' buttons do to a download, one behaviour
// for both pages: every change is announced on the relay, so each page that
// shows the entry follows.
namespace DownloadActions {

// Announces progress 0 and the downloading state, then gives a new
// downloader (child of parent) already listed in runningDownloads and told
// the file that the finished list records for the entry; the caller connects
// it and starts it. Null when the entry downloads already.
HttpGet* begin(Software* software, QObject* parent, TabWidget* tabWidget);
// Announces the downloading state and resumes the entry's download; false
// when none runs for it, and the caller starts a new one, which goes on from
// whatever the last one kept.
bool resume(Software* software);
void pause(Software* software);
// Drops the transfer; its temporary files stay, so the next download of the
// entry goes on from the kept bytes.
void stop(Software* software);

// A failed transfer: one that can go on takes the paused look (continue
// tries again); any other leaves runningDownloads and the entry returns to
// the install state. The status bar says why.
void fail(HttpGet* download, int softID, const QString& reason, bool resumable);

// Percent as the downloader computes it; -1 while the size is unknown.
int percent(qint64 received, qint64 total);
void announceProgress(int softID, qint64 received, qint64 total);

// Hands the finished-download record of a catalogue entry to the download
// manager page; nothing for an id missing from the catalogue.
void record(TabWidget* tabWidget, int softID, const QString& file);
// Takes the finished downloader out of runningDownloads and, for an
// installer, queues it; otherwise opens the download folder and returns
// false, after which the caller ends the entry's install itself.
bool handOver(HttpGet* download, int softID, const QString& file);

} // namespace DownloadActions
