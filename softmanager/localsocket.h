#pragma once

#include "zvcore/core/enums.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QVariantMap>

// Reader of the local service's pipe: one read-write connection, each
// received line (base64 of a JSON object) reported as its type and message.
// Its owner connects the error, state and service-status slots.
class LocalSocket : public QObject
{
    Q_OBJECT
public:
    // Bytes of an unfinished line kept at most; past it the service is
    // taken to be broken and the connection is dropped.
    static constexpr int MaxPendingBytes = 1024 * 1024;

    explicit LocalSocket(QObject* parent = nullptr);
    ~LocalSocket() override;

    // Where connect() goes; the service's pipe unless set.
    void setServerPath(const QString& path) { m_serverPath = path; }
    QString serverPath() const { return m_serverPath; }

    QLocalSocket* socket() const { return m_socket; }

    // One line without its "\n": base64 of a JSON object holding "type" and
    // "message". Anything else gives type 0 and an empty message.
    static void parseLine(const QByteArray& line, int* type, QVariantMap* message);
    int pendingBytes() const { return m_buffer.size(); }

signals:
    void messageReceived(Enums::IPCMessageType messageType, const QVariantMap& message);

public slots:
    void connect();

private slots:
    void on_connected();
    void on_disconnected();
    void on_readyRead();
    void on_stateChanged(QLocalSocket::LocalSocketState state);
    void on_error(QLocalSocket::LocalSocketError error);
    void on_zvServiceController_statusChanged(Enums::ServiceStatus oldStatus, Enums::ServiceStatus newStatus);

private:
    void analyzeMessage();
    void dropSocket();

    // The one owner of the current socket; a replaced one is aborted and
    // deleted once its own signal handling is over.
    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    QString m_serverPath;
};
