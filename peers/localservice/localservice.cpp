#include "localservice.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

LocalService::LocalService(QTextStream& log, QObject* parent) : QObject(parent), m_log(log)
{
}

bool LocalService::listen(const QString& path, bool acceptConnections)
{
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        m_log << "error listen " << m_server.errorString() << Qt::endl;
        return false;
    }
    if (acceptConnections) {
        connect(&m_server, &QLocalServer::newConnection, this, &LocalService::onNewConnection);
    } else {
        // Not even Qt may accept: connections stay in the backlog unread,
        // and once it is full new ones are refused as busy.
        for (QSocketNotifier* n : m_server.findChildren<QSocketNotifier*>())
            n->setEnabled(false);
    }
    m_log << "listening " << path << Qt::endl;
    return true;
}

QByteArray LocalService::frame(const QByteArray& json)
{
    return json.toBase64() + '\n';
}

void LocalService::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        if (!m_oneConnection && !m_clients.isEmpty() && !m_clients.last().paired && m_clients.last().fromClient) {
            Client& c = m_clients.last();
            c.toClient = socket;
            c.paired = true;
            const int id = c.id;
            connect(socket, &QLocalSocket::disconnected, this, [this, id]() {
                m_log << "disconnected reader " << id << Qt::endl;
            });
            m_log << "paired " << id << Qt::endl;
        } else {
            Client c;
            c.id = m_nextId++;
            c.fromClient = socket;
            if (m_oneConnection) {
                c.toClient = socket;
                c.paired = true;
            }
            const int id = c.id;
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, id]() { onReadyRead(socket, id); });
            connect(socket, &QLocalSocket::disconnected, this, [this, id]() {
                m_pending.remove(id);
                m_log << "disconnected writer " << id << Qt::endl;
            });
            m_clients.append(c);
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
    // Forget clients whose connections are both gone.
    for (int i = m_clients.size() - 1; i >= 0; --i) {
        const Client& c = m_clients.at(i);
        if (c.paired && !c.fromClient && !c.toClient)
            m_clients.removeAt(i);
    }
}

void LocalService::onReadyRead(QLocalSocket* socket, int id)
{
    QByteArray& pending = m_pending[id];
    pending += socket->readAll();
    int cut;
    while ((cut = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(cut);
        pending.remove(0, cut + 1);
        m_log << "line " << id << ' ' << QString::fromUtf8(QByteArray::fromBase64(line)) << Qt::endl;
    }
}

void LocalService::sendToAll(const QByteArray& bytes)
{
    for (const Client& c : qAsConst(m_clients)) {
        if (c.toClient && c.toClient->state() == QLocalSocket::ConnectedState) {
            c.toClient->write(bytes);
            c.toClient->flush();
        }
    }
}

void LocalService::floodStep()
{
    if (!m_flooding)
        return;
    bool anyone = false;
    for (const Client& c : qAsConst(m_clients)) {
        if (!c.toClient || c.toClient->state() != QLocalSocket::ConnectedState)
            continue;
        anyone = true;
        if (c.toClient->bytesToWrite() > 256 * 1024)
            continue;
        QByteArray batch;
        for (int i = 0; i < 200; ++i)
            batch += frame("{\"type\":1,\"message\":{\"seq\":" + QByteArray::number(++m_floodSeq) + "}}");
        c.toClient->write(batch);
    }
    if (anyone)
        QTimer::singleShot(1, this, &LocalService::floodStep);
    else
        QTimer::singleShot(20, this, &LocalService::floodStep);
}

void LocalService::runCommand(const QString& command)
{
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    const QString rest = command.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("send")) {
        // One message: the rest of the command is its JSON text.
        sendToAll(frame(rest.toUtf8()));
    } else if (verb == QLatin1String("raw")) {
        // Bytes exactly as given (base64 of them), in one write.
        sendToAll(QByteArray::fromBase64(rest.toLatin1()));
    } else if (verb == QLatin1String("sendfile")) {
        // Every line of the file is one message; all go in one write.
        QFile file(rest);
        if (!file.open(QIODevice::ReadOnly)) {
            m_log << "error sendfile " << file.errorString() << Qt::endl;
            return;
        }
        QByteArray out;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines)
            if (!line.isEmpty())
                out += frame(line);
        sendToAll(out);
    } else if (verb == QLatin1String("burst")) {
        const int count = rest.toInt();
        QByteArray out;
        for (int i = 1; i <= count; ++i)
            out += frame("{\"type\":1,\"message\":{\"seq\":" + QByteArray::number(i) + "}}");
        sendToAll(out);
    } else if (verb == QLatin1String("flood")) {
        m_flooding = true;
        floodStep();
    } else if (verb == QLatin1String("stop")) {
        m_flooding = false;
    } else if (verb == QLatin1String("close-writer") || verb == QLatin1String("close-reader")) {
        // close-writer: the connection the client writes to.
        const bool writer = verb == QLatin1String("close-writer");
        for (Client& c : m_clients) {
            QLocalSocket* s = writer ? c.fromClient.data() : c.toClient.data();
            if (s) {
                s->abort();
                s->deleteLater();
                m_log << "closed " << (writer ? "writer " : "reader ") << c.id << Qt::endl;
            }
        }
    } else {
        m_log << "error unknown command " << verb << Qt::endl;
        return;
    }
    m_log << "done " << verb << Qt::endl;
}
