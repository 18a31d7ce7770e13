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

    QString text = decode(content);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = withoutComment(rawLine).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            inSection = end > 0 && line.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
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
