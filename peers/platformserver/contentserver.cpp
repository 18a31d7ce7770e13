#include "contentserver.h"

#include "contentrequest.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr qint64 kChunk = 64 * 1024;

QTextStream& log()
{
    static QTextStream stream(stderr);
    return stream;
}

// The file's validators: an ETag from its size and modification time, and
// that time as an HTTP date.
QByteArray entityTag(const QFileInfo& info)
{
    return '"' + QByteArray::number(info.size(), 16) + '-'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
}

QByteArray httpDate(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

QByteArray contentType(const QString& path)
{
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return "image/png";
    if (path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return "application/zip";
    return "application/octet-stream";
}

} // namespace

struct ContentServer::Request : QObject
{
    explicit Request(QTcpSocket* socket)
        : QObject(socket)
    {
    }
    QByteArray head;
    bool answered = false;
};

ContentServer::ContentServer(const QString& root, QObject* parent)
    : QTcpServer(parent)
    , m_root(QFileInfo(root).canonicalFilePath())
{
}

void ContentServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    auto* request = new Request(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] { onReadyRead(socket, request); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void ContentServer::onReadyRead(QTcpSocket* socket, Request* request)
{
    if (request->answered) {
        socket->readAll();
        return;
    }
    request->head.append(socket->readAll());
    ContentRequest::Head head;
    switch (ContentRequest::parseHead(request->head, &head)) {
    case ContentRequest::NeedMore:
        return;
    case ContentRequest::TooLarge:
        request->answered = true;
        sendStatus(socket, 431, "Request Header Fields Too Large");
        return;
    case ContentRequest::Bad:
        request->answered = true;
        sendStatus(socket, 400, "Bad Request");
        return;
    case ContentRequest::Complete:
        break;
    }
    request->answered = true;
    respond(socket, head.method, head.target, head.range, head.ifRange);
}

void ContentServer::respond(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, QByteArray range,
                            const QByteArray& ifRange)
{
    log() << "[content] " << method << " " << target << (range.isEmpty() ? "" : " Range: ") << range << Qt::endl;
    if (method != "GET" && method != "HEAD") {
        sendStatus(socket, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
        return;
    }
    // Only files under the root, whatever the path says.
    const QString path = QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
    const QFileInfo info(m_root + QLatin1Char('/') + path);
    const QString file = info.canonicalFilePath();
    if (!path.startsWith(QLatin1Char('/')) || file.isEmpty() || !info.isFile()
        || !file.startsWith(m_root + QLatin1Char('/'))) {
        sendStatus(socket, 404, "Not Found");
        return;
    }
    auto source = std::make_unique<QFile>(file);
    if (!source->open(QIODevice::ReadOnly)) {
        sendStatus(socket, 403, "Forbidden");
        return;
    }
    const qint64 total = source->size();
    const QByteArray etag = entityTag(info);
    const QByteArray lastModified = httpDate(info.lastModified());
    // A range "if the file is still this one": a changed file goes whole.
    if (!ifRange.isEmpty() && ifRange != etag && ifRange != lastModified)
        range.clear();
    qint64 first = 0, last = total - 1;
    bool satisfiable = true;
    QByteArray head;
    if (!range.isEmpty() && ContentRequest::parseRange(range, total, &first, &last, &satisfiable)) {
        if (!satisfiable) {
            sendStatus(socket, 416, "Range Not Satisfiable", "Content-Range: bytes */" + QByteArray::number(total) + "\r\n");
            return;
        }
        head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(first) + '-'
               + QByteArray::number(last) + '/' + QByteArray::number(total) + "\r\n";
    } else {
        first = 0;
        last = total - 1;
        head = "HTTP/1.1 200 OK\r\n";
    }
    const qint64 length = last - first + 1;
    head += "Content-Type: " + contentType(file) + "\r\nContent-Length: " + QByteArray::number(length)
            + "\r\nAccept-Ranges: bytes\r\nETag: " + etag + "\r\nLast-Modified: " + lastModified
            + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (method == "HEAD" || length <= 0) {
        socket->disconnectFromHost();
        return;
    }

    // Streamed a chunk at a time as the socket drains.
    source->seek(first);
    auto remaining = std::make_shared<qint64>(length);
    QFile* raw = source.release();
    raw->setParent(socket);

    if (m_packageRate > 0 && path.startsWith(QLatin1String("/packages/"))) {
        // A tenth of the rate every 100 ms.
        const qint64 slice = qMax<qint64>(1, m_packageRate / 10);
        auto* timer = new QTimer(socket);
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, socket, [socket, raw, remaining, slice, timer] {
            if (*remaining <= 0 || socket->bytesToWrite() > slice)
                return;
            const QByteArray chunk = raw->read(qMin(slice, *remaining));
            if (chunk.isEmpty()) {
                timer->stop();
                socket->abort();
                return;
            }
            *remaining -= chunk.size();
            socket->write(chunk);
            if (*remaining == 0) {
                *remaining = -1;
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start();
        return;
    }
    auto pump = [socket, raw, remaining] {
        while (*remaining > 0 && socket->bytesToWrite() < kChunk) {
            const QByteArray chunk = raw->read(qMin(kChunk, *remaining));
            if (chunk.isEmpty()) {
                socket->abort();
                return;
            }
            *remaining -= chunk.size();
            socket->write(chunk);
        }
        if (*remaining == 0) {
            *remaining = -1;
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

void ContentServer::sendStatus(QTcpSocket* socket, int code, const QByteArray& reason, const QByteArray& extraHeaders)
{
    log() << "[content] -> " << code << Qt::endl;
    const QByteArray body = QByteArray::number(code) + ' ' + reason + '\n';
    socket->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + extraHeaders
                  + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}
