/*
 * Serves scripted HTTP/1.1 responses on localhost for tests. HttpFixture holds the per-path
 * contents and the behaviours (range handling, cutting, stalling) under one mutex, so setters may
 * run on any thread, and it records each request. For each accepted socket it makes an
 * HttpFixtureConnection. That connection parses one request head, copies those settings under the
 * lock, writes the status line and headers, then streams the body in chunks from pump(), which
 * each bytesWritten runs again. A response may end at a drop point, with an orderly close or a
 * reset, or wait in the fixture's stalled set until releaseStalls() lets it go on.
 */
#include "httpfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "platform/tcpreset.h"

namespace ZvTest {

namespace {

// Largest slice pump() writes in one step (262144 bytes).
const qint64 kChunk = 256 * 1024;
// pump() stops queueing once 1 MiB waits in the socket's write buffer and resumes on bytesWritten,
// so a large file never sits in memory whole.
const qint64 kMaxQueued = 1024 * 1024;

// Text for the status line; a status not listed, such as 303, gets the placeholder "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// One client connection: reads one request, writes one response, closes.
class HttpFixtureConnection : public QObject
{
public:
    // The connection is parented to the fixture and takes over the socket, so deleting the
    // connection deletes the socket too.
    HttpFixtureConnection(HttpFixture* fixture, QTcpSocket* socket)
        : QObject(fixture)
        , m_fixture(fixture)
        , m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { closed(); });
        // Bytes that arrived before the signals were connected raise no new readyRead, so they are
        // read here.
        if (socket->bytesAvailable() > 0)
            onReadyRead();
    }

    // Used by releaseStalls() on held connections. A negative moreBytes clears the stall point so
    // the rest goes out. Otherwise the next stall lies moreBytes past what was sent: with 1000
    // sent and moreBytes 500, it holds again at 1500. A connection that is not held ignores the
    // call.
    void release(qint64 moreBytes)
    {
        if (!m_held)
            return;
        m_held = false;
        m_stallAt = moreBytes < 0 ? -1 : m_sent + moreBytes;
        pump();
    }

private:
    // Collects input until the blank line that ends the head. A request body is never parsed. Once
    // responding, further input is read and thrown away so the socket buffer does not fill.
    void onReadyRead()
    {
        if (m_responding) {
            m_socket->readAll();
            return;
        }
        m_buffer += m_socket->readAll();
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        m_responding = true;

        // Lines are split on LF and trimmed, so CRLF and bare LF both work. Header lines with no
        // colon, or with the colon first, are skipped.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        HttpFixture::Request request;
        // The request line is split on single spaces into the method and the target as sent, query
        // included.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
        respond(request);
    }

    // Picks the status and the slice of the body to send, records the request, writes the head and
    // starts the body.
    void respond(HttpFixture::Request request)
    {
        // The query is dropped before lookup, so "/f?x=1" finds the content of "/f".
        const QString path = QUrl(QString::fromLatin1(request.path)).path();
        HttpFixture::Content content;
        bool known;
        HttpFixture::RangeMode rangeMode;
        {
            // The settings are copied once, at the start of the response, so later setter calls
            // only affect later responses.
            QMutexLocker lock(&m_fixture->m_mutex);
            known = m_fixture->m_contents.contains(path);
            content = m_fixture->m_contents.value(path);
            rangeMode = m_fixture->m_rangeMode;
            m_dropAt = m_fixture->m_dropAfter;
            // Content-Length is always sent when no drop is set; with a drop it is sent only when
            // the fixture asked for it.
            m_withLength = m_dropAt < 0 || m_fixture->m_dropWithLength;
            m_dropKind = m_fixture->m_dropKind;
            m_stallAt = m_fixture->m_stallAfter;
        }

        QByteArray extraHeaders;
        int status = 200;
        qint64 size = 0;
        if (!known || content.status != 0) {
            // An unknown path gives 404; a fixed answer gives its own status. Either way the body
            // is "status N\n".
            status = known ? content.status : 404;
            m_body = "status " + QByteArray::number(status) + "\n";
            size = m_body.size();
            if (!content.location.isEmpty())
                extraHeaders += "Location: " + content.location + "\r\n";
            // Short fixed answers are never cut or held.
            m_dropAt = -1;
            m_stallAt = -1;
            m_withLength = true;
        } else if (!content.fileName.isEmpty()) {
            m_file.setFileName(content.fileName);
            // A file that cannot be opened becomes a 500 with a short text body.
            if (!m_file.open(QIODevice::ReadOnly)) {
                status = 500;
                m_body = "cannot open\n";
                size = m_body.size();
            } else {
                m_fromFile = true;
                size = m_file.size();
            }
        } else {
            m_body = content.body;
            size = m_body.size();
        }

        // Bytes [m_pos, m_end) of the body are sent. A range moves m_pos forward, and m_end stays
        // the full size.
        m_pos = 0;
        m_end = size;
        // Validators are added, and ranges are considered, only for a 200 with content.
        if (status == 200) {
            if (!content.etag.isEmpty())
                extraHeaders += "ETag: " + content.etag + "\r\n";
            if (!content.lastModified.isEmpty())
                extraHeaders += "Last-Modified: " + content.lastModified + "\r\n";
            QByteArray range = request.header("Range");
            // A range asked "if the file is still this one": a file that
            // changed comes whole.
            const QByteArray ifRange = request.header("If-Range");
            // A value starting with "W/" leaves the range as asked. Any other value must equal the
            // ETag or Last-Modified exactly, or the whole body goes out as 200.
            if (!ifRange.isNull() && !ifRange.startsWith("W/")
                && !((!content.etag.isEmpty() && ifRange == content.etag)
                     || (!content.lastModified.isEmpty() && ifRange == content.lastModified)))
                range.clear();
            qint64 start = -1;
            // Only the open form "bytes=N-" is parsed: "bytes=100-" on a body of size 10 gives
            // mid(6, 3) = "100". Forms like "bytes=0-99", or a bad number, leave start at -1, so
            // the whole body goes out as 200.
            if (range.startsWith("bytes=") && range.endsWith('-')) {
                bool ok = false;
                start = range.mid(6, range.size() - 7).toLongLong(&ok);
                if (!ok)
                    start = -1;
            }
            if (start >= 0 && rangeMode == HttpFixture::HonourRange) {
                if (start >= size) {
                    status = 416;
                    extraHeaders += "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
                    m_body.clear();
                    m_fromFile = false;
                    m_end = 0;
                    m_dropAt = -1;
                    m_stallAt = -1;
                } else {
                    status = 206;
                    m_pos = start;
                }
            } else if (start >= 0 && rangeMode == HttpFixture::WrongRangeStart) {
                status = 206;
                m_pos = start > 0 ? start - 1 : 1;
            }
            // The header reports the actual start: start 100 on 1000 bytes gives "bytes
            // 100-999/1000" and Content-Length 900.
            if (status == 206) {
                extraHeaders += "Content-Range: bytes " + QByteArray::number(m_pos) + '-' + QByteArray::number(size - 1)
                    + '/' + QByteArray::number(size) + "\r\n";
            }
        }
        // Only a file needs a seek; an in-memory body is sliced from m_pos in pump().
        if (m_fromFile && m_pos > 0)
            m_file.seek(m_pos);

        // The final status is stored before any body byte goes out. The returned index lets pump()
        // update the byte count later.
        request.status = status;
        m_requestIndex = m_fixture->recordRequest(request);

        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        if (m_withLength)
            head += "Content-Length: " + QByteArray::number(m_end - m_pos) + "\r\n";
        head += extraHeaders;
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        // Emitted after the request is recorded, so a slot already finds it in requests().
        emit m_fixture->requestReceived();
        pump();
    }

    // Writes chunks until something stops it, checked in order: drop point reached, stall point
    // reached with body left, body complete, write buffer full. Each chunk is cut to end exactly
    // at the next drop or stall point. With a stall at 300000 and nothing sent, it writes 262144,
    // then 37856 bytes, then holds. Drop and stall points count bytes sent on this connection, not
    // body offsets.
    void pump()
    {
        while (!m_held && m_socket->state() == QAbstractSocket::ConnectedState && !m_done) {
            if (m_dropAt >= 0 && m_sent >= m_dropAt) {
                drop();
                return;
            }
            // A stall only holds while body remains; at the stall point with nothing left, the
            // response finishes instead. The stalled set is how releaseStalls() finds this
            // connection.
            if (m_stallAt >= 0 && m_sent >= m_stallAt && m_pos < m_end) {
                m_held = true;
                m_fixture->m_stalled.insert(this);
                emit m_fixture->responseStalled();
                return;
            }
            if (m_pos >= m_end) {
                finish();
                return;
            }
            if (m_socket->bytesToWrite() >= kMaxQueued)
                return; // bytesWritten comes back here
            qint64 count = qMin(kChunk, m_end - m_pos);
            if (m_dropAt >= 0)
                count = qMin(count, m_dropAt - m_sent);
            if (m_stallAt >= 0)
                count = qMin(count, m_stallAt - m_sent);
            QByteArray chunk;
            if (m_fromFile) {
                chunk = m_file.read(count);
                // A read that returns nothing ends the response early with a normal close rather
                // than looping.
                if (chunk.isEmpty()) {
                    finish();
                    return;
                }
            } else {
                chunk = m_body.mid(static_cast<int>(m_pos), static_cast<int>(count));
            }
            m_socket->write(chunk);
            m_pos += chunk.size();
            m_sent += chunk.size();
            // Status -1 keeps the recorded status and updates only the byte count.
            m_fixture->updateRequest(m_requestIndex, -1, m_sent);
        }
    }

    void drop()
    {
        // An orderly close after the bytes already sent.
        if (m_dropKind == HttpFixture::CloseConnection) {
            finish();
            return;
        }
        // The reset comes once the client's system has every byte sent, as
        // when a server dies after its last write: the count of bytes sent
        // is then what reached the client.
        if (m_socket->bytesToWrite() > 0)
            return; // bytesWritten comes back here
        // While Platform::unsentBytes reports bytes left for the socket, and for under 30 s,
        // pump() runs again every 2 ms. m_sent stays at the drop point, so that call comes
        // straight back here.
        const qint64 unsent = Platform::unsentBytes(m_socket->socketDescriptor());
        if (!m_resetWait.isValid())
            m_resetWait.start();
        // A client that stops reading is reset all the same, in the end.
        if (unsent > 0 && !m_resetWait.hasExpired(30000)) {
            QTimer::singleShot(2, this, [this] { pump(); });
            return;
        }
        // m_done stops any further pump(). closed() then leaves the stalled set and schedules
        // deletion.
        m_done = true;
        Platform::setResetOnClose(m_socket->socketDescriptor());
        m_socket->abort();
        closed();
    }

    // disconnectFromHost lets queued bytes go out first; the disconnected signal then runs
    // closed().
    void finish()
    {
        m_done = true;
        m_socket->disconnectFromHost();
    }

    // Leaving m_stalled keeps releaseStalls() from reaching a connection that deleteLater will
    // destroy.
    void closed()
    {
        m_fixture->m_stalled.remove(this);
        m_held = false;
        m_done = true;
        deleteLater();
    }

    HttpFixture* m_fixture;
    QTcpSocket* m_socket;
    // Request bytes until the end of the head is found.
    QByteArray m_buffer;
    // Set once the head is parsed; from then on, input is discarded.
    bool m_responding = false;
    bool m_done = false;
    // True while stalled; pump() does nothing until release() clears it.
    bool m_held = false;
    bool m_withLength = true;
    QByteArray m_body;
    QFile m_file;
    bool m_fromFile = false;
    qint64 m_pos = 0;
    qint64 m_end = 0;
    // Body bytes written on this connection, the measure for m_dropAt and m_stallAt (-1 for each
    // means none).
    qint64 m_sent = 0;
    qint64 m_dropAt = -1;
    qint64 m_stallAt = -1;
    HttpFixture::DropKind m_dropKind = HttpFixture::CloseConnection;
    // Starts on the first reset that must wait, and caps that wait at 30 s.
    QElapsedTimer m_resetWait;
    int m_requestIndex = -1;
};

// Returns the first match, or a null QByteArray. respond() relies on that null to tell a missing
// If-Range from an empty one.
QByteArray HttpFixture::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool HttpFixture::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpFixture::HttpFixture(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpFixture::onNewConnection);
}

HttpFixture::~HttpFixture() = default;

// Binds to IPv4 loopback only. The port actually bound is kept, so port() and url() stay valid
// after close().
bool HttpFixture::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

// Only stops accepting; connections already open carry on.
void HttpFixture::close()
{
    m_server->close();
}

quint16 HttpFixture::port() const
{
    return m_port;
}

QString HttpFixture::url(const QString& path) const
{
    // The path is appended as given, so it should start with "/".
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

// Each of these setters stores a fresh Content, so the last call for a path wins.
void HttpFixture::setContent(const QString& path, const QByteArray& body)
{
    QMutexLocker lock(&m_mutex);
    Content content;
    content.body = body;
    m_contents.insert(path, content);
}

void HttpFixture::setContentFile(const QString& path, const QString& fileName)
{
    QMutexLocker lock(&m_mutex);
    Content content;
    content.fileName = fileName;
    m_contents.insert(path, content);
}

void HttpFixture::setStatus(const QString& path, int status, const QByteArray& location)
{
    QMutexLocker lock(&m_mutex);
    Content content;
    content.status = status;
    content.location = location;
    m_contents.insert(path, content);
}

// operator[] creates an entry for an unknown path: an empty 200 body rather than a 404.
void HttpFixture::setValidators(const QString& path, const QByteArray& etag, const QByteArray& lastModified)
{
    QMutexLocker lock(&m_mutex);
    Content& content = m_contents[path];
    content.etag = etag;
    content.lastModified = lastModified;
}

void HttpFixture::setRangeMode(RangeMode mode)
{
    QMutexLocker lock(&m_mutex);
    m_rangeMode = mode;
}

void HttpFixture::setDropAfter(qint64 bytes, bool withContentLength, DropKind kind)
{
    QMutexLocker lock(&m_mutex);
    m_dropAfter = bytes;
    m_dropWithLength = withContentLength;
    m_dropKind = kind;
}

void HttpFixture::setStallAfter(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_stallAfter = bytes;
}

// The work runs on the fixture's thread, which owns m_stalled and the sockets. The set is copied
// and cleared first because release() goes on to pump(), which may insert a connection again at
// its next stall point.
void HttpFixture::releaseStalls(qint64 moreBytes)
{
    QMetaObject::invokeMethod(this, [this, moreBytes] {
        const QSet<HttpFixtureConnection*> held = m_stalled;
        m_stalled.clear();
        for (HttpFixtureConnection* connection : held)
            connection->release(moreBytes);
    });
}

int HttpFixture::stalledCount() const
{
    return m_stalled.size();
}

QList<HttpFixture::Request> HttpFixture::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int HttpFixture::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests.size();
}

// Sums the latest counts of every recorded request, including responses still streaming.
qint64 HttpFixture::bodyBytesSent() const
{
    QMutexLocker lock(&m_mutex);
    qint64 sum = 0;
    for (const Request& request : m_requests)
        sum += request.bodyBytesSent;
    return sum;
}

void HttpFixture::onNewConnection()
{
    // Each connection deletes itself once closed; the fixture as parent deletes any left over.
    while (QTcpSocket* socket = m_server->nextPendingConnection())
        new HttpFixtureConnection(this, socket);
}

// Entries are only ever appended, so a returned index stays valid.
int HttpFixture::recordRequest(const Request& request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
    return m_requests.size() - 1;
}

void HttpFixture::updateRequest(int index, int status, qint64 bodyBytesSent)
{
    QMutexLocker lock(&m_mutex);
    // Guards against the -1 index a connection holds before recordRequest.
    if (index < 0 || index >= m_requests.size())
        return;
    if (status >= 0)
        m_requests[index].status = status;
    m_requests[index].bodyBytesSent = bodyBytesSent;
}

} // namespace ZvTest
