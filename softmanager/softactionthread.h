#pragma once

#include "platform/processrunner.h"
#include "zvcore/core/threadqueue.h"

#include <QMap>
#include <QStringList>
#include <QThread>

#include <mutex>

// The installer queue: runs queued installer files one after another, in
// ascending software id, on its own thread, and waits for each to exit.
class SoftActionThread : public QThread
{
    Q_OBJECT

public:
    explicit SoftActionThread(QObject* parent = nullptr);
    // Drops the queued tasks and leaves a running installer running.
    ~SoftActionThread() override;

    // Queues path for softID unless a task for softID is queued or running.
    void addTask(int softID, QString path);
    // A task for softID is queued or its installer runs.
    bool hasTask(int softID);

signals:
    void on_task_start(int softID);
    void on_task_finlish(int softID);

protected:
    void run() override;

private:
    void runInstaller(const QString& path);
    void showStatus(const QString& text);

    QMap<int, QStringList> m_tasks;
    std::mutex m_mutex; // std::mutex, so that ThreadSanitizer sees it
    bool m_workerActive = false; // guarded by m_mutex; run() will look at the map again
    bool m_quitting = false;     // guarded by m_mutex
    Platform::ProcessRunner m_runner;
    ZVCore::ThreadQueue m_statusTexts; // from the worker to the GUI thread
};

// The status bar's text for an installer that could not be started.
QString installerFailedText(const QString& path);

// The status text for an installer that the Windows-program runner cannot
// run on this machine (a 32-bit one where only 64-bit programs run).
QString installerCannotRunText(const QString& path);

// The program-wide installer queue; the store page creates it.
extern SoftActionThread* actionThread;
