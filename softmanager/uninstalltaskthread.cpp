#include "uninstalltaskthread.h"

#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"

UninstallTaskThread::UninstallTaskThread(QString command, QObject* parent)
    : QThread(parent)
    , command(command)
{
}

UninstallTaskThread::~UninstallTaskThread()
{
    wait();
}

bool UninstallTaskThread::splitCommand(const QString& command, QString* program, QString* arguments)
{
    QString text = command;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    program->clear();
    arguments->clear();
    if (text.startsWith(QLatin1String("RunDll32 "), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("RunDll32.exe "), Qt::CaseInsensitive)) {
        *program = QStringLiteral("RunDll32");
        *arguments = text.mid(text.indexOf(QLatin1Char(' ')) + 1).trimmed();
        return true;
    }
    const int exe = text.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
    if (exe < 0)
        return false;
    // Only the first ".exe" ends the program: later ones belong to the
    // arguments ("/log=C:\t\u.exe.log").
    *program = text.left(exe);
    QString rest = text.mid(exe + 4);
    if (program->startsWith(QLatin1Char('"')) && rest.startsWith(QLatin1Char('"'))) {
        // The closing quote of a quoted program, and the blanks after it.
        rest.remove(0, 1);
    } else if (rest.startsWith(QLatin1String("\" "))) {
        rest.remove(0, 2);
    }
    *arguments = rest.trimmed();
    return true;
}

void UninstallTaskThread::on_uninstallProcess_started(qint64 processId)
{
    processEntry.processId = processId;
}

void UninstallTaskThread::run()
{
    QString program;
    QString arguments;
    const QString runner = ZVCore::Configure::getWindowsRunner();
    Platform::Command started;
    QString why;
    bool startable = splitCommand(command, &program, &arguments);
    if (startable) {
        // The Windows program the runner starts: quotes gone, ".exe" back.
        QString windowsProgram = program;
        windowsProgram.remove(QLatin1Char('"'));
        windowsProgram = windowsProgram.trimmed();
        if (windowsProgram.compare(QLatin1String("RunDll32"), Qt::CaseInsensitive) != 0)
            windowsProgram += QStringLiteral(".exe");
        if (program.remove(QLatin1Char('"')).trimmed().isEmpty()) {
            startable = false;
            why = QStringLiteral("no program before .exe");
        } else {
            startable = Platform::windowsProgramCommand(windowsProgram, arguments, runner, &started, &why);
        }
    } else {
        why = QStringLiteral("neither a RunDll32 nor an .exe command");
    }

    Platform::ProcessRunner::Result result = Platform::ProcessRunner::FailedToStart;
    if (startable) {
        Platform::ProcessRunner process;
        Platform::RunOptions options;
        options.groupLeader = true; // what it leaves behind stays findable
        options.timeoutMs = waitTimeout;
        options.waitForWineServer = false; // after the child, below
        options.started = [this](qint64 id) { on_uninstallProcess_started(id); };
        result = process.run(started, &why, options);
    }
    if (result == Platform::ProcessRunner::FailedToStart) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "cannot start uninstall command" << command << "-" << why;
    }

    if (processEntry.processId > 0) {
        Platform::ProcessEntry child;
        if (Platform::firstChildProcess(processEntry.processId, &child)) {
            processEntry = child;
            Platform::waitForProcessEnd(child.processId);
        }
    }
    // Wine writes its registry files when its server ends; the finish check
    // reads them. An uninstaller still running keeps the server up: no wait.
    if (result == Platform::ProcessRunner::Exited)
        Platform::waitForWineServer(started.program);
    emit uninstallTaskFinished();
}
