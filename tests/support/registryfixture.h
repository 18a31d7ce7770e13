#pragma once

// A Wine prefix in a temporary folder whose registry files the test writes
// in Wine's text format: uninstall keys, product icons, the prefix's arch.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

class RegistryFixture
{
public:
    using Values = QList<QPair<QString, QByteArray>>; // name, data as written after "="

    RegistryFixture()
    {
        qputenv("WINEPREFIX", QFile::encodeName(m_dir.path()));
        QDir(m_dir.path()).mkpath(QStringLiteral("drive_c"));
        QDir(m_dir.path()).mkpath(QStringLiteral("dosdevices"));
        QFile::link(QStringLiteral("../drive_c"), m_dir.path() + QStringLiteral("/dosdevices/c:"));
    }

    bool isValid() const { return m_dir.isValid(); }
    QString prefix() const { return m_dir.path(); }

    // A string value in Wine's escaping.
    static QByteArray str(const QString& text)
    {
        QByteArray out("\"");
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u == '\\' || u == '"')
                out += '\\' + QByteArray(1, static_cast<char>(u));
            else if (u < 0x20 || u > 0x7e)
                out += "\\x" + QByteArray::number(u, 16).rightJustified(4, '0');
            else
                out += static_cast<char>(u);
        }
        return out + '"';
    }
    static QByteArray dword(quint32 value) { return "dword:" + QByteArray::number(value, 16).rightJustified(8, '0'); }

    // Keys of HKLM (machine) or HKCU, path relative to the hive.
    void addKey(bool machine, const QString& path, const Values& values)
    {
        QByteArray& text = machine ? m_machine : m_user;
        text += "\n[" + QByteArray(path.toUtf8()).replace("\\", "\\\\") + "] 1700000000\n#time=1da0e3c5b9c2e4a\n";
        for (const auto& value : values)
            text += str(value.first) + '=' + value.second + '\n';
    }

    // A program's uninstall key; wow64 puts it under Wow6432Node.
    void addUninstall(bool machine, const QString& key, const Values& values, bool wow64 = false)
    {
        addKey(machine,
               QStringLiteral("Software\\%1Microsoft\\Windows\\CurrentVersion\\Uninstall\\%2")
                   .arg(wow64 ? QStringLiteral("Wow6432Node\\") : QString(), key),
               values);
    }

    // Writes system.reg and user.reg.
    bool write(const QByteArray& arch = "win64")
    {
        return writeFile(QStringLiteral("system.reg"), "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch="
                                                           + arch + "\n" + m_machine)
            && writeFile(QStringLiteral("user.reg"), "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch="
                                                         + arch + "\n" + m_user);
    }

    // A file at a path below drive C: ("Program Files/App/app.exe").
    QString addFile(const QString& relative, const QByteArray& data)
    {
        const QString path = m_dir.path() + QStringLiteral("/drive_c/") + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QString();
        return path;
    }

    bool writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_machine;
    QByteArray m_user;
};
