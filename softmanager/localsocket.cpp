#include "localsocket.h"

#include "common/localserverpipename.h"
#include "platform/namedpipepath.h"
#include "zvcore/core/json.h"
#include "zvcore/core/logger.h"

namespace {
// What QLocalSocket may hold unread; with the pending line this bounds what
// one connection can make us keep.
constexpr qint64 ReadChunkBytes = 64 * 1024;
}

LocalSocket::LocalSocket(QObject* parent)
    : QObject(parent), m_serverPath(Platform::namedPipePath(QString::fromWCharArray(LocalServerPipeName)))
{
    qRegisterMetaType<Enums::IPCMessageType>("Enums::IPCMessageType");
    qRegisterMetaType<Enums::ServiceStatus>("Enums::ServiceStatus");
}

LocalSocket::~LocalSocket()
{
    // The socket is our child; its signals must not reach a half-destroyed us.
    if (m_socket)
        m_socket->disconnect(this);
}

void LocalSocket::connect()
{
    loggerInstance()->write(Logger::Debug, __FILE__, __LINE__, Q_FUNC_INFO) << "connect to IPC server.";
    dropSocket();
    m_socket = new QLocalSocket(this);
    m_socket->setReadBufferSize(ReadChunkBytes);
    QObject::connect(m_socket, &QLocalSocket::connected, this, &LocalSocket::on_connected);
    QObject::connect(m_socket, &QLocalSocket::readyRead, this, &LocalSocket::on_readyRead);
    QObject::connect(m_socket, &QLocalSocket::disconnected, this, &LocalSocket::on_disconnected);
    m_socket->connectToServer(m_serverPath, QIODevice::ReadWrite);
}

void LocalSocket::dropSocket()
{
    m_buffer.clear();
    if (!m_socket)
        return;
    QLocalSocket* old = m_socket;
    m_socket = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

void LocalSocket::on_connected()
{
    loggerInstance()->write(Logger::Debug, __FILE__, __LINE__, Q_FUNC_INFO) << "IPC is connected.";
}

void LocalSocket::on_error(QLocalSocket::LocalSocketError error)
{
    loggerInstance()->write(Logger::Debug, __FILE__, __LINE__, Q_FUNC_INFO) << "error" << error;
}

void LocalSocket::on_disconnected()
{
    loggerInstance()->write(Logger::Debug, __FILE__, __LINE__, Q_FUNC_INFO) << "IPC is disconnected.";
}

void LocalSocket::on_stateChanged(QLocalSocket::LocalSocketState state)
{
    loggerInstance()->write(Logger::Debug, __FILE__, __LINE__, Q_FUNC_INFO) << state;
}

void LocalSocket::on_zvServiceController_statusChanged(Enums::ServiceStatus, Enums::ServiceStatus newStatus)
{
    if (newStatus == Enums::ServiceRunning)
        connect();
}

void LocalSocket::on_readyRead()
{
    QLocalSocket* socket = qobject_cast<QLocalSocket*>(sender());
    if (!socket || socket != m_socket)
        return;
    // Bytes, not text: a zero byte or a split UTF-8 sequence must not cost
    // the lines around it.
    while (m_socket == socket && socket->bytesAvailable() > 0) {
        m_buffer += socket->read(ReadChunkBytes);
        analyzeMessage();
        if (m_socket == socket && m_buffer.size() > MaxPendingBytes) {
            loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
                << "IPC line longer than" << MaxPendingBytes << "bytes; connection dropped.";
            dropSocket();
            on_disconnected();
        }
    }
}

void LocalSocket::parseLine(const QByteArray& line, int* type, QVariantMap* message)
{
    const QString text = QString::fromUtf8(QByteArray::fromBase64(line));
    const QVariant parsed = ZVCore::Json::parse(text);
    *type = 0;
    message->clear();
    if (parsed.type() == QVariant::Map) {
        const QVariantMap map = parsed.toMap();
        *type = map.value(QStringLiteral("type")).toInt();
        *message = map.value(QStringLiteral("message")).toMap();
    }
}

void LocalSocket::analyzeMessage()
{
    int cut;
    while ((cut = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(cut);
        m_buffer.remove(0, cut + 1);
        int type = 0;
        QVariantMap message;
        parseLine(line, &type, &message);
        loggerInstance()->write(Logger::Debug, __FILE__, __LINE__, Q_FUNC_INFO)
            << "receive IPC message { message:" << message << "}";
        const QLocalSocket* current = m_socket;
        emit messageReceived(static_cast<Enums::IPCMessageType>(type), message);
        // A receiver may have reconnected; the rest belonged to the old socket.
        if (m_socket != current)
            return;
    }
}
