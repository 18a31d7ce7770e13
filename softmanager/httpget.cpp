#include "httpget.h"

#include "zvcore/core/commonfunc.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/windowsname.h"
#include "platform/heapblocks.h"
#include "platform/ownfile.h"
#include "platform/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

QMap<int, HttpGet*>* runningDownloads = nullptr;
HttpGet* iconDownloader = nullptr;

namespace {

QString g_programDirForTest;
const qint64 kReadBufferSize = 1024 * 1024;
// Writes of this size from one buffer that stays in the processor's cache
// cost a fraction of what writes of whatever arrived (up to the read buffer,
// each in new memory) did.
const qint64 kWriteChunk = 256 * 1024;
int g_transferTimeout = 60000;
// Icons are small pictures; anything larger is not one.
const qint64 kMaxIconBytes = 1024 * 1024;
// How far the network thread reads an icon ahead of us.
const qint64 kIconReadBuffer = 64 * 1024;

// Data files written by live downloads, so that two downloads whose URLs end
// in the same name never write into one file. GUI thread only.
QHash<QString, HttpGet*>& dataFilesInUse()
{
    static QHash<QString, HttpGet*> files;
    return files;
}

// The name a package or icon from `url` is kept under: the URL's file name with
// what a Windows file name cannot hold made "_", so that a name Windows can
// hold is kept as it is. Empty when no file inside the folder is named.
QString packageFileName(const QString& url)
{
    const QString name = ZVCore::windowsNameChars(ZVCore::CommonFunc::getFileNameFormUrl(url));
    // ".", ".." and the like name the folder itself or its parent.
    if (name.count(QLatin1Char('.')) == name.size())
        return QString();
    return name;
}

// What our own files beside a package may hold: a URL, a validator.
const qint64 kMaxUrlBytes = 64 * 1024;
const qint64 kMaxValidatorBytes = 4 * 1024;

int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

const int kMaxNameNumber = 1000;
// A package whose size the catalogue does not give may not grow past this.
qint64 g_unknownSizeLimit = Q_INT64_C(4) * 1024 * 1024 * 1024;

// "setup.exe" as the n-th download of that name: "setup (2).exe". The suffix
// stays last, so the installer queue still knows the file.
QString numberedName(const QString& name, int n)
{
    if (n <= 1)
        return name;
    const QString tag = QStringLiteral(" (%1)").arg(n);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name + tag : name.left(dot) + tag + name.mid(dot);
}

// Beside a finished package: the URL it came from.
QString sourceFileName(const QString& finishedPath)
{
    return finishedPath + QStringLiteral(".zv.src");
}

// Whether a file holding a URL (a task file, a source file) holds this one.
bool holdsUrl(const QString& path, const QString& url)
{
    const QByteArray urlText = url.toUtf8();
    QByteArray content;
    return Platform::readOwnFile(path, urlText.size(), &content) && content == urlText;
}

bool isThere(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Something lies under the name that is not a file of ours: a link, a FIFO,
// a folder, a file with another name as well. It is never opened.
bool isForeign(const QString& path)
{
    return isThere(path) && !Platform::isOwnFile(path);
}

QString programDir()
{
    // The program's folder, which ZV_PROGRAM_DIR may replace.
    return g_programDirForTest.isEmpty() ? ZVCore::CommonFunc::currentPath() : g_programDirForTest;
}

// What the user reads when the network ends a transfer.
QString transportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("无法连接下载服务器");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到下载服务器");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        return QStringLiteral("下载服务器响应超时");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NoError: // a body shorter than announced
        return QStringLiteral("与下载服务器的连接中断");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("无法与下载服务器建立安全连接");
    default:
        return QStringLiteral("网络错误");
    }
}

QString statusFailure(int status)
{
    return QStringLiteral("下载服务器返回错误（HTTP %1）").arg(status);
}

// The strong ETag of an answer, else its Last-Modified: what If-Range may
// carry. A weak ETag never matches in If-Range.
QByteArray validatorOf(const QNetworkReply* reply)
{
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply->rawHeader("Last-Modified").trimmed();
}

#define ZV_LOG(level) loggerInstance()->write(Logger::level, __FILE__, __LINE__, Q_FUNC_INFO)

} // namespace

HttpGet::HttpGet(QObject* parent)
    : QObject(parent)
{
    m_downloadDir = downloadFolder();
    m_iconDir = iconFolder();
    QDir().mkpath(m_downloadDir);
    // The icon cache is ours: a link under its folder's name (or cache's)
    // goes, so that no icon is written into a folder it names.
    if (!Platform::makeOwnFolder(QFileInfo(m_iconDir).path(), Platform::OwnFolderAccess::Shared)
        || !Platform::makeOwnFolder(m_iconDir, Platform::OwnFolderAccess::Shared))
        ZV_LOG(Warning) << "cannot make the icon cache's folder" << m_iconDir;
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
    // An icon cut off by the end of the queue leaves nothing behind.
    if (m_iconFile) {
        m_iconFile->close();
        if (m_iconOwned)
            Platform::removeOwnFile(m_iconPath);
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

qint64 HttpGet::unknownSizeLimit()
{
    return g_unknownSizeLimit;
}

void HttpGet::setUnknownSizeLimit(qint64 bytes)
{
    g_unknownSizeLimit = bytes;
}

qint64 HttpGet::maxIconBytes()
{
    return kMaxIconBytes;
}

int HttpGet::transferTimeout()
{
    return g_transferTimeout;
}

void HttpGet::setTransferTimeout(int msec)
{
    g_transferTimeout = msec;
}

QString HttpGet::validatorFileName() const
{
    return m_dataPath + QStringLiteral(".tag");
}

void HttpGet::download(int softID, QString url)
{
    dropReply();
    closeFiles();
    releaseDataFile();

    // The data file this downloader wrote for the URL before: its own,
    // even when the task file beside it went astray.
    const QString ownData = m_dataFile && url == m_url ? m_dataPath : QString();
    m_bytesReceived = 0;
    m_softID = softID;
    if (url != m_url)
        m_firstTotal = -1;
    m_url = url;
    m_restart = false;
    m_restartPending = false;
    m_resumeOffset = 0;
    m_responseAccepted = false;
    m_failed = false;
    m_discard = false;
    m_failReason.clear();
    m_pauseRequested = false;
    m_keptWhole = false;
    m_validator.clear();
    m_expectedSize = -1;
    delete m_dataFile;
    m_dataFile = nullptr;
    delete m_taskFile;
    m_taskFile = nullptr;
    m_taskFileName.clear();

    const QString name = packageFileName(url);
    if (name.isEmpty()) {
        refuse(QStringLiteral("the URL %1 names no usable file").arg(url), QStringLiteral("下载地址无效"));
        return;
    }
    bool finishedAlready = false;
    const QString finalPath = choosePath(name, url, ownData, &finishedAlready);
    if (finalPath.isEmpty()) {
        refuse(QStringLiteral("every name for %1 in %2 is taken").arg(name, m_downloadDir),
               QStringLiteral("下载文件夹中同名文件过多"));
        return;
    }

    m_dataPath = finalPath + QStringLiteral(".zv");
    m_dataFile = new QFile(m_dataPath, this);
    m_taskFile = new QFile(finalPath + QStringLiteral(".zv.td"), this);
    m_taskFileName = m_taskFile->fileName();

    if (finishedAlready) {
        emit finished(softID, finalPath);
        return;
    }
    if (!claimDataFile()) {
        refuse(QStringLiteral("%1 is in use by another download").arg(m_dataPath),
               QStringLiteral("另一个下载正在使用同名文件"));
        return;
    }

    QNetworkRequest request{QUrl(url)};
    // Byte offsets in Range and in the data file must be the same thing.
    request.setRawHeader("Accept-Encoding", "identity");

    // Only files of ours: never through a link, never a FIFO.
    bool resuming = holdsUrl(m_taskFileName, url)
        && Platform::openOwnFile(m_dataFile, m_dataPath, Platform::OwnFileAccess::ReadWrite, nullptr);
    if (resuming) {
        m_resumeOffset = m_dataFile->size();
        // More than the package holds is no part of it: start over.
        resuming = (m_packageSize <= 0 || m_resumeOffset <= m_packageSize) && m_dataFile->seek(m_resumeOffset);
    }
    if (resuming) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeOffset) + '-');
        // Kept bytes of another version of the file must not be continued:
        // with If-Range a changed file comes back whole (200).
        if (Platform::readOwnFile(validatorFileName(), kMaxValidatorBytes, &m_validator))
            m_validator = m_validator.trimmed();
        else
            m_validator.clear();
        if (!m_validator.isEmpty())
            request.setRawHeader("If-Range", m_validator);
    } else {
        closeFiles();
        m_resumeOffset = 0;
        Platform::removeOwnFile(validatorFileName());
        QString failedPath;
        QString error;
        if (!Platform::openOwnFile(m_dataFile, m_dataPath, Platform::OwnFileAccess::CreateEmpty, &error))
            failedPath = m_dataPath;
        else if (!Platform::writeOwnFile(m_taskFileName, url.toUtf8(), &error))
            failedPath = m_taskFileName;
        if (!failedPath.isEmpty()) {
            closeFiles();
            discardFiles();
            refuse(QStringLiteral("cannot write %1: %2").arg(failedPath, error), writeFailure(failedPath, error));
            return;
        }
    }

    request.setTransferTimeout(g_transferTimeout);
    // The network thread's buffers, up to the read buffer's size, come and
    // go all through the transfer: kept on the heap they are not faulted in
    // again page by page, which was most of a download's CPU time.
    static bool heapReady = false;
    if (!heapReady) {
        Platform::keepBlocksOnHeap(2 * kReadBufferSize);
        heapReady = true;
    }
    m_reply = m_manager->get(request);
    m_replyReceived = -1;
    m_replyTotal = -1;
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
    // Paused before the new start: continue starts it.
    m_restartPending = false;
    if (m_reply && m_reply->isRunning()) {
        // What has arrived is kept for the resume.
        writeAvailable();
        m_pauseRequested = true;
        m_reply->abort();
    }
}

void HttpGet::resume()
{
    if (isDownloading())
        return;
    QString url;
    QByteArray taskText;
    if (!m_taskFileName.isEmpty() && Platform::readOwnFile(m_taskFileName, kMaxUrlBytes, &taskText))
        url = QString::fromUtf8(taskText);
    // A failed transfer may have deleted the task file; the URL is still ours.
    if (url.isEmpty())
        url = m_url;
    if (url.isEmpty())
        return;
    download(m_softID, url);
}

void HttpGet::stop()
{
    m_restartPending = false;
    closeFiles();
    dropReply();
    releaseDataFile();
}

bool HttpGet::isDownloading() const
{
    return (m_reply && m_reply->isRunning()) || m_restartPending;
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
    if (m_responseAccepted || m_failed || m_keptWhole || m_restart || !m_reply)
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
    const QString contentRange = QString::fromLatin1(m_reply->rawHeader("Content-Range")).trimmed();
    if (status == 200) {
        if (m_resumeOffset > 0) {
            // The whole file in spite of Range: the server ignored the range,
            // or If-Range found the file changed. Either way start over.
            ZV_LOG(Info) << "server sent the whole file for" << m_url << "- downloading from the start";
            if (!m_dataFile->resize(0) || !m_dataFile->seek(0)) {
                failTransfer(writeFailure(m_dataPath, m_dataFile->errorString()), false);
                return false;
            }
            m_resumeOffset = 0;
        }
        const qint64 announced = length.isValid() ? length.toLongLong() : -1;
        if (m_packageSize > 0 && announced >= 0 && announced != m_packageSize) {
            ZV_LOG(Warning) << m_url << "has" << announced << "bytes, the catalogue says" << m_packageSize;
            failTransfer(sizeFailure(), true);
            return false;
        }
        if (announced >= 0)
            m_firstTotal = announced;
        keepValidator();
        m_expectedSize = m_packageSize > 0 ? m_packageSize : announced;
        m_responseAccepted = true;
        return true;
    }
    if (status == 206) {
        static const QRegularExpression rangePattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"),
                                                     QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = rangePattern.match(contentRange);
        if (!match.hasMatch() || match.captured(1).toLongLong() != m_resumeOffset) {
            ZV_LOG(Warning) << "partial reply" << contentRange << "does not start at byte" << m_resumeOffset;
            failTransfer(QStringLiteral("下载服务器返回的数据有误"), true);
            return false;
        }
        const QByteArray validator = validatorOf(m_reply);
        if (!m_validator.isEmpty() && !validator.isEmpty() && validator != m_validator) {
            ZV_LOG(Warning) << "partial reply for" << m_url << "is of another version:" << validator << "not" << m_validator;
            failTransfer(QStringLiteral("服务器上的文件已更新"), true);
            return false;
        }
        // The rest of the same file names the same whole size; a range of
        // a file of another size, or of no size, must not be appended.
        const qint64 total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
        const qint64 reference = m_packageSize > 0 ? m_packageSize : m_firstTotal;
        if (m_resumeOffset > 0 && (total < 0 || (reference >= 0 && total != reference))) {
            restartFromStart(QStringLiteral("partial reply %1 is not of a file of %2 bytes")
                                 .arg(contentRange, QString::number(reference)));
            return false;
        }
        if (total >= 0 && reference >= 0 && total != reference) {
            ZV_LOG(Warning) << m_url << "has" << total << "bytes, expected" << reference;
            failTransfer(sizeFailure(), true);
            return false;
        }
        if (total >= 0) {
            m_firstTotal = total;
            m_expectedSize = total;
        } else if (reference >= 0) {
            m_expectedSize = reference;
        } else if (length.isValid()) {
            m_expectedSize = m_resumeOffset + length.toLongLong();
        }
        m_responseAccepted = true;
        return true;
    }
    if (status == 416 && m_resumeOffset > 0) {
        // Nothing left past the kept part: when the kept part is the whole
        // file (the program ended just before the rename), it is finished.
        static const QRegularExpression sizePattern(QStringLiteral("^bytes\\s+\\*/(\\d+)$"),
                                                    QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = sizePattern.match(contentRange);
        if (match.hasMatch() && match.captured(1).toLongLong() == m_resumeOffset
            && (m_packageSize <= 0 || m_resumeOffset == m_packageSize)) {
            m_keptWhole = true;
            m_expectedSize = m_resumeOffset;
            return false;
        }
        ZV_LOG(Warning) << "kept" << m_resumeOffset << "bytes of" << m_url << "but the server has" << contentRange;
        failTransfer(QStringLiteral("服务器上的文件已更新"), true, false);
        return false;
    }
    // The network library ends a reply with an error status by itself.
    failTransfer(statusFailure(status), false, status < 400);
    return false;
}

void HttpGet::restartFromStart(const QString& why)
{
    ZV_LOG(Info) << why << "- downloading" << m_url << "again from the start";
    m_restart = true;
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

QString HttpGet::sizeFailure() const
{
    if (m_packageSize > 0)
        return QStringLiteral("下载的文件大小与软件库不符（应为 %1 字节）").arg(m_packageSize);
    return QStringLiteral("下载的文件大小与服务器所报不符");
}

void HttpGet::keepValidator()
{
    const QByteArray validator = validatorOf(m_reply);
    const QString path = validatorFileName();
    // Without it a later resume simply goes on unchecked, as for a server
    // that gives none.
    if (validator.isEmpty() || validator.size() > kMaxValidatorBytes || !Platform::writeOwnFile(path, validator, nullptr))
        Platform::removeOwnFile(path);
}

void HttpGet::failTransfer(const QString& reason, bool discard, bool abortReply)
{
    if (m_failed)
        return;
    m_failed = true;
    m_discard = discard;
    m_failReason = reason;
    // Ends in on_httpget_finished, which takes the failure path. A reply
    // that has an error already is ending anyway.
    if (abortReply && m_reply && m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
}

// A download that cannot start: nothing is sent and there is nothing to
// resume.
void HttpGet::refuse(const QString& logText, const QString& reason)
{
    ZV_LOG(Warning) << "download of" << m_softID << "not started:" << logText;
    releaseDataFile();
    emit failed(m_softID, reason, false);
}

// Names why a file could not be written: no space, no permission, or what
// the system said, with the path.
QString HttpGet::writeFailure(const QString& path, const QString& errorText) const
{
    const QFileInfo info(path);
    QString cause;
    const QStorageInfo storage(info.absolutePath());
    if (errorText == QCoreApplication::translate("QIODevice", "Permission denied"))
        cause = QStringLiteral("没有写入权限");
    else if (errorText == QCoreApplication::translate("QIODevice", "No space left on device")
             || (storage.isValid() && storage.bytesAvailable() < kReadBufferSize))
        cause = QStringLiteral("磁盘空间不足");
    else
        cause = errorText;
    return QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(info.absoluteFilePath()), cause);
}

void HttpGet::writeAvailable()
{
    if (!m_reply)
        return;
    if (!checkResponse()) {
        // Not ours (a redirect's body, an error page, a refused range).
        if (m_reply)
            m_reply->readAll();
        return;
    }
    if (!m_dataFile || !m_dataFile->isOpen())
        return;
    // Through one buffer, written at once whenever the reply has nothing
    // more, so that whatever has arrived survives a pause, a stop or the end
    // of the program.
    if (m_writeBuffer.size() != kWriteChunk)
        m_writeBuffer.resize(int(kWriteChunk));
    char* buffer = m_writeBuffer.data();
    // Never more than the package is: a body that goes on fails here.
    const qint64 limit = m_expectedSize >= 0 ? m_expectedSize : g_unknownSizeLimit;
    for (;;) {
        qint64 filled = 0;
        while (filled < kWriteChunk) {
            const qint64 read = m_reply->read(buffer + filled, kWriteChunk - filled);
            if (read <= 0)
                break;
            filled += read;
        }
        if (filled == 0)
            return;
        if (m_dataFile->pos() + filled > limit) {
            ZV_LOG(Warning) << m_url << "sends more than" << limit << "bytes";
            failTransfer(m_expectedSize >= 0 ? sizeFailure()
                                             : QStringLiteral("下载的文件超过 %1 MB 的上限").arg(g_unknownSizeLimit >> 20),
                         true);
            return;
        }
        if (m_dataFile->write(buffer, filled) != filled || !m_dataFile->flush()) {
            ZV_LOG(Warning) << "cannot write" << m_dataPath << "-" << m_dataFile->errorString();
            // What reached the disk is still a sound prefix of the file.
            failTransfer(writeFailure(m_dataPath, m_dataFile->errorString()), false);
            return;
        }
        if (filled < kWriteChunk)
            return;
    }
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
    // The network library reports the last figures once more when the reply
    // ends, and did already when the last bytes came late: rows hear each once.
    if (received == m_replyReceived && total == m_replyTotal)
        return;
    m_replyReceived = received;
    m_replyTotal = total;
    m_bytesReceived = received + m_resumeOffset;
    m_bytesTotal = total + m_resumeOffset;
    emit downloadProgress(m_softID, m_bytesReceived, m_bytesTotal);
}

void HttpGet::on_httpget_error(QNetworkReply::NetworkError)
{
    if (sender() != m_reply)
        return;
    // Bytes that arrived before the connection broke are good bytes.
    writeAvailable();
    closeFiles();
}

void HttpGet::on_httpget_finished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != m_reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();

    if (m_restart && !m_failed) {
        m_reply = nullptr;
        reply->deleteLater();
        closeFiles();
        discardFiles();
        Platform::removeOwnFile(validatorFileName());
        m_bytesReceived = 0;
        emit downloadProgress(m_softID, 0, m_packageSize > 0 ? m_packageSize : m_firstTotal);
        // Out of the reply's signals first; pause and stop may still cancel it.
        m_restartPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_restartPending)
                    return;
                m_restartPending = false;
                download(m_softID, m_url);
            },
            Qt::QueuedConnection);
        return;
    }

    if (!m_failed && error == QNetworkReply::OperationCanceledError && m_pauseRequested) {
        // Paused: both files stay for the resume.
        closeFiles();
        m_reply = nullptr;
        reply->deleteLater();
        return;
    }

    // Headers that came with the end (an error status has no readyRead).
    checkResponse();
    bool complete = !m_failed && (m_keptWhole || error == QNetworkReply::NoError);
    if (complete && !m_keptWhole) {
        writeAvailable();
        if (m_failed) {
            complete = false;
        } else if (!m_responseAccepted) {
            failTransfer(statusFailure(httpStatus(reply)), false, false);
        } else if (!m_dataFile->isOpen()) {
            failTransfer(writeFailure(m_dataPath, m_dataFile->errorString()), false, false);
        } else if (m_expectedSize >= 0 && m_dataFile->size() > m_expectedSize) {
            ZV_LOG(Warning) << "got" << m_dataFile->size() << "of" << m_expectedSize << "bytes";
            failTransfer(sizeFailure(), true, false);
        } else if (m_expectedSize >= 0 && m_dataFile->size() < m_expectedSize) {
            // Cut off early: the part so far is good for a resume.
            failTransfer(transportFailure(QNetworkReply::NoError), false, false);
        }
        complete = !m_failed;
    }
    m_reply = nullptr;
    reply->deleteLater();

    if (complete) {
        closeFiles();
        Platform::removeOwnFile(validatorFileName());
        // When every name is taken meanwhile, the file keeps ".zv".
        const QString finalPath = finishedPath(m_dataPath);
        const QString source = sourceFileName(finalPath);
        if (!finalPath.isEmpty() && m_dataFile->rename(finalPath)) {
            m_dataPath = finalPath;
            // The task file holds the URL and nothing else: it becomes the
            // record of where the package came from.
            Platform::removeOwnFile(source);
            if (!m_taskFile->rename(source)) {
                Platform::removeOwnFile(m_taskFileName);
                QString error;
                if (!Platform::writeOwnFile(source, m_url.toUtf8(), &error))
                    ZV_LOG(Warning) << "cannot keep the URL of" << finalPath << "in" << source << "-" << error;
            }
        } else {
            Platform::removeOwnFile(m_taskFileName);
        }
        m_taskFile->deleteLater();
        m_taskFile = nullptr;
        releaseDataFile();
        emit finished(m_softID, m_dataPath);
        return;
    }

    if (!m_failed) {
        // An answer the network library refused on its own (a redirect it
        // cannot follow) names its status; anything else is the network's.
        const int status = httpStatus(reply);
        m_failReason = status >= 300 ? statusFailure(status) : transportFailure(error);
    }
    ZV_LOG(Warning) << "download of" << m_softID << "from" << m_url << "failed:" << m_failReason << "-"
                    << reply->errorString() << (m_discard ? "(kept part dropped)" : "(kept part stays)");
    closeFiles();
    if (m_discard) {
        discardFiles();
        Platform::removeOwnFile(validatorFileName());
    }
    releaseDataFile();
    // Rows keep showing how much is kept for the next try.
    if (m_expectedSize > 0) {
        m_bytesTotal = m_expectedSize;
        m_bytesReceived = m_discard ? 0 : QFileInfo(m_dataPath).size();
        emit downloadProgress(m_softID, m_bytesReceived, m_bytesTotal);
    }
    emit failed(m_softID, m_failReason, true);
}

void HttpGet::closeFiles()
{
    m_writeBuffer = QByteArray();
    if (m_dataFile && m_dataFile->isOpen()) {
        m_dataFile->close();
        // Opened from a descriptor, it lost its name.
        m_dataFile->setFileName(m_dataPath);
    }
}

void HttpGet::discardFiles()
{
    if (!m_taskFileName.isEmpty())
        Platform::removeOwnFile(m_taskFileName);
    if (m_dataFile)
        Platform::removeOwnFile(m_dataPath);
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

// Where a download of `url` goes: a finished file of that URL (finished is
// then set), the name holding a kept part of it (or ownData, the data file
// this downloader wrote for it), or the first name where nothing lies but
// this URL's own leftovers and no other download writes.
// Empty when there is none.
QString HttpGet::choosePath(const QString& name, const QString& url, const QString& ownData, bool* finished) const
{
    *finished = false;
    // The finished list's file first: it may lie past a name freed since.
    const QFileInfo recorded(m_recordedFile);
    if (!m_recordedFile.isEmpty() && recorded.absolutePath() == QFileInfo(m_downloadDir).absoluteFilePath()) {
        for (int n = 1; n <= kMaxNameNumber; ++n) {
            if (recorded.fileName() != numberedName(name, n))
                continue;
            if (isFinishedFile(recorded.absoluteFilePath(), url)) {
                *finished = true;
                return m_downloadDir + QLatin1Char('/') + recorded.fileName();
            }
            break;
        }
    }

    QString chosen;
    for (int n = 1; n <= kMaxNameNumber; ++n) {
        const QString path = m_downloadDir + QLatin1Char('/') + numberedName(name, n);
        if (isThere(path)) {
            if (isFinishedFile(path, url)) {
                *finished = true;
                return path;
            }
            // An older version's package, another entry's, a user's file, a
            // folder: never this download's.
            continue;
        }
        if (isClaimedByOther(path))
            continue;
        const QString data = path + QStringLiteral(".zv");
        const QString task = data + QStringLiteral(".td");
        const QString tag = data + QStringLiteral(".tag");
        const QString source = sourceFileName(path);
        // Whatever is not a file of ours is left alone, and so is its name.
        if (isForeign(data) || isForeign(task) || isForeign(tag) || isForeign(source)
            || QFileInfo(tag).size() > kMaxValidatorBytes)
            continue;
        const bool hasData = isThere(data);
        const bool hasTask = isThere(task);
        const bool hasTag = isThere(tag);
        const bool hasSource = isThere(source);
        const bool ownTask = hasTask && holdsUrl(task, url);
        if (hasData && (ownTask || data == ownData))
            return path;
        // A name never used: nothing of this URL lies further on.
        if (!hasData && !hasTask && !hasTag && !hasSource)
            return chosen.isEmpty() ? path : chosen;
        // A fresh start writes over what lies beside the name: only this
        // URL's own leftovers may. Another URL's kept part, or a file this
        // download cannot tell it wrote (a lone ".zv"), is left alone.
        if (chosen.isEmpty() && !hasData && (!hasTask || ownTask) && (!hasTag || ownTask)
            && (!hasSource || holdsUrl(source, url)))
            chosen = path;
    }
    return chosen;
}

// A file counts as this URL's finished package only when the URL kept
// beside it says so, or, for a file finished before URLs were kept, when
// the finished list records it for this entry.
bool HttpGet::isFinishedFile(const QString& path, const QString& url) const
{
    const QFileInfo info(path);
    // A link hands the installer a file that is not the package.
    if (!Platform::isOwnFile(path) || (m_packageSize > 0 && info.size() != m_packageSize))
        return false;
    const QString source = sourceFileName(path);
    if (isThere(source))
        return holdsUrl(source, url);
    return !m_recordedFile.isEmpty() && QFileInfo(m_recordedFile).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
}

// Whether another live download writes `path`, or writes into `path`'s data
// file.
bool HttpGet::isClaimedByOther(const QString& path) const
{
    const QHash<QString, HttpGet*>& inUse = dataFilesInUse();
    for (const QString& name : {path, path + QStringLiteral(".zv")}) {
        const auto it = inUse.constFind(name);
        if (it != inUse.constEnd() && it.value() != this)
            return true;
    }
    return false;
}

// The name a finished data file takes: the one chosen at the start, or,
// when something took it meanwhile, the next one nothing uses.
QString HttpGet::finishedPath(const QString& dataPath) const
{
    const QString chosen = dataPath.left(dataPath.size() - 3);
    if (!isThere(chosen))
        return chosen;
    const QString name = packageFileName(m_url);
    for (int n = 2; n <= kMaxNameNumber; ++n) {
        const QString path = m_downloadDir + QLatin1Char('/') + numberedName(name, n);
        if (!isThere(path) && !isClaimedByOther(path) && !isThere(path + QStringLiteral(".zv"))
            && !isThere(path + QStringLiteral(".zv.td")) && !isThere(path + QStringLiteral(".zv.tag"))
            && !isThere(sourceFileName(path)))
            return path;
    }
    return QString();
}

bool HttpGet::claimDataFile()
{
    const QString path = m_dataPath;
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
        const QString name = packageFileName(url);
        if (name.isEmpty()) {
            ZV_LOG(Warning) << "icon of" << id << "skipped: the URL" << url << "names no usable file";
            m_iconTasks.remove(id);
            continue;
        }
        m_softID = id;
        // Written only into a plain file of our own: a link or FIFO left
        // under the name stays as it is, and the icon fails.
        m_iconPath = m_iconDir + QLatin1Char('/') + name + QStringLiteral(".zv");
        m_iconFile = new QFile;
        QString error;
        m_iconOwned = Platform::openOwnFile(m_iconFile, m_iconPath, Platform::OwnFileAccess::CreateEmpty, &error);
        m_iconWriteFailed = !m_iconOwned;
        if (m_iconWriteFailed)
            ZV_LOG(Warning) << "icon of" << id << "not written to" << m_iconPath << "-" << error;
        m_iconRefused = false;
        QNetworkRequest request{QUrl(url)};
        // The bytes as sent, never inflated here: the size limit holds for
        // what reaches memory.
        request.setRawHeader("Accept-Encoding", "identity");
        m_iconReply = m_manager->get(request);
        m_iconReply->setReadBufferSize(kIconReadBuffer);
        connect(m_iconReply, &QNetworkReply::finished, this, &HttpGet::on_task_finished);
        connect(m_iconReply, &QNetworkReply::readyRead, this, &HttpGet::on_task_readyRead);
        // One site that never answers, or trickles, must not hold up every
        // later icon: an icon has the transfer time-out to arrive whole.
        if (!m_iconTimer) {
            m_iconTimer = new QTimer(this);
            m_iconTimer->setSingleShot(true);
            connect(m_iconTimer, &QTimer::timeout, this, [this] {
                if (!m_iconReply || !m_iconReply->isRunning())
                    return;
                ZV_LOG(Warning) << "icon of" << m_softID << "from" << m_iconReply->url().toString() << "not whole within"
                                << m_iconTimer->interval() << "ms";
                refuseIcon();
            });
        }
        m_iconTimer->start(g_transferTimeout);
        return;
    }
}

void HttpGet::on_task_readyRead()
{
    if (sender() != m_iconReply || m_iconRefused || !m_iconFile->isOpen())
        return;
    // An encoding we did not ask for: its bytes are no picture.
    const QByteArray encoding = m_iconReply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        ZV_LOG(Warning) << "icon of" << m_softID << "from" << m_iconReply->url().toString() << "is sent as"
                        << encoding;
        refuseIcon();
        return;
    }
    const QByteArray chunk = m_iconReply->readAll();
    const QVariant length = m_iconReply->header(QNetworkRequest::ContentLengthHeader);
    if (m_iconFile->pos() + chunk.size() > kMaxIconBytes || (length.isValid() && length.toLongLong() > kMaxIconBytes)) {
        ZV_LOG(Warning) << "icon of" << m_softID << "from" << m_iconReply->url().toString() << "is larger than"
                        << kMaxIconBytes << "bytes";
        refuseIcon();
        return;
    }
    if (m_iconFile->write(chunk) != chunk.size() || !m_iconFile->flush())
        m_iconWriteFailed = true;
}

// The icon in flight fails: receivers find an empty file, the default
// picture, and the queue goes on once the reply ends.
void HttpGet::refuseIcon()
{
    m_iconRefused = true;
    if (m_iconFile->isOpen()) {
        m_iconFile->resize(0);
        m_iconFile->close();
    }
    m_iconReply->abort();
}

void HttpGet::on_task_finished()
{
    QNetworkReply* reply = m_iconReply;
    if (!reply || sender() != reply)
        return;
    on_task_readyRead();
    if (m_iconTimer)
        m_iconTimer->stop();
    m_iconTasks.remove(m_softID);

    const int status = httpStatus(reply);
    bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 && !m_iconWriteFailed
              && !m_iconRefused;
    // A failed icon is never drawn from the part that came.
    if (!ok && m_iconFile->isOpen())
        m_iconFile->resize(0);

    // Receivers load the picture in their slot, from the ".zv" name; where
    // it is not our file, from nothing. The reply stays in m_iconReply
    // meanwhile, so an icon they queue waits.
    const QString path = m_iconPath;
    emit finished(m_softID, m_iconOwned ? path : QString());
    m_softID = 0;

    m_iconFile->close();
    if (ok) {
        // A fresh icon replaces the one fetched on an earlier run, when that
        // one is ours.
        const QFileInfo info(path);
        const QString finalPath = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
        Platform::removeOwnFile(finalPath);
        ok = QFile::rename(path, finalPath);
    }
    if (!ok && m_iconOwned)
        Platform::removeOwnFile(path);
    delete m_iconFile;
    m_iconFile = nullptr;
    m_iconReply = nullptr;
    reply->deleteLater();

    startNextIcon();
}
