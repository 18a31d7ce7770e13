#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextStream>

class QLocalSocket;

// The server end of the local service's pipe, for trying the plug-in out.
//
// Each client opens two connections: the first is the one it writes to, the
// second the one it reads from (or one for both, see
// setOneConnectionPerClient). Every line a client writes is decoded and
// logged; commands (see main.cpp) make the service send lines or close
// either side.
class LocalService : public QObject
{
    Q_OBJECT
public:
    LocalService(QTextStream& log, QObject* parent = nullptr);

    // Each connection both written to and read from (the software
    // manager's reader), instead of a pair per client.
    void setOneConnectionPerClient(bool one) { m_oneConnection = one; }

    bool listen(const QString& path, bool acceptConnections);
    void runCommand(const QString& command);

private:
    struct Client {
        int id = 0;
        QPointer<QLocalSocket> fromClient; // the client's writer
        QPointer<QLocalSocket> toClient;   // the client's reader
        bool paired = false;
    };

    void onNewConnection();
    void onReadyRead(QLocalSocket* socket, int id);
    void sendToAll(const QByteArray& bytes);
    void floodStep();
    static QByteArray frame(const QByteArray& json);

    QTextStream& m_log;
    QLocalServer m_server;
    QList<Client> m_clients;
    QHash<int, QByteArray> m_pending;
    int m_nextId = 1;
    bool m_flooding = false;
    bool m_oneConnection = false;
    qint64 m_floodSeq = 0;
};
