#pragma once

#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QFile;
class QTimer;
class QNetworkAccessManager;

// One package download with resume, or (on iconDownloader) the icon queue.
//
// A package N goes to <program folder>/Download: the bytes so far in
// N + ".zv", the URL in N + ".zv.td"; the finished file is N. When both
// temporary files are there for the same URL, the download goes on from the
// kept bytes. The server's validator of the file (ETag, else Last-Modified)
// is kept in N + ".zv.tag" and sent as If-Range on resume, so that a file
// that changed on the server starts over instead of being spliced. A
// transfer cut off by the network keeps its files; only an answer that
// proves the kept bytes wrong deletes them. A finished package keeps its URL
// in N + ".zv.src": only a file known to come from the URL asked for counts
// as that download finished; when N is taken by anything else the package
// goes to "N (2)" (the number before the last suffix), "N (3)" and so on.
// These files count as the download's only when they are plain files (no
// link, no second name); anything else under one of the names is never
// opened, written or deleted, and the package takes the next name. N is the
// URL's file name with what a Windows file name cannot hold made "_".
// Icons go to <program folder>/cache/icon, one at a time.
class HttpGet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int softID READ softID WRITE setSoftID)

public:
    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    // Emits finished at once when a finished file of this URL is already
    // there, and failed (not resumable) for a URL that names no usable file
    // or whose files cannot be written. Connect finished and failed before
    // calling.
    void download(int softID, QString url);
    // The file the finished list records for this entry: from before
    // finished files kept their URL, it counts as finished without one.
    void setRecordedFile(const QString& path) { m_recordedFile = path; }
    // The package's size in bytes as the catalogue gives it (0 or less: not
    // given). A package of another size is a failure, and nothing past that
    // size is written; without it a package may not pass unknownSizeLimit().
    void setPackageSize(qint64 bytes) { m_packageSize = bytes > 0 ? bytes : -1; }
    static qint64 unknownSizeLimit();
    static void setUnknownSizeLimit(qint64 bytes);
    void pause();
    // Goes on with the URL of the task file, or with the URL this
    // downloader had when the task file is gone.
    void resume();
    // Drops the transfer; the temporary files stay for a later resume.
    void stop();
    bool isDownloading() const;
    // Percent of the package, kept part included; -1 while the size is unknown.
    int progress() const;

    // Queues an icon; icons are fetched one at a time in ascending id. An
    // icon larger than maxIconBytes(), sent compressed, or not whole within
    // transferTimeout() fails and leaves no file.
    void addIconTask(int softID, QString url);
    static qint64 maxIconBytes();

    int softID() const { return m_softID; }
    void setSoftID(int softID) { m_softID = softID; }

    // Tests only: the folder that stands in for the program folder for
    // downloaders created afterwards; empty gives the program folder back.
    static void setProgramDirForTest(const QString& dir);
    // Where packages go: the program folder's "Download".
    static QString downloadFolder();
    // Where icons go: the program folder's "cache/icon"; an icon whose URL
    // names "<id>.png" is kept there under that name.
    static QString iconFolder();
    // How long a package transfer may stay silent, and an icon may take in
    // all, before it fails; applies to requests sent afterwards.
    static int transferTimeout();
    static void setTransferTimeout(int msec);

signals:
    void finished(int softID, QString file);
    void downloadProgress(int softID, qint64 received, qint64 total);
    // A package transfer ended without a file: `reason` is a short text for
    // the user that names the cause. When `resumable`, the downloader keeps
    // its URL and resume() tries again (from the kept bytes where they are
    // still good); otherwise there is nothing to try again.
    void failed(int softID, QString reason, bool resumable);

private slots:
    void on_httpget_finished();
    void on_httpget_downloadProgress(qint64 received, qint64 total);
    void on_httpget_readyRead();
    void on_httpget_error(QNetworkReply::NetworkError code);
    void on_httpget_metaDataChanged();
    void on_task_finished();
    void on_task_readyRead();

private:
    bool checkResponse();
    void restartFromStart(const QString& why);
    QString sizeFailure() const;
    void failTransfer(const QString& reason, bool discard, bool abortReply = true);
    void refuse(const QString& logText, const QString& reason);
    QString writeFailure(const QString& path, const QString& errorText) const;
    QString validatorFileName() const;
    void keepValidator();
    void writeAvailable();
    void closeFiles();
    void discardFiles();
    void dropReply();
    QString choosePath(const QString& name, const QString& url, const QString& ownData, bool* finished) const;
    bool isFinishedFile(const QString& path, const QString& url) const;
    bool isClaimedByOther(const QString& path) const;
    QString finishedPath(const QString& dataPath) const;
    bool claimDataFile();
    void releaseDataFile();
    void startNextIcon();
    void refuseIcon();

    int m_softID = 0;
    QString m_url;
    QString m_downloadDir;
    QString m_iconDir;
    QFile* m_dataFile = nullptr;
    // The data file's path; m_dataFile has no name while open.
    QString m_dataPath;
    QString m_taskFileName;
    QFile* m_taskFile = nullptr;
    QFile* m_iconFile = nullptr;
    // The icon part's path; m_iconFile has no name while open.
    QString m_iconPath;
    // The icon part is a file of our own, made for this icon.
    bool m_iconOwned = false;
    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_resumeOffset = 0;
    // What the current reply reported last.
    qint64 m_replyReceived = -1;
    qint64 m_replyTotal = -1;
    QMap<int, QString> m_iconTasks;

    // The reply's status and range have been accepted; body bytes may go to
    // the data file.
    bool m_responseAccepted = false;
    // The transfer cannot give a sound file; it ends on the failure path.
    bool m_failed = false;
    // The answer proved the kept bytes wrong: the failure deletes them.
    bool m_discard = false;
    QString m_failReason;
    // pause() aborted the reply; any other abort is a failure (time-out).
    bool m_pauseRequested = false;
    // A 416 for a kept part that already holds the whole file.
    bool m_keptWhole = false;
    // The validator sent as If-Range; empty when none.
    QByteArray m_validator;
    // Size the finished file must have; -1 when the server did not say.
    qint64 m_expectedSize = -1;
    QString m_claimedDataFile;
    QString m_recordedFile;
    qint64 m_packageSize = -1;
    // The whole file's size as this URL's first answer here gave it.
    qint64 m_firstTotal = -1;
    // The answer to a resume named another file size: the kept part goes and
    // the download starts again from byte 0.
    bool m_restart = false;
    bool m_restartPending = false;

    // Body bytes pass through it on their way to the data file.
    QByteArray m_writeBuffer;

    QNetworkReply* m_iconReply = nullptr;
    bool m_iconWriteFailed = false;
    // Too large, sent in an encoding not asked for, or too slow.
    bool m_iconRefused = false;
    QTimer* m_iconTimer = nullptr;
};

// Package downloads in progress, by software id; the store page creates it.
extern QMap<int, HttpGet*>* runningDownloads;
// The program-wide icon queue; the store page creates it.
extern HttpGet* iconDownloader;
