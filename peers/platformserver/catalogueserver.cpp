#include "catalogueserver.h"

#include "zvcore/net/protocol.h"
#include "zvcore/net/s2cmessage.h"

#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTextStream>

#include <memory>

namespace {

// Outside every range the client knows.
constexpr int kUnknownType = 7001;

QTextStream& log()
{
    static QTextStream stream(stderr);
    return stream;
}

} // namespace

// Lives as the socket's child, so it goes when the socket is deleted.
struct CatalogueServer::Connection : QObject
{
    explicit Connection(QSslSocket* s)
        : QObject(s)
        , socket(s)
    {
    }
    QSslSocket* socket;
    int number = 0;
    ZVNet::FrameReader reader;
};

CatalogueServer::CatalogueServer(const CatalogueFixture* fixture, const Behaviour& behaviour, QObject* parent)
    : QTcpServer(parent)
    , m_fixture(fixture)
    , m_behaviour(behaviour)
{
}

void CatalogueServer::setTls(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

void CatalogueServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    auto* connection = new Connection(socket);
    connection->number = ++m_connections;
    log() << "[catalogue " << connection->number << "] connected from " << socket->peerAddress().toString() << Qt::endl;

    connect(socket, &QSslSocket::readyRead, this, [this, connection] { onReadyRead(connection); });
    connect(socket, &QSslSocket::disconnected, this, [connection] {
        log() << "[catalogue " << connection->number << "] closed" << Qt::endl;
        connection->socket->deleteLater();
    });

    if (!m_certificate.isNull()) {
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        connect(socket, &QSslSocket::encrypted, this, [this, connection] { greet(connection); });
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
                [connection](const QList<QSslError>& errors) {
                    for (const QSslError& e : errors)
                        log() << "[catalogue " << connection->number << "] TLS: " << e.errorString() << Qt::endl;
                });
        socket->startServerEncryption();
    } else {
        greet(connection);
    }
}

void CatalogueServer::greet(Connection* connection)
{
    if (m_behaviour.neverAnswer)
        return;
    if (m_behaviour.unknownFirst) {
        auto* unknown = new ZVModel::Message(kUnknownType);
        unknown->parameters()->insert(0, new ZVModel::RawParameter(QStringLiteral("nothing to see")));
        send(connection, unknown);
    }
    send(connection, S2CMessage::Software::ready());
}

void CatalogueServer::onReadyRead(Connection* connection)
{
    connection->reader.append(connection->socket->readAll());
    for (;;) {
        QByteArray bytes;
        const ZVNet::FrameReader::Result result = connection->reader.next(&bytes);
        if (result == ZVNet::FrameReader::NeedMore)
            return;
        ZVModel::Message request;
        if (result == ZVNet::FrameReader::Invalid || !request.fromBytes(bytes)) {
            log() << "[catalogue " << connection->number << "] malformed request, closing" << Qt::endl;
            connection->socket->abort();
            return;
        }
        handle(connection, request);
        if (connection->socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void CatalogueServer::handle(Connection* connection, const ZVModel::Message& request)
{
    const char* name = request.type == ZVNet::CategoryListRequest   ? "category list"
                       : request.type == ZVNet::SoftwareListRequest ? "software list"
                                                                    : "unknown";
    log() << "[catalogue " << connection->number << "] request " << request.type << " (" << name << ")"
          << (m_behaviour.neverAnswer ? ", not answered" : "") << Qt::endl;
    if (m_behaviour.neverAnswer)
        return;

    if (request.type == ZVNet::CategoryListRequest) {
        send(connection, S2CMessage::Software::categoryListReply(m_fixture->categories()));
        if (m_behaviour.closeAfterCategories) {
            log() << "[catalogue " << connection->number << "] closing after the category reply" << Qt::endl;
            connection->socket->disconnectFromHost();
        }
    } else if (request.type == ZVNet::SoftwareListRequest) {
        send(connection, S2CMessage::Software::listReply(m_fixture->softwares()));
    }
}

void CatalogueServer::send(Connection* connection, ZVModel::Message* message)
{
    std::unique_ptr<ZVModel::Message> owned(message);
    QByteArray bytes = message->bytes();
    if (message->type == m_behaviour.damagedReply) {
        // Cut inside the parameters: the frame is whole, the message is not.
        bytes.truncate(4 + (bytes.size() - 4) / 2);
        log() << "[catalogue " << connection->number << "] damaging reply " << message->type << Qt::endl;
    }
    ++m_sent;
    if (!m_behaviour.dumpFolder.isEmpty()) {
        QDir().mkpath(m_behaviour.dumpFolder);
        const QString name = QStringLiteral("%1/%2-%3.bin")
                                 .arg(m_behaviour.dumpFolder, QStringLiteral("%1").arg(m_sent, 4, 10, QLatin1Char('0')),
                                      QString::number(message->type));
        QFile file(name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    connection->socket->write(ZVNet::frame(bytes));
    log() << "[catalogue " << connection->number << "] sent " << message->type << " (" << bytes.size() << " bytes)" << Qt::endl;
}
