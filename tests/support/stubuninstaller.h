#pragma once

// A stand-in for the Windows-program runner: a shell script that records
// the arguments it gets (NUL-separated, in <folder>/args) and acts by the
// name of the Windows program it is asked to start:
//   *record.exe  exits at once
//   *spawn.exe   leaves a child behind (its id in child-pid) that ends after
//                a second, leaving child-done
//   *slow.exe    writes its id to slow-pid and runs for 10 s, with no child
//   *gate.exe    runs until the file "open" appears
//   *linger.exe  leaves a child behind (its id in child-pid) that runs until
//                the file "open" appears
//   *fail.exe    fails: exits with 2 and removes nothing
// Before it exits, a "system.reg.after" in the prefix replaces "system.reg"
// (the uninstaller removed its key).

#include "zvcore/core/configure.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

class StubUninstaller
{
public:
    explicit StubUninstaller(const QString& folder) : m_folder(folder)
    {
        QFile script(runnerPath());
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n"
                     "dir='" + QFile::encodeName(folder) + "'\n"
                     "printf '%s\\0' \"$@\" > \"$dir/args\"\n"
                     "case \"$1\" in\n"
                     "  *record.exe) ;;\n"
                     "  *spawn.exe) (sleep 1; touch \"$dir/child-done\") & echo $! > \"$dir/child-pid\" ;;\n"
                     "  *slow.exe) echo $$ > \"$dir/slow-pid\"; exec sleep 10 ;;\n"
                     "  *gate.exe) n=0; while [ ! -e \"$dir/open\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done ;;\n"
                     "  *linger.exe) (n=0; while [ ! -e \"$dir/open\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done) &\n"
                     "    echo $! > \"$dir/child-pid\" ;;\n"
                     "  *fail.exe) exit 2 ;;\n"
                     "esac\n"
                     "if [ -e \"$WINEPREFIX/system.reg.after\" ]; then mv \"$WINEPREFIX/system.reg.after\" \"$WINEPREFIX/system.reg\"; fi\n"
                     "exit 0\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }

    QString runnerPath() const { return m_folder + QStringLiteral("/stub-runner"); }
    void use() const { ZVCore::Configure::setWindowsRunner(runnerPath()); }

    // The arguments of the last start; empty when nothing started.
    QStringList arguments() const
    {
        QFile file(m_folder + QStringLiteral("/args"));
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        QByteArray data = file.readAll();
        data.chop(1);
        QStringList list;
        for (const QByteArray& item : data.split('\0'))
            list << QString::fromUtf8(item);
        return list;
    }
    bool started() const { return QFile::exists(m_folder + QStringLiteral("/args")); }
    QString file(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    qint64 number(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    void reset() const { QFile::remove(file(QStringLiteral("args"))); }

private:
    QString m_folder;
};
