/*
 * Runs the client's side of the server connection. connectToServer picks a plain socket, allowed
 * only to a loopback address, or a TLS socket with peer verification, as the settings say.
 * onReadyRead cuts the incoming stream into frames and parses each into a Message for
 * messageReceived, and every failure goes through fail(). m_connection counts connections that
 * start, end or fail, so code resuming after a signal can tell that its connection is gone.
 * m_failed limits failed() to one emission, and only connectToServer resets it.
 */
#include "zvcore/net/socketclient.h"

#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QtEndian>

#include <future>
#include <memory>
#include <mutex>

namespace {

// A plain connection is only allowed to this machine.
bool loopbackAddress(const QString& host, QHostAddress* address)
{
    // The name is mapped to the IPv4 loopback address without a lookup. Any other name does not
    // parse as an address and is refused.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    const QHostAddress parsed(host);
    if (parsed.isNull() || !parsed.isLoopback())
        return false;
    *address = parsed;
    return true;
}

std::mutex g_tlsAheadLock;
std::shared_future<void> g_tlsAhead;

} // namespace

void SocketClient::loadTlsAhead()
{
    std::lock_guard<std::mutex> lock(g_tlsAheadLock);
    // The future is valid only after the first call, so later calls start no second thread.
    if (!g_tlsAhead.valid())
        g_tlsAhead = std::async(std::launch::async, [] { QSslSocket::supportsSsl(); }).share();
}

QObject* SocketClient::afterTlsLoaded(QObject* parent)
{
    std::shared_future<void> ahead;
    {
        std::lock_guard<std::mutex> lock(g_tlsAheadLock);
        // The future is copied under the lock and waited on outside it, so a slow load does not
        // hold the lock.
        ahead = g_tlsAhead;
    }
    if (ahead.valid())
        ahead.wait();
    return parent;
}

SocketClient::SocketClient(QObject* parent)
    : QSslSocket(afterTlsLoaded(parent))
{
    connect(this, &QIODevice::readyRead, this, &SocketClient::onReadyRead);
    connect(this, &QAbstractSocket::errorOccurred, this, &SocketClient::onErrorOccurred);
    connect(this, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this, &SocketClient::onSslErrors);
    connect(this, &QAbstractSocket::disconnected, this, [this] {
        ++m_connection;
        m_reader.clear();
    });
}

SocketClient::~SocketClient()
{
    // Closed here, while receivers of disconnected() still see a whole client.
    abort();
}

void SocketClient::connectToServer()
{
    switch (state()) {
    case HostLookupState:
    case ConnectingState:
    case ConnectedState:
        return;
    case UnconnectedState:
        break;
    // Closing and the other states are aborted so that the new attempt starts from
    // UnconnectedState.
    default:
        abort();
        break;
    }
    ++m_connection;
    m_reader.clear();
    m_failed = false;

    const QString host = ZVCore::Configure::getServerHost();
    const int port = ZVCore::Configure::getServerPort();
    if (host.isEmpty() || port <= 0) {
        // The failure is queued, so failed() reaches receivers after this call returns, just as a
        // network error would.
        failLater(tr("No server is configured."));
        return;
    }

    if (!ZVCore::Configure::getServerTls()) {
        QHostAddress address;
        if (!loopbackAddress(host, &address)) {
            failLater(tr("A connection without TLS is only allowed to this machine, not to %1.").arg(host));
            return;
        }
        // It connects to the checked address, not to the name, so no name lookup takes part.
        connectToHost(address, quint16(port));
        return;
    }

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Without a CA file the default configuration's trust is the system's,
    // whose certificates Qt looks up as the handshake needs them: reading
    // them all here held the first window back by a tenth of a second.
    const QString caFile = ZVCore::Configure::getServerCaFile();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (cas.isEmpty()) {
            failLater(tr("The CA file %1 holds no certificate.").arg(caFile));
            return;
        }
        config.setCaCertificates(cas);
    }
    setSslConfiguration(config);
    connectToHostEncrypted(host, quint16(port));
}

bool SocketClient::sendMessage(ZVModel::Message* message)
{
    if (!message)
        return false;
    const QByteArray bytes = message->bytes();
    delete message;
    if (quint32(bytes.size()) > ZVNet::MaxMessageSize)
        return false;
    // frame() puts the 4-byte length before the bytes, so a complete write returns the message
    // size plus 4.
    return write(ZVNet::frame(bytes)) == bytes.size() + 4;
}

void SocketClient::onReadyRead()
{
    const quint64 connection = m_connection;
    // One read may hold several frames or only part of one. The reader keeps what is left over
    // between calls.
    m_reader.append(readAll());
    QPointer<SocketClient> self(this);
    for (;;) {
        QByteArray bytes;
        const ZVNet::FrameReader::Result result = m_reader.next(&bytes);
        if (result == ZVNet::FrameReader::NeedMore)
            return;
        if (result == ZVNet::FrameReader::Invalid) {
            fail(tr("The server sent a message of impossible length."));
            return;
        }
        // unique_ptr deletes the message on the failure returns as well.
        std::unique_ptr<ZVModel::Message> message(new ZVModel::Message());
        if (!message->fromBytes(bytes)) {
            fail(tr("The server sent a malformed message."));
            return;
        }
        emit messageReceived(message.get());
        // The message is deleted before the checks below, as the signal promises, even if the loop
        // then stops.
        message.reset();
        // A receiver may have closed or reopened the connection, or
        // deleted this client; what is left belongs to the old one.
        if (!self || connection != m_connection || state() != ConnectedState)
            return;
    }
}

void SocketClient::onErrorOccurred(QAbstractSocket::SocketError)
{
    fail(errorString());
}

void SocketClient::onSslErrors(const QList<QSslError>& errors)
{
    // Not ignored: the handshake fails and errorOccurred reports it.
    for (const QSslError& error : errors)
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "TLS:" << error.errorString();
}

void SocketClient::fail(const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "server connection failed:" << reason;
    // abort() can emit disconnected(), whose handler also advances the counter. The counter is
    // advanced below in any case, for failures that emit no disconnected().
    if (state() != UnconnectedState)
        abort();
    ++m_connection;
    m_reader.clear();
    emit failed(reason);
}

void SocketClient::failLater(const QString& reason)
{
    // Because this is the context object, a client deleted before the queued call runs never calls
    // fail().
    QMetaObject::invokeMethod(this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
}
