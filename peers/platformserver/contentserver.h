#pragma once

#include <QDir>
#include <QTcpServer>

class QTcpSocket;

// The content site of the stand-in: GET and HEAD of the files under one
// folder, with single byte ranges. One request per connection.
class ContentServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit ContentServer(const QString& root, QObject* parent = nullptr);

    // Bytes a second for files under /packages/, so that a download can be
    // watched, paused and continued; 0 sends them as fast as possible.
    void setPackageRate(qint64 bytesPerSecond) { m_packageRate = bytesPerSecond; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Request;

    void onReadyRead(QTcpSocket* socket, Request* request);
    void respond(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, QByteArray range,
                 const QByteArray& ifRange);
    void sendStatus(QTcpSocket* socket, int code, const QByteArray& reason, const QByteArray& extraHeaders = QByteArray());

    QString m_root;
    qint64 m_packageRate = 0;
};
