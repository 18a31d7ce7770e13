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

#include <cstring>

namespace ZVCore {

namespace {

// Categories carry the level through Qt's message handler.
const char* const kCategories[] = {"zv.trace", "zv.debug", "zv.info", "zv.warning", "zv.error", "zv.fatal"};
const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

QtMessageHandler g_previousHandler = nullptr;
QMutex g_fileMutex;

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
    const int level = levelOfCategory(context.category);
    if (level < 0) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    const QString line = QStringLiteral("%1 [%2] %3:%4 %5 - %6")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                  QLatin1String(kLevelNames[level]),
                                  QString::fromUtf8(context.file ? context.file : ""),
                                  QString::number(context.line),
                                  QString::fromUtf8(context.function ? context.function : ""),
                                  message);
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
    if (g_previousHandler)
        g_previousHandler(type, context, line);
}

} // namespace

Logger::Logger()
{
    g_previousHandler = qInstallMessageHandler(messageHandler);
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
