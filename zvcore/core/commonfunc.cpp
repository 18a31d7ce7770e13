#include "zvcore/core/commonfunc.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>
#include <QVector>

namespace ZVCore {

QString CommonFunc::currentPath()
{
    const QString overridden = QString::fromLocal8Bit(qgetenv("ZV_PROGRAM_DIR"));
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QCoreApplication::applicationDirPath();
}

QString CommonFunc::encryptString(const QString& key, const QString& keyText)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(key.toUtf8(), keyText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString CommonFunc::getFileNameFormUrl(const QString& url)
{
    return QUrl(url).fileName();
}

void CommonFunc::setForegroundWindow(WId window)
{
    QWidget* widget = QWidget::find(window);
    if (!widget)
        return;
    widget = widget->window();
    widget->raise();
    widget->activateWindow();
}

namespace {

// Splits "1.02.3" into its parts with leading zeros dropped, so that parts
// of any length compare as numbers without converting them. Returns false
// for anything that is not digits and dots.
bool versionParts(const QString& text, QVector<QString>* parts)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QStringList pieces = trimmed.split(QLatin1Char('.'));
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            return false;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        int start = 0;
        while (start < piece.size() - 1 && piece.at(start) == QLatin1Char('0'))
            ++start;
        parts->append(piece.mid(start));
    }
    return true;
}

int compareNumberText(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool CommonFunc::checkSoftWareVersion(const QString& installedVersion, const QString& availableVersion)
{
    QVector<QString> installed;
    QVector<QString> available;
    if (!versionParts(installedVersion, &installed) || !versionParts(availableVersion, &available))
        return false;

    const int count = qMax(installed.size(), available.size());
    const QString zero = QStringLiteral("0");
    for (int i = 0; i < count; ++i) {
        const QString& a = i < installed.size() ? installed.at(i) : zero;
        const QString& b = i < available.size() ? available.at(i) : zero;
        const int order = compareNumberText(a, b);
        if (order != 0)
            return order < 0;
    }
    return false;
}

} // namespace ZVCore
