#pragma once

#include "zvcore/net/framing.h"
#include "zvcore/net/message.h"

#include <QSslSocket>

// The connection to the platform's server (ZVCore::Configure names it).
// Lives on the thread that created it.
class SocketClient : public QSslSocket
{
    Q_OBJECT
public:
    explicit SocketClient(QObject* parent = nullptr);
    ~SocketClient() override;

    // Loads and sets up the TLS library on a thread of its own, which the
    // first client, made later, then waits for only if it is not done yet:
    // it is a sizeable part of a start. Any thread; the first call counts.
    static void loadTlsAhead();

    // Starts connecting and returns at once; the server then sends a message
    // of type 3003. Does nothing while a connection is being made or is
    // open. Every attempt reads the settings afresh.
    void connectToServer();

    // Sends the message and deletes it. False when there is no message or
    // it is larger than a frame may be.
    bool sendMessage(ZVModel::Message* message);

signals:
    // One message from the server. It is deleted as soon as the connected
    // slots return: receivers copy what they keep.
    void messageReceived(Message* message);
    // The connection could not be made or broke (refused, TLS not trusted,
    // a plain connection to a host that is not local, a malformed message,
    // the server closing it). Emitted at most once per connection; the
    // socket is closed or closing afterwards.
    void failed(const QString& reason);

private:
    // Waits for loadTlsAhead(), if it was called; returns parent.
    static QObject* afterTlsLoaded(QObject* parent);

    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void fail(const QString& reason);
    void failLater(const QString& reason);

    ZVNet::FrameReader m_reader;
    quint64 m_connection = 0; // changes whenever a connection ends or starts
    bool m_failed = false;
};
