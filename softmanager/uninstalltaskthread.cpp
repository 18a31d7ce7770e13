#include "uninstalltaskthread.h"

#include "uninstallstatus.h"

#include "platform/registry.h"
#include "platform/userpaths.h"
#include "platform/windowsrunner.h"
#include "platform/winhelper.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"

#include <QFile>
#include <QTemporaryFile>

UninstallTaskThread::UninstallTaskThread(QString command, QObject* parent)
    : QThread(parent)
    , command(command)
{
}

UninstallTaskThread::~UninstallTaskThread()
{
    wait();
}

void UninstallTaskThread::abandon()
{
    m_runner.abandon();
}

bool UninstallTaskThread::splitCommand(const QString& command, QString* program, QString* arguments)
{
    // The text as the registry holds it: a doubled backslash would reach
    // the program as two ("_?=C:\\Program Files\\X" makes NSIS refuse).
    const QString& text = command;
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
    QString uninstaller = command.trimmed(); // as the user is told of it
    QString failure;                         // what the user is told when nothing starts
    bool startable = splitCommand(command, &program, &arguments);
    if (startable) {
        // The Windows program the runner starts: quotes gone, ".exe" back.
        QString windowsProgram = program;
        windowsProgram.remove(QLatin1Char('"'));
        windowsProgram = windowsProgram.trimmed();
        if (windowsProgram.compare(QLatin1String("RunDll32"), Qt::CaseInsensitive) != 0)
            windowsProgram += QStringLiteral(".exe");
        uninstaller = windowsProgram;
        if (program.remove(QLatin1Char('"')).trimmed().isEmpty()) {
            startable = false;
            why = QStringLiteral("no program before .exe");
        } else if (!runnerCanRun(windowsProgram, runner)) {
            // Wine would fail to start it with no more than an error number.
            startable = false;
            why = QStringLiteral("a 32-bit Windows program, which %1 cannot run here").arg(runner);
            failure = uninstallerCannotRunText(windowsProgram);
        } else {
            startable = Platform::windowsProgramCommand(windowsProgram, arguments, runner, &started, &why);
        }
    } else {
        why = QStringLiteral("neither a RunDll32 nor an .exe command");
    }

    Platform::ProcessRunner::Result result = Platform::ProcessRunner::FailedToStart;
    if (startable) {
        const QString helper = Platform::isWineRunner(runner) ? Platform::windowsHelperPath() : QString();
        result = helper.isEmpty() ? runHere(started, &why) : runInPrefix(started, arguments, helper, &why);
    }
    if (result == Platform::ProcessRunner::FailedToStart) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "cannot start uninstall command" << command << "-" << why;
        reportStartFailure(failure.isEmpty() ? uninstallerFailedText(uninstaller) : failure);
    } else if (result != Platform::ProcessRunner::Abandoned) {
        // The row's finish check reads the registry: it sees what the
        // uninstaller did even while other Windows programs keep Wine from
        // writing its files.
        if (!Platform::copyLiveRegistry(runner, &m_runner) && !m_runner.abandoned())
            loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot read the registry Wine holds";
    }
    emit uninstallTaskFinished();
}

bool UninstallTaskThread::runnerCanRun(const QString& windowsProgram, const QString& runner)
{
    // Only a file the prefix holds can be looked at ("MsiExec.exe" and
    // "RunDll32" are Wine's own, of the prefix's architecture).
    bool missing = true;
    const QString file = Platform::hostPathForWindowsPath(windowsProgram, &missing);
    return missing || file == windowsProgram || Platform::windowsRunnerCanRun(file, runner);
}

void UninstallTaskThread::reportStartFailure(const QString& text)
{
    // Set on the GUI thread, before the finish arrives there: the queue
    // hands it over in order.
    m_statusTexts.post([this, text] {
        m_startFailure = text;
        showUninstallStatus(text);
    });
}

Platform::ProcessRunner::Result UninstallTaskThread::runHere(const Platform::Command& started, QString* why)
{
    Platform::RunOptions options;
    options.groupLeader = true; // what it leaves behind stays findable
    options.timeoutMs = waitTimeout;
    options.started = [this](qint64 id) { on_uninstallProcess_started(id); };
    const Platform::ProcessRunner::Result result = m_runner.run(started, why, options);
    if (result == Platform::ProcessRunner::FailedToStart || result == Platform::ProcessRunner::Abandoned)
        return result;
    Platform::ProcessEntry child;
    if (processEntry.processId > 0 && Platform::firstChildProcess(processEntry.processId, &child)) {
        processEntry = child;
        if (!m_runner.waitForProcessEnd(child.processId))
            return Platform::ProcessRunner::Abandoned;
    }
    return result;
}

Platform::ProcessRunner::Result UninstallTaskThread::runInPrefix(const Platform::Command& started, const QString& arguments,
                                                                 const QString& helper, QString* why)
{
    // The helper starts the command, waits for it up to waitTimeout, then
    // for its first child as Windows counts children, and says which.
    QTemporaryFile report(Platform::userRuntimeDir() + QStringLiteral("/uninstall-XXXXXX.txt"));
    if (!report.open()) {
        *why = QStringLiteral("no private folder for the helper's report");
        return Platform::ProcessRunner::FailedToStart;
    }
    report.close();
    Platform::Command inPrefix = started;
    // The arguments' text as one: the helper puts it on the command line as
    // it stands.
    inPrefix.arguments = QStringList{helper, QStringLiteral("run"), QString::number(qMax(0, waitTimeout)), started.arguments.value(0)};
    if (!arguments.isEmpty())
        inPrefix.arguments << arguments;
    Platform::RunOptions options;
    options.outputFile = report.fileName();
    Platform::ProcessRunner::Result result = m_runner.run(inPrefix, why, options);
    if (result != Platform::ProcessRunner::Exited)
        return result;

    bool startedLine = false;
    QFile lines(report.fileName());
    if (lines.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : lines.read(64 * 1024).split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() >= 2 && fields.at(0) == "started") {
                startedLine = true;
                processEntry.processId = fields.at(1).toLongLong();
            } else if (fields.size() >= 2 && fields.at(0) == "child") {
                const qint64 parent = processEntry.processId;
                processEntry.processId = fields.at(1).toLongLong();
                processEntry.parentProcessId = parent;
                processEntry.exeFile = QString::fromUtf8(line.trimmed().mid(fields.at(0).size() + fields.at(1).size() + 2));
            } else if (fields.size() >= 2 && fields.at(0) == "error") {
                *why = QStringLiteral("Windows error %1").arg(QString::fromLatin1(fields.at(1)));
            }
        }
    }
    // Only the helper's own word says the command started: a helper Wine
    // could not load (another architecture than the prefix's) says nothing.
    if (!startedLine) {
        if (why->isEmpty())
            *why = QStringLiteral("the helper reported no start (exit code %1)").arg(m_runner.exitCode());
        return Platform::ProcessRunner::FailedToStart;
    }
    return result;
}
