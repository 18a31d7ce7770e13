#include "common/qtsingleapplication.h"

#include "common/singleinstancemessage.h"
#include "platform/userpaths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

// The receiver answers with one byte once it has emitted the message.
const char kAck = 'A';

} // namespace

QString QtSingleApplication::idForExecutable(const QString& filePath)
{
    QFileInfo info(filePath);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = info.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("zvsingle-") + QString::fromLatin1(hash.toHex().left(20));
}

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
{
    m_id = idForExecutable(applicationFilePath());
    const QString dir = Platform::userRuntimeDir();
    if (dir.isEmpty()) {
        // No private folder to meet in: run on our own rather than not at all.
        qWarning("Single instance check unavailable: no private runtime folder");
        return;
    }
    m_socketPath = dir + QLatin1Char('/') + m_id;

    m_lock.reset(new QLockFile(m_socketPath + QStringLiteral(".lock")));
    // Only a lock whose owner has died is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_running = true;
        m_lock.reset();
        return;
    }

    // We hold the lock, so any socket left here belongs to a dead instance.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        qWarning("Single instance server failed: %s", qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::on_server_newConnection);
}

QtSingleApplication::~QtSingleApplication()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

bool QtSingleApplication::isRunning() const
{
    return m_running;
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (!m_running || m_socketPath.isEmpty())
        return false;

    QDeadlineTimer deadline(qMax(0, timeout));
    QLocalSocket socket;
    // The running instance may hold the lock but not listen yet: try again
    // until the time is up.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 500))))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }

    const QByteArray frame = SingleInstanceMessage::frame(message);
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == kAck;
}

void QtSingleApplication::on_server_newConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("done").toBool())
                return;
            const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            QString message;
            switch (SingleInstanceMessage::read(buffer, &message)) {
            case SingleInstanceMessage::NeedMore:
                socket->setProperty("buffer", buffer);
                return;
            case SingleInstanceMessage::TooLong:
                socket->abort();
                return;
            case SingleInstanceMessage::Complete:
                break;
            }
            socket->setProperty("done", true);
            socket->setProperty("buffer", QVariant());
            emit messageReceived(message);
            socket->write(&kAck, 1);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}
