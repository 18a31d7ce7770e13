#pragma once

#include "cataloguefixture.h"

#include "zvcore/net/framing.h"
#include "zvcore/net/message.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// The catalogue side of the stand-in platform server: one conversation per
// connection, any number of them, in a row or at once.
class CatalogueServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Behaviour
    {
        bool neverAnswer = false;          // accept, then send nothing at all
        bool closeAfterCategories = false; // close right after the 6005 reply
        int damagedReply = 0;              // this reply type goes out cut short
        bool unknownFirst = false;         // a message of an unknown type before 3003
        QString dumpFolder;                // each message sent goes there as a file
    };

    CatalogueServer(const CatalogueFixture* fixture, const Behaviour& behaviour, QObject* parent = nullptr);

    // With a certificate and key every connection speaks TLS.
    void setTls(const QSslCertificate& certificate, const QSslKey& key);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Connection;

    void greet(Connection* connection);
    void onReadyRead(Connection* connection);
    void handle(Connection* connection, const ZVModel::Message& request);
    void send(Connection* connection, ZVModel::Message* message);

    const CatalogueFixture* m_fixture;
    Behaviour m_behaviour;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_connections = 0;
    int m_sent = 0;
};
