#pragma once

#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QFile;
class QNetworkAccessManager;

// One package download with resume, or (on iconDownloader) the icon queue.
//
// A package N goes to <program folder>/Download: the bytes so far in
// N + ".zv", the URL in N + ".zv.td"; the finished file is N. When both
// temporary files are there for the same URL, the download goes on from the
// kept bytes. Icons go to <program folder>/cache/icon, one at a time.
class HttpGet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int softID READ softID WRITE setSoftID)

public:
    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    // Emits finished at once when N is already there; emits nothing for a
    // URL that names no usable file or whose data file another download
    // uses. Connect finished before calling.
    void download(int softID, QString url);
    void pause();
    // Goes on with the URL of the task file, or with the URL this
    // downloader had when the task file is gone.
    void resume();
    // Drops the transfer; the temporary files stay for a later resume.
    void stop();
    bool isDownloading() const;
    // Percent of the package, kept part included; -1 while the size is unknown.
    int progress() const;

    // Queues an icon; icons are fetched one at a time in ascending id.
    void addIconTask(int softID, QString url);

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

signals:
    void finished(int softID, QString file);
    void downloadProgress(int softID, qint64 received, qint64 total);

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
    void failTransfer(const QString& reason, bool abortReply = true);
    void writeAvailable();
    void closeFiles();
    void discardFiles();
    void dropReply();
    bool claimDataFile();
    void releaseDataFile();
    void startNextIcon();

    int m_softID = 0;
    QString m_url;
    QString m_downloadDir;
    QString m_iconDir;
    QFile* m_dataFile = nullptr;
    QString m_taskFileName;
    QFile* m_taskFile = nullptr;
    QFile* m_iconFile = nullptr;
    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_resumeOffset = 0;
    QMap<int, QString> m_iconTasks;

    // The reply's status and range have been accepted; body bytes may go to
    // the data file.
    bool m_responseAccepted = false;
    // The transfer cannot give a sound file; it ends on the failure path.
    bool m_failed = false;
    QString m_failReason;
    // Size the finished file must have; -1 when the server did not say.
    qint64 m_expectedSize = -1;
    QString m_claimedDataFile;

    QNetworkReply* m_iconReply = nullptr;
    bool m_iconWriteFailed = false;
};

// Package downloads in progress, by software id; the store page creates it.
extern QMap<int, HttpGet*>* runningDownloads;
// The program-wide icon queue; the store page creates it.
extern HttpGet* iconDownloader;
