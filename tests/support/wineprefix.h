#pragma once

// A small Wine prefix of the test's own: system.reg written in Wine's text
// format, drive C: under drive_c with dosdevices/c: pointing at it, and
// WINEPREFIX set to it for the life of the object. Its Windows folders are
// spelt as a prefix made by wineboot spells them ("windows/inf",
// "system32/drivers", "system32/catroot").

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

struct RegKey
{
    QString path; // below HKEY_LOCAL_MACHINE, "\" separated
    QList<QPair<QString, QString>> values;
};

class WinePrefix
{
public:
    explicit WinePrefix(bool win64 = true)
        : m_win64(win64)
        , m_oldPrefix(qgetenv("WINEPREFIX"))
    {
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("drive_c/windows/inf"));
        root.mkpath(QStringLiteral("drive_c/windows/system32/drivers"));
        root.mkpath(QStringLiteral("drive_c/windows/system32/catroot"));
        root.mkpath(QStringLiteral("dosdevices"));
        QFile::link(QStringLiteral("../drive_c"), root.filePath(QStringLiteral("dosdevices/c:")));
        qputenv("WINEPREFIX", QFile::encodeName(m_dir.path()));
        writeSystemReg({});
    }

    ~WinePrefix()
    {
        if (m_oldPrefix.isNull())
            qunsetenv("WINEPREFIX");
        else
            qputenv("WINEPREFIX", m_oldPrefix);
    }

    QString path() const { return m_dir.path(); }

    // The prefix's file for a path of drive C: ("windows\\INF\\oem1.inf"),
    // each part that exists found without regard to case, as Windows finds
    // it; the parts that do not exist keep the spelling given.
    QString driveC(const QString& windowsRelative) const
    {
        QString relative = windowsRelative;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QString path = m_dir.path() + QStringLiteral("/drive_c");
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            path += QLatin1Char('/') + onDisk(path, part);
        return path;
    }

    // Gives an existing folder of drive C: another spelling ("windows\\inf"
    // to "INF"), as another Windows version or tool may have made it.
    bool respell(const QString& windowsRelative, const QString& newName) const
    {
        const QString from = driveC(windowsRelative);
        const QString to = QFileInfo(from).path() + QLatin1Char('/') + newName;
        return from == to || QDir().rename(from, to);
    }

    bool writeDriveC(const QString& windowsRelative, const QByteArray& content) const
    {
        const QString path = driveC(windowsRelative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    bool writeSystemReg(const QList<RegKey>& keys) const
    {
        QByteArray text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=";
        text += m_win64 ? "win64" : "win32";
        text += "\n\n";
        for (const RegKey& key : keys) {
            text += '[' + escaped(key.path) + "] 1700000000\n";
            for (const auto& value : key.values)
                text += '"' + escaped(value.first) + "\"=\"" + escaped(value.second) + "\"\n";
            text += '\n';
        }
        QFile file(m_dir.path() + QStringLiteral("/system.reg"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

private:
    static QString onDisk(const QString& folder, const QString& name)
    {
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (entries.contains(name))
            return name;
        for (const QString& entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
        return name;
    }

    static QByteArray escaped(const QString& text)
    {
        QByteArray out;
        for (const QChar c : text) {
            if (c == QLatin1Char('\\'))
                out += "\\\\";
            else if (c == QLatin1Char('"'))
                out += "\\\"";
            else if (c.unicode() < 0x80)
                out += char(c.unicode());
            else
                out += "\\x" + QByteArray::number(c.unicode(), 16);
        }
        return out;
    }

    QTemporaryDir m_dir;
    bool m_win64;
    QByteArray m_oldPrefix;
};

} // namespace TestSupport
