#pragma once

#include <QDebug>

namespace ZVCore {

// One line per write(): time, level, source file, line and function, then
// what the caller streams. Lines go to
// <program folder>/log/<application name>.log, and to the debug output
// unless the program keeps its messages off the terminal (below).
class Logger
{
public:
    // From here on every message of the process goes to the log alone:
    // the logger's lines, qDebug()s and Qt's own warnings, none to the
    // terminal (a fatal one goes to both). For a program's start, before
    // its application object.
    static void keepMessagesOffTerminal();

    enum LogLevel { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

    QDebug write(LogLevel level, const char* file, int line, const char* function);
    QDebug write(int level, const char* file, int line, const char* function)
    {
        return write(static_cast<LogLevel>(level), file, line, function);
    }

    QString logFilePath() const;

private:
    friend Logger* loggerInstance();
    Logger();
};

Logger* loggerInstance();

} // namespace ZVCore

using ZVCore::Logger;
using ZVCore::loggerInstance;
