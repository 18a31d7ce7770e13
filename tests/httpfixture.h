#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class QTcpServer;

namespace ZvTest {

class HttpFixtureConnection;

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for
// tests and benchmarks. Every response ends with "Connection: close".
// Behaviours apply to responses that start after they are set. The server
// lives in the thread that created it; requests() and the setters may be
// called from any thread.
class HttpFixture : public QObject
{
    Q_OBJECT

public:
    enum RangeMode {
        HonourRange,     // "Range: bytes=N-" gives 206 from N, or 416 past the end
        IgnoreRange,     // always 200 with the whole body
        WrongRangeStart, // 206 whose Content-Range starts elsewhere than asked
    };

    enum DropKind {
        CloseConnection, // an orderly end (FIN) after the bytes sent
        ResetConnection, // a reset (RST) once the client has the bytes sent
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status = 0;
        qint64 bodyBytesSent = 0;

        // Value of the first header with that name (case-insensitive);
        // null when there is none.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    explicit HttpFixture(QObject* parent = nullptr);
    ~HttpFixture() override;

    // Listens on `port`, or on one the system picks when 0.
    bool listen(quint16 port = 0);
    // Stops taking connections (the site is down); listen(port()) again
    // brings it back on the same URL.
    void close();
    quint16 port() const;
    // "http://127.0.0.1:<port>" + path
    QString url(const QString& path) const;

    // Body served for a path (query ignored); other paths give 404.
    void setContent(const QString& path, const QByteArray& body);
    // Body streamed from a file on each request, never held in memory.
    void setContentFile(const QString& path, const QString& fileName);
    // A fixed answer for a path: the status, a short body and, when given,
    // a Location header.
    void setStatus(const QString& path, int status, const QByteArray& location = QByteArray());
    // Validators sent with the content of a path (empty: none). "If-Range"
    // that matches neither (strong comparison) gets the whole body as 200.
    // Setting the content again drops them.
    void setValidators(const QString& path, const QByteArray& etag, const QByteArray& lastModified);

    void setRangeMode(RangeMode mode);
    // Closes the connection after `bytes` body bytes (-1: never). Without
    // Content-Length the body is delimited by the close, so the cut cannot be
    // seen from the framing.
    void setDropAfter(qint64 bytes, bool withContentLength, DropKind kind = CloseConnection);
    // Holds each response after `bytes` body bytes (-1: never) until
    // releaseStalls().
    void setStallAfter(qint64 bytes);
    // Lets the responses held now go on: to their end, or for `moreBytes`
    // body bytes after which they are held again.
    void releaseStalls(qint64 moreBytes = -1);
    int stalledCount() const;

    QList<Request> requests() const;
    int requestCount() const;
    // Body bytes of all responses so far.
    qint64 bodyBytesSent() const;

signals:
    void requestReceived();
    void responseStalled();

private:
    friend class HttpFixtureConnection;

    struct Content
    {
        QByteArray body;
        QString fileName; // streamed when not empty
        int status = 0;   // fixed answer when not 0
        QByteArray location;
        QByteArray etag;
        QByteArray lastModified;
    };

    void onNewConnection();
    int recordRequest(const Request& request);
    void updateRequest(int index, int status, qint64 bodyBytesSent);

    QTcpServer* m_server;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, Content> m_contents;
    RangeMode m_rangeMode = HonourRange;
    qint64 m_dropAfter = -1;
    bool m_dropWithLength = true;
    DropKind m_dropKind = CloseConnection;
    qint64 m_stallAfter = -1;
    QList<Request> m_requests;
    QSet<HttpFixtureConnection*> m_stalled; // fixture thread only
};

} // namespace ZvTest
