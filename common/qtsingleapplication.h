#pragma once

#include <QApplication>
#include <QLockFile>
#include <QString>

#include <memory>

class QLocalServer;

// An application of which one instance runs per executable and user. The
// first start holds a lock and serves messages on a local socket; later
// starts find the lock taken and can send that instance a message.
//
// The identity is the executable's full path, compared without regard to
// letter case; lock and socket live in the user's private runtime folder.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(int& argc, char** argv, bool guiEnabled = true);
    ~QtSingleApplication() override;

    // Decided once at construction: the answer never changes afterwards.
    bool isRunning() const;

    // Sends message to the running instance and waits up to timeout
    // milliseconds in all for it to be received. False when this is the
    // running instance, or nothing answered in time.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The identity's key, derived from the executable's path.
    QString id() const { return m_id; }

    static QString idForExecutable(const QString& filePath);

signals:
    void messageReceived(const QString& message);

private slots:
    void on_server_newConnection();

private:
    QString m_id;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_running = false;
};
