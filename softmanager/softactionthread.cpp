#include "softactionthread.h"

#include "statusbar.h"
#include "platform/windowsrunner.h"
#include "platform/winhelper.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"

#include <QFileInfo>


SoftActionThread* actionThread = nullptr;

SoftActionThread::SoftActionThread(QObject* parent)
    : QThread(parent)
{
}

SoftActionThread::~SoftActionThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.clear();
        m_quitting = true;
    }
    // The installer is the user's: stop waiting for it, never end it.
    m_runner.abandon();
    wait();
}

void SoftActionThread::addTask(int softID, QString path)
{
    bool startWorker = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quitting || m_tasks.contains(softID))
            return;
        m_tasks.insert(softID, QStringList() << path);
        if (!m_workerActive) {
            m_workerActive = true;
            startWorker = true;
        }
    }
    if (!startWorker)
        return;
    // A worker that has just found the map empty may still be returning from
    // run(), and start() does nothing until it has.
    if (QThread::currentThread() != this)
        wait();
    start();
}

bool SoftActionThread::hasTask(int softID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.contains(softID);
}

void SoftActionThread::run()
{
    for (;;) {
        int id = 0;
        QString path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quitting || m_tasks.isEmpty()) {
                m_workerActive = false;
                return;
            }
            id = m_tasks.firstKey();
            path = m_tasks.first().value(0);
        }

        emit on_task_start(id);
        runInstaller(path);

        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_quitting)
                return;
            m_tasks.remove(id);
        }
        emit on_task_finlish(id);
    }
}

void SoftActionThread::runInstaller(const QString& path)
{
    Platform::Command command;
    QString why;
    if (!Platform::installerCommand(path, ZVCore::Configure::getWindowsRunner(), &command, &why)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot run installer:" << why;
        showStatus(installerFailedText(path));
        return;
    }
    if (command.throughWindowsRunner && !Platform::windowsRunnerCanRun(path, command.program)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "cannot run installer:" << path << "is a 32-bit Windows program, which" << command.program << "cannot run here";
        showStatus(installerCannotRunText(path));
        return;
    }
    if (m_runner.run(command, &why) == Platform::ProcessRunner::FailedToStart) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot start installer" << path << "-" << why;
        showStatus(installerFailedText(path));
        return;
    }
    // The pages' finish checks read the registry: they see what the
    // installer wrote even while other Windows programs keep Wine from
    // writing its files. The quit's abandon() ends this wait too.
    if (command.throughWindowsRunner && !Platform::copyLiveRegistry(command.program, &m_runner) && !m_runner.abandoned())
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot read the registry Wine holds";
}

// From the worker: the status bar lives on the GUI thread.
void SoftActionThread::showStatus(const QString& text)
{
    showStatusLater(m_statusTexts, text);
}

QString installerFailedText(const QString& path)
{
    return QStringLiteral("安装程序启动失败: ") + QFileInfo(path).fileName();
}

QString installerCannotRunText(const QString& path)
{
    return QStringLiteral("%1 是32位Windows安装程序，本系统不能运行32位Windows程序，安装包仍保留在下载目录中")
        .arg(QFileInfo(path).fileName());
}
