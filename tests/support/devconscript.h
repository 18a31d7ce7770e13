#pragma once

// A devcon of the test's own: a shell script written where the driver
// tool's worker looks for devcon.exe, for programs that do not carry the
// stand-in devcon as a resource (so the worker keeps this one). Every call
// is appended to "calls" in the script's folder. While the file "hold"
// exists, a call first creates "running" and then waits for "hold" to go.
// "update" ends with the code written in "update-exit" (0 when none;
// "crash" ends the script by a signal); "driverfiles" lists no file.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace TestSupport {

class DevconScript
{
public:
    // programDir: the folder that ZV_PROGRAM_DIR names; state lives in
    // stateDir.
    DevconScript(const QString& programDir, const QString& stateDir)
        : m_path(programDir + QStringLiteral("/devcon.exe"))
        , m_state(stateDir)
    {
        QDir().mkpath(programDir);
        QDir().mkpath(stateDir);
        install();
    }

    bool install() const
    {
        const QByteArray script =
            "#!/bin/sh\n"
            "state='" + QFile::encodeName(m_state) + "'\n"
            "printf '%s\\n' \"$*\" >> \"$state/calls\"\n"
            "if [ -e \"$state/hold\" ]; then\n"
            "    : > \"$state/running\"\n"
            "    n=0; while [ -e \"$state/hold\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\n"
            "fi\n"
            "[ \"$1\" = /r ] && shift\n"
            "case \"$1\" in\n"
            "driverfiles) exit 0 ;;\n"
            "update)\n"
            "    code=0\n"
            "    [ -f \"$state/update-exit\" ] && code=$(cat \"$state/update-exit\")\n"
            "    [ \"$code\" = crash ] && kill -KILL $$\n"
            "    exit \"$code\" ;;\n"
            "esac\n"
            "exit 3\n";
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
            return false;
        file.close();
        return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool remove() const { return QFile::remove(m_path); }
    QString path() const { return m_path; }

    void hold() const { touch(QStringLiteral("hold")); }
    void release() const { QFile::remove(m_state + QStringLiteral("/hold")); }
    bool running() const { return QFile::exists(m_state + QStringLiteral("/running")); }
    void setUpdateExit(const QByteArray& code) const { write(QStringLiteral("update-exit"), code); }

    QStringList calls() const
    {
        QFile file(m_state + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void reset() const
    {
        for (const char* name : {"hold", "running", "calls", "update-exit"})
            QFile::remove(m_state + QLatin1Char('/') + QLatin1String(name));
    }

private:
    void touch(const QString& name) const { write(name, QByteArray()); }
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(m_state + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    QString m_path;
    QString m_state;
};

} // namespace TestSupport
