#pragma once

#include "uninstallstatus.h"

#include "platform/processrunner.h"
#include "zvcore/core/threadqueue.h"

#include <QString>
#include <QThread>

// Runs one uninstall command: waits up to 30 s for it, then, without a time
// limit, for the first process it started; then reports. Under Wine the
// helper program (platform/winhelper.h) runs it inside the prefix, where
// Windows parent ids tell its child, with the arguments' text as written. The command's text comes from whatever
// installer wrote the registry: it reaches the program as its arguments,
// never through a shell, and the program is never killed.
class UninstallTaskThread : public QThread
{
    Q_OBJECT
public:
    explicit UninstallTaskThread(QString command, QObject* parent = nullptr);
    ~UninstallTaskThread() override;

    // The command as the registry holds it, split into the program
    // ("RunDll32", or the text before the first ".exe", keeping an opening
    // quote) and the trimmed arguments. False when neither form fits.
    static bool splitCommand(const QString& command, QString* program, QString* arguments);

    // Callable from any thread: the waits end at once and the finish
    // follows; the uninstaller and what it started run on.
    void abandon();

    QString command;
    // The started process, then the child waited for; Windows process ids
    // when the helper ran it.
    Platform::ProcessEntry processEntry;
    int waitTimeout = 30000; // ms for the command itself

    // What the status bar was told when the command could not be started;
    // empty otherwise. GUI thread: set there before uninstallTaskFinished()
    // arrives through a queued connection.
    QString startFailure() const { return m_startFailure; }

signals:
    void uninstallTaskFinished();

protected:
    void run() override;

private:
    void on_uninstallProcess_started(qint64 processId);
    Platform::ProcessRunner::Result runInPrefix(const Platform::Command& started, const QString& arguments,
                                                const QString& helper, QString* why);
    Platform::ProcessRunner::Result runHere(const Platform::Command& started, QString* why);
    // False for a 32-bit program in the prefix that runner cannot run here.
    static bool runnerCanRun(const QString& windowsProgram, const QString& runner);
    void reportStartFailure(const QString& text);

    Platform::ProcessRunner m_runner;
    QString m_startFailure; // GUI thread
    // From the worker to the GUI thread; last, so that it goes first and
    // drops what would still set m_startFailure.
    ZVCore::ThreadQueue m_statusTexts;
};
