#pragma once

#include "../support/privateruntime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The stand-in local service as a child process; it inherits the test's
// runtime folder.
class LocalServiceProcess
{
public:
    explicit LocalServiceProcess(const QStringList& args = QStringList(),
                                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                                 const QString& program = QStringLiteral(ZV_LOCALSERVICE_PATH))
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
    }

    ~LocalServiceProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return waitForLine(QStringLiteral("listening ")); }

    void command(const QString& text)
    {
        m_process.write(text.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
    }

    // Sends a command and waits until the service has carried it out.
    bool run(const QString& text)
    {
        command(text);
        return waitForLine(QStringLiteral("done ") + text.section(QLatin1Char(' '), 0, 0));
    }

    // Waits for the next output line starting with prefix; lines before it
    // are passed over. pump runs between reads (the test's main loop).
    bool waitForLine(const QString& prefix, QString* line = nullptr, int timeoutMs = 10000,
                     const std::function<void()>& pump = {})
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_cursor < m_lines.size()) {
                const QString l = m_lines.at(m_cursor++);
                if (l.startsWith(prefix)) {
                    if (line)
                        *line = l;
                    return true;
                }
            }
            if (timer.elapsed() > timeoutMs)
                return false;
            if (pump)
                pump();
            m_process.waitForReadyRead(pump ? 5 : 50);
            readLines();
        }
    }

    // Every line so far, read or not.
    QStringList lines()
    {
        m_process.waitForReadyRead(0);
        readLines();
        return m_lines;
    }

    // Lines that start with prefix, without it.
    QStringList linesStartingWith(const QString& prefix)
    {
        QStringList out;
        for (const QString& l : lines())
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        return out;
    }

private:
    void readLines()
    {
        m_buffer += m_process.readAllStandardOutput();
        int cut;
        while ((cut = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(cut));
            m_buffer.remove(0, cut + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    int m_cursor = 0;
};

// Open descriptors and threads of this process, to see that nothing leaks.
inline int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}

inline int runningThreads()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size();
}
