#pragma once

// A FIFO on disk, for tests of code that must never open one and wait for
// a writer. Made with mkfifo(1); released by opening it for reading and
// writing, which never blocks and gives a reader stuck in open() its writer.

#include <QAtomicInt>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

inline bool makeFifo(const QString& path)
{
    return QProcess::execute(QStringLiteral("mkfifo"), QStringList{path}) == 0;
}

inline void releaseFifo(const QString& path)
{
    QFile fifo(path);
    if (fifo.open(QIODevice::ReadWrite))
        fifo.close();
}

// Releases the FIFO after 10 s unless disarmed first: a call that waits on
// a reader stuck in the FIFO returns, and the test can say so and end.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString& path)
    {
        m_thread.reset(QThread::create([this, path]() {
            for (int i = 0; i < 200 && !m_disarmed.loadAcquire(); ++i)
                QThread::msleep(50);
            if (!m_disarmed.loadAcquire()) {
                m_released.storeRelease(1);
                releaseFifo(path);
            }
        }));
        m_thread->start();
    }
    ~FifoWatchdog() { disarm(); }

    // Stops the watchdog; true when it had to release the FIFO.
    bool disarm()
    {
        m_disarmed.storeRelease(1);
        m_thread->wait();
        return m_released.loadAcquire();
    }

private:
    QAtomicInt m_disarmed{0};
    QAtomicInt m_released{0};
    std::unique_ptr<QThread> m_thread;
};
