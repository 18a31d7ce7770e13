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
// second the one it reads from. Every line a client writes is decoded and
// logged; commands (see main.cpp) make the service send lines or close
// either side.
class LocalService : public QObject
{
    Q_OBJECT
public:
    LocalService(QTextStream& log, QObject* parent = nullptr);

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
    qint64 m_floodSeq = 0;
};
