#include "httpget.h"

#include "zvcore/core/commonfunc.h"
#include "zvcore/core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

QMap<int, HttpGet*>* runningDownloads = nullptr;
HttpGet* iconDownloader = nullptr;

namespace {

QString g_programDirForTest;
const qint64 kReadBufferSize = 1024 * 1024;

// Data files written by live downloads, so that two downloads whose URLs end
// in the same name never write into one file. GUI thread only.
QHash<QString, HttpGet*>& dataFilesInUse()
{
    static QHash<QString, HttpGet*> files;
    return files;
}

// A name from a URL may only name a file inside our folder, and the
// installer queue may hand it to a command line: no separators, no control
// characters, none of cmd.exe's special characters.
bool isUsableFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
        switch (c.unicode()) {
        case '/': case '\\': case ':':
        case '&': case '|': case '<': case '>': case '^': case '%': case '"':
            return false;
        default:
            break;
        }
    }
    return true;
}

int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString programDir()
{
    // The program's folder, which ZV_PROGRAM_DIR may replace.
    return g_programDirForTest.isEmpty() ? ZVCore::CommonFunc::currentPath() : g_programDirForTest;
}

#define ZV_LOG(level) loggerInstance()->write(Logger::level, __FILE__, __LINE__, Q_FUNC_INFO)

} // namespace

HttpGet::HttpGet(QObject* parent)
    : QObject(parent)
{
    m_downloadDir = downloadFolder();
    m_iconDir = iconFolder();
    QDir().mkpath(m_downloadDir);
    QDir().mkpath(m_iconDir);
    m_manager = new QNetworkAccessManager(this);
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpGet::~HttpGet()
{
    dropReply();
    if (m_iconReply) {
        disconnect(m_iconReply, nullptr, this, nullptr);
        m_iconReply->abort();
    }
    delete m_iconFile;
    releaseDataFile();
}

void HttpGet::setProgramDirForTest(const QString& dir)
{
    g_programDirForTest = dir;
}

QString HttpGet::downloadFolder()
{
    return programDir() + QStringLiteral("/Download");
}

QString HttpGet::iconFolder()
{
    return programDir() + QStringLiteral("/cache/icon");
}

void HttpGet::download(int softID, QString url)
{
    dropReply();
    closeFiles();
    releaseDataFile();

    m_bytesReceived = 0;
    m_softID = softID;
    m_url = url;
    m_resumeOffset = 0;
    m_responseAccepted = false;
    m_failed = false;
    m_failReason.clear();
    m_expectedSize = -1;
    delete m_dataFile;
    m_dataFile = nullptr;
    delete m_taskFile;
    m_taskFile = nullptr;
    m_taskFileName.clear();

    const QString name = ZVCore::CommonFunc::getFileNameFormUrl(url);
    if (!isUsableFileName(name)) {
        ZV_LOG(Warning) << "download of" << softID << "refused: the URL" << url << "names no usable file";
        return;
    }
    const QString finalPath = m_downloadDir + QLatin1Char('/') + name;

    m_dataFile = new QFile(finalPath + QStringLiteral(".zv"), this);
    m_taskFile = new QFile(finalPath + QStringLiteral(".zv.td"), this);
    m_taskFileName = m_taskFile->fileName();

    if (QFileInfo(finalPath).isFile()) {
        emit finished(softID, finalPath);
        return;
    }
    if (!claimDataFile()) {
        ZV_LOG(Warning) << "download of" << softID << "refused:" << m_dataFile->fileName() << "is in use by another download";
        return;
    }

    QNetworkRequest request{QUrl(url)};
    // Byte offsets in Range and in the data file must be the same thing.
    request.setRawHeader("Accept-Encoding", "identity");

    bool resuming = m_taskFile->exists() && m_dataFile->exists() && m_taskFile->open(QIODevice::ReadWrite)
        && m_dataFile->open(QIODevice::ReadWrite) && QString::fromUtf8(m_taskFile->readAll()) == url;
    if (resuming) {
        m_resumeOffset = m_dataFile->size();
        resuming = m_dataFile->seek(m_resumeOffset);
    }
    if (resuming) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeOffset) + '-');
    } else {
        closeFiles();
        m_resumeOffset = 0;
        const QByteArray urlText = url.toUtf8();
        if (!m_dataFile->open(QIODevice::ReadWrite | QIODevice::Truncate)
            || !m_taskFile->open(QIODevice::ReadWrite | QIODevice::Truncate)
            || m_taskFile->write(urlText) != urlText.size() || !m_taskFile->flush()) {
            ZV_LOG(Warning) << "download of" << softID << "not started: cannot write" << m_dataFile->fileName()
                            << "and" << m_taskFileName;
            closeFiles();
            discardFiles();
            releaseDataFile();
            return;
        }
    }

    m_reply = m_manager->get(request);
    // Without a limit the network thread reads ahead of the disk and can hold
    // a whole package in memory.
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::finished, this, &HttpGet::on_httpget_finished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpGet::on_httpget_downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpGet::on_httpget_readyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &HttpGet::on_httpget_error);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpGet::on_httpget_metaDataChanged);
}

void HttpGet::pause()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void HttpGet::resume()
{
    if (isDownloading())
        return;
    QString url;
    if (!m_taskFileName.isEmpty()) {
        QFile taskFile(m_taskFileName);
        if (taskFile.open(QIODevice::ReadOnly))
            url = QString::fromUtf8(taskFile.readAll());
    }
    // A failed transfer deletes the task file; the URL is still ours.
    if (url.isEmpty())
        url = m_url;
    if (url.isEmpty())
        return;
    download(m_softID, url);
}

void HttpGet::stop()
{
    closeFiles();
    dropReply();
    releaseDataFile();
}

bool HttpGet::isDownloading() const
{
    return m_reply && m_reply->isRunning();
}

int HttpGet::progress() const
{
    if (m_bytesTotal <= 0)
        return -1;
    const float received = static_cast<float>(m_bytesReceived);
    const float total = static_cast<float>(m_bytesTotal);
    return static_cast<int>(received / total * 100);
}

// Decides, once the final reply's headers are there, whether its body
// belongs in the data file. Returns false while that is not yet known.
bool HttpGet::checkResponse()
{
    if (m_responseAccepted || m_failed || !m_reply)
        return m_responseAccepted;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return false;
    const int status = statusValue.toInt();
    // A redirect being followed: its body is not ours. One that is not
    // followed ends the reply and fails there.
    if (status >= 300 && status < 400)
        return false;

    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (status == 200) {
        if (m_resumeOffset > 0) {
            // The server sent the whole file in spite of Range: start over.
            ZV_LOG(Info) << "server ignored the range for" << m_url << "- downloading from the start";
            if (!m_dataFile->resize(0) || !m_dataFile->seek(0)) {
                failTransfer(QStringLiteral("cannot empty %1").arg(m_dataFile->fileName()));
                return false;
            }
            m_resumeOffset = 0;
        }
        m_expectedSize = length.isValid() ? length.toLongLong() : -1;
        m_responseAccepted = true;
        return true;
    }
    if (status == 206) {
        static const QRegularExpression rangePattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"),
                                                     QRegularExpression::CaseInsensitiveOption);
        const QString contentRange = QString::fromLatin1(m_reply->rawHeader("Content-Range")).trimmed();
        const QRegularExpressionMatch match = rangePattern.match(contentRange);
        if (!match.hasMatch() || match.captured(1).toLongLong() != m_resumeOffset) {
            failTransfer(QStringLiteral("partial reply \"%1\" does not start at byte %2").arg(contentRange).arg(m_resumeOffset));
            return false;
        }
        if (match.captured(3) != QLatin1String("*"))
            m_expectedSize = match.captured(3).toLongLong();
        else if (length.isValid())
            m_expectedSize = m_resumeOffset + length.toLongLong();
        m_responseAccepted = true;
        return true;
    }
    // The network library ends a reply with an error status by itself.
    failTransfer(QStringLiteral("HTTP status %1").arg(status), status < 400);
    return false;
}

void HttpGet::failTransfer(const QString& reason, bool abortReply)
{
    if (m_failed)
        return;
    m_failed = true;
    m_failReason = reason;
    // Ends in on_httpget_finished, which takes the failure path. A reply
    // that has an error already is ending anyway.
    if (abortReply && m_reply && m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
}

void HttpGet::writeAvailable()
{
    if (!m_reply)
        return;
    if (!checkResponse()) {
        // Not ours (a redirect's body, an error page, a refused range).
        m_reply->readAll();
        return;
    }
    if (!m_dataFile || !m_dataFile->isOpen())
        return;
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    // Written and flushed at once, so that whatever has arrived survives a
    // pause, a stop or the end of the program.
    if (m_dataFile->write(chunk) != chunk.size() || !m_dataFile->flush())
        failTransfer(QStringLiteral("cannot write %1: %2").arg(m_dataFile->fileName(), m_dataFile->errorString()));
}

void HttpGet::on_httpget_metaDataChanged()
{
    if (sender() == m_reply)
        checkResponse();
}

void HttpGet::on_httpget_readyRead()
{
    if (sender() == m_reply)
        writeAvailable();
}

void HttpGet::on_httpget_downloadProgress(qint64 received, qint64 total)
{
    if (sender() != m_reply || !m_responseAccepted || m_failed)
        return;
    m_bytesReceived = received + m_resumeOffset;
    m_bytesTotal = total + m_resumeOffset;
    emit downloadProgress(m_softID, m_bytesReceived, m_bytesTotal);
}

void HttpGet::on_httpget_error(QNetworkReply::NetworkError)
{
    if (sender() == m_reply)
        closeFiles();
}

void HttpGet::on_httpget_finished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();

    if (!m_failed && error == QNetworkReply::OperationCanceledError) {
        // Paused: both files stay for the resume.
        closeFiles();
        m_reply = nullptr;
        reply->deleteLater();
        return;
    }

    if (!m_failed && error == QNetworkReply::NoError) {
        writeAvailable();
        if (!m_failed) {
            if (!m_responseAccepted)
                m_failReason = QStringLiteral("HTTP status %1").arg(httpStatus(reply));
            else if (!m_dataFile->isOpen())
                m_failReason = QStringLiteral("%1 is not open").arg(m_dataFile->fileName());
            else if (m_expectedSize >= 0 && m_dataFile->size() != m_expectedSize)
                m_failReason = QStringLiteral("got %1 of %2 bytes").arg(m_dataFile->size()).arg(m_expectedSize);
            m_failed = !m_failReason.isEmpty();
        }
    }
    m_reply = nullptr;
    reply->deleteLater();

    if (!m_failed && error == QNetworkReply::NoError) {
        closeFiles();
        m_taskFile->remove();
        const QFileInfo data(m_dataFile->fileName());
        const QString finalPath = data.absolutePath() + QLatin1Char('/') + data.completeBaseName();
        // When the final name has appeared meanwhile, the file keeps ".zv".
        m_dataFile->rename(finalPath);
        m_taskFile->deleteLater();
        m_taskFile = nullptr;
        releaseDataFile();
        emit finished(m_softID, m_dataFile->fileName());
        return;
    }

    ZV_LOG(Warning) << "download of" << m_softID << "from" << m_url << "failed:"
                    << (m_failed ? m_failReason : reply->errorString());
    closeFiles();
    discardFiles();
    releaseDataFile();
}

void HttpGet::closeFiles()
{
    if (m_dataFile && m_dataFile->isOpen())
        m_dataFile->close();
    if (m_taskFile && m_taskFile->isOpen())
        m_taskFile->close();
}

void HttpGet::discardFiles()
{
    if (m_taskFile)
        m_taskFile->remove();
    if (m_dataFile && QFileInfo(m_dataFile->fileName()).isFile())
        m_dataFile->remove();
}

// Cuts the current reply off: nothing more of it reaches the files or the
// signals.
void HttpGet::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

bool HttpGet::claimDataFile()
{
    const QString path = m_dataFile->fileName();
    QHash<QString, HttpGet*>& inUse = dataFilesInUse();
    const auto it = inUse.constFind(path);
    if (it != inUse.constEnd() && it.value() != this)
        return false;
    inUse.insert(path, this);
    m_claimedDataFile = path;
    return true;
}

void HttpGet::releaseDataFile()
{
    if (m_claimedDataFile.isEmpty())
        return;
    QHash<QString, HttpGet*>& inUse = dataFilesInUse();
    const auto it = inUse.find(m_claimedDataFile);
    if (it != inUse.end() && it.value() == this)
        inUse.erase(it);
    m_claimedDataFile.clear();
}

void HttpGet::addIconTask(int softID, QString url)
{
    m_iconTasks.insert(softID, url);
    if (!m_iconReply)
        startNextIcon();
}

void HttpGet::startNextIcon()
{
    while (!m_iconTasks.isEmpty()) {
        const int id = m_iconTasks.firstKey();
        const QString url = m_iconTasks.first();
        const QString name = ZVCore::CommonFunc::getFileNameFormUrl(url);
        if (!isUsableFileName(name)) {
            ZV_LOG(Warning) << "icon of" << id << "skipped: the URL" << url << "names no usable file";
            m_iconTasks.remove(id);
            continue;
        }
        m_softID = id;
        m_iconFile = new QFile(m_iconDir + QLatin1Char('/') + name + QStringLiteral(".zv"));
        m_iconWriteFailed = !m_iconFile->open(QIODevice::ReadWrite | QIODevice::Truncate);
        m_iconReply = m_manager->get(QNetworkRequest{QUrl(url)});
        connect(m_iconReply, &QNetworkReply::finished, this, &HttpGet::on_task_finished);
        connect(m_iconReply, &QNetworkReply::readyRead, this, &HttpGet::on_task_readyRead);
        return;
    }
}

void HttpGet::on_task_readyRead()
{
    if (sender() != m_iconReply || !m_iconFile->isOpen())
        return;
    const QByteArray chunk = m_iconReply->readAll();
    if (m_iconFile->write(chunk) != chunk.size() || !m_iconFile->flush())
        m_iconWriteFailed = true;
}

void HttpGet::on_task_finished()
{
    QNetworkReply* reply = m_iconReply;
    if (!reply || sender() != reply)
        return;
    on_task_readyRead();
    m_iconTasks.remove(m_softID);

    // Receivers load the picture in their slot, from the ".zv" name. The
    // reply stays in m_iconReply meanwhile, so an icon they queue waits.
    const QString path = m_iconFile->fileName();
    emit finished(m_softID, path);
    m_softID = 0;

    const int status = httpStatus(reply);
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !m_iconWriteFailed;
    m_iconFile->close();
    if (!ok) {
        m_iconFile->remove();
    } else {
        const QFileInfo info(path);
        m_iconFile->rename(info.absolutePath() + QLatin1Char('/') + info.completeBaseName());
    }
    delete m_iconFile;
    m_iconFile = nullptr;
    m_iconReply = nullptr;
    reply->deleteLater();

    startNextIcon();
}
