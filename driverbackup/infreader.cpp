#include "infreader.h"

#include <QStringList>
#include <QTextCodec>

namespace {

QString decode(const QByteArray& content)
{
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    return QTextCodec::codecForUtfText(content, utf8)->toUnicode(content);
}

// The line without its comment; quotes protect ";".
QString withoutComment(const QString& line)
{
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted)
            return line.left(i);
    }
    return line;
}

// The file's lines without comments, trimmed, empty ones left out.
QStringList infLines(const QByteArray& content)
{
    QString text = decode(content);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = withoutComment(rawLine).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// The name of the section a "[...]" line opens; null for other lines.
QString sectionName(const QString& line)
{
    if (!line.startsWith(QLatin1Char('[')))
        return QString();
    const int end = line.indexOf(QLatin1Char(']'));
    return end > 0 ? line.mid(1, end - 1).trimmed() : QStringLiteral("");
}

QString unquoted(const QString& value)
{
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

QString infValue(const QByteArray& content, const QString& key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    const QString section = key.left(slash).trimmed();
    const QString entry = key.mid(slash + 1).trimmed();

    bool inSection = false;
    for (const QString& line : infLines(content)) {
        const QString name = sectionName(line);
        if (!name.isNull()) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (line.left(equals).trimmed().compare(entry, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = unquoted(line.mid(equals + 1).trimmed());
        return value.isNull() ? QStringLiteral("") : value;
    }
    return QString();
}

QStringList infSectionEntries(const QByteArray& content, const QString& section)
{
    const QString decorated = section + QLatin1Char('.');
    QStringList entries;
    bool inSection = false;
    for (const QString& line : infLines(content)) {
        const QString name = sectionName(line);
        if (!name.isNull()) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0 || name.startsWith(decorated, Qt::CaseInsensitive);
            continue;
        }
        if (!inSection)
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        const QString entry = unquoted((equals < 0 ? line : line.left(equals)).trimmed());
        if (!entry.isEmpty() && !entries.contains(entry, Qt::CaseInsensitive))
            entries.append(entry);
    }
    return entries;
}
