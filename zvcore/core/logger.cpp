#include "zvcore/core/logger.h"

#include "zvcore/core/commonfunc.h"
#include "platform/ownfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstring>

namespace ZVCore {

namespace {

// Categories carry the level through Qt's message handler.
const char* const kCategories[] = {"zv.trace", "zv.debug", "zv.info", "zv.warning", "zv.error", "zv.fatal"};
const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

QtMessageHandler g_previousHandler = nullptr;
QMutex g_fileMutex;
std::atomic<bool> g_offTerminal{false};
thread_local bool t_handling = false;

int levelOfType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return Logger::Debug;
    case QtInfoMsg:
        return Logger::Info;
    case QtWarningMsg:
        return Logger::Warning;
    case QtCriticalMsg:
        return Logger::Error;
    case QtFatalMsg:
        break;
    }
    return Logger::Fatal;
}

int levelOfCategory(const char* category)
{
    if (!category)
        return -1;
    for (int i = 0; i < 6; ++i) {
        if (std::strcmp(category, kCategories[i]) == 0)
            return i;
    }
    return -1;
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool offTerminal = g_offTerminal;
    int level = levelOfCategory(context.category);
    // The program's folder, where the log lies, is known once the
    // application object is; a message of the log's own writing is not
    // logged again.
    const bool logKnown = QCoreApplication::instance() || qEnvironmentVariableIsSet("ZV_PROGRAM_DIR");
    if ((level < 0 && !offTerminal) || t_handling || !logKnown) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    // Another's message (Qt's own, a qDebug()) names its category where its
    // source file is not known.
    QString source;
    if (level < 0) {
        level = levelOfType(type);
        source = context.file ? QStringLiteral("%1:%2 %3").arg(QString::fromUtf8(context.file),
                                                                QString::number(context.line),
                                                                QString::fromUtf8(context.function ? context.function : ""))
                              : QString::fromUtf8(context.category ? context.category : "default");
    } else {
        source = QStringLiteral("%1:%2 %3").arg(QString::fromUtf8(context.file ? context.file : ""),
                                                QString::number(context.line),
                                                QString::fromUtf8(context.function ? context.function : ""));
    }
    const QString line = QStringLiteral("%1 [%2] %3 - %4")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                  QLatin1String(kLevelNames[level]), source, message);
    t_handling = true;
    {
        QMutexLocker lock(&g_fileMutex);
        // Only into a file of ours in a folder of ours: a link, FIFO or
        // second name under either name is replaced, never written through.
        const QString path = loggerInstance()->logFilePath();
        QFile file;
        if (Platform::makeOwnFolder(QFileInfo(path).absolutePath(), Platform::OwnFolderAccess::Shared)
            && Platform::openOwnFileForWriting(&file, path, Platform::OwnFileWrite::Append)) {
            file.write(line.toUtf8());
            file.write("\n");
        }
    }
    t_handling = false;
    if (g_previousHandler && (!offTerminal || type == QtFatalMsg))
        g_previousHandler(type, context, line);
}

} // namespace

Logger::Logger()
{
    g_previousHandler = qInstallMessageHandler(messageHandler);
}

void Logger::keepMessagesOffTerminal()
{
    g_offTerminal = true;
    loggerInstance();
}

Logger* loggerInstance()
{
    static Logger* instance = new Logger();
    return instance;
}

QString Logger::logFilePath() const
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("zevra");
    return CommonFunc::currentPath() + QStringLiteral("/log/") + name + QStringLiteral(".log");
}

QDebug Logger::write(LogLevel level, const char* file, int line, const char* function)
{
    const int index = qBound(0, static_cast<int>(level), 5);
    QMessageLogger logger(file, line, function, kCategories[index]);
    QDebug stream = index >= Warning ? (index >= Error ? logger.critical() : logger.warning())
                                     : (index == Info ? logger.info() : logger.debug());
    stream.noquote();
    return stream;
}

} // namespace ZVCore
