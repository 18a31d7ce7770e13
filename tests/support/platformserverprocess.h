/*
 * Launches the server program, reads the ports it announces on its first line of standard output
 * into cataloguePort and contentPort, and kills it on stop or destruction. Call start before
 * reading the ports, which stay 0 until then; log gathers standard error across calls.
 */
#pragma once

// Runs the stand-in platform server as a child process on free loopback
// ports. ZV_PLATFORMSERVER and ZV_PLATFORMSAMPLE come from the build.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

class PlatformServerProcess
{
public:
    ~PlatformServerProcess() { stop(); }

    static QString samplePath(const QString& name) { return QStringLiteral(ZV_PLATFORMSAMPLE "/") + name; }

    // The sample catalogue and content unless args name others.
    bool start(QStringList args = QStringList())
    {
        // Each option is appended only when args lacks that flag, so a caller's own value wins.
        if (!args.contains(QStringLiteral("--catalogue")))
            args << QStringLiteral("--catalogue") << samplePath(QStringLiteral("catalogue.json"));
        if (!args.contains(QStringLiteral("--content")))
            args << QStringLiteral("--content") << samplePath(QStringLiteral("content"));
        m_process.setProgram(QStringLiteral(ZV_PLATFORMSERVER));
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(15000);
        QByteArray out;
        // One 15-second deadline bounds all the reads together, so several slow chunks cannot
        // stretch the wait.
        while (!out.contains('\n') && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            out += m_process.readAllStandardOutput();
        }
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^listening catalogue=(\\d+) content=(\\d+|-)")).match(QString::fromUtf8(out));
        if (!m.hasMatch())
            return false;
        // For "listening catalogue=5000 content=-", cataloguePort is 5000 and contentPort 0, since
        // toUInt returns 0 for "-".
        cataloguePort = quint16(m.captured(1).toUInt());
        contentPort = quint16(m.captured(2).toUInt());
        return true;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Everything the server logged so far.
    QString log()
    {
        // Appending keeps output already drained by earlier calls.
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }

    QProcess& process() { return m_process; }

    quint16 cataloguePort = 0;
    quint16 contentPort = 0;

private:
    QProcess m_process;
    QString m_log;
};
