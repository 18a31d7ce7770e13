#include "zvcore/core/commonfunc.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace ZVCore {

namespace {

QString windowsFolderAsWindowsPath()
{
    const QString root = CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE,
        QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion"), QStringLiteral("SystemRoot"), true);
    if (root.trimmed().isEmpty())
        return QStringLiteral("C:\\windows");
    QString path = root.trimmed();
    while (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString withoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString findBelow(const QDir& folder, const QString& fileName, int depth)
{
    // Deep enough for the driver store; stops a link loop.
    if (depth > 32)
        return QString();
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& file : files) {
        if (file.fileName().compare(fileName, Qt::CaseInsensitive) == 0)
            return file.absoluteFilePath();
    }
    const QFileInfoList folders = folder.entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& sub : folders) {
        const QString found = findBelow(QDir(sub.absoluteFilePath()), fileName, depth + 1);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

QString CommonFunc::getWindowsFolder()
{
    return withoutTrailingSeparator(hostPath(windowsFolderAsWindowsPath()));
}

QString CommonFunc::getSystemFolder()
{
    return withoutTrailingSeparator(hostPath(windowsFolderAsWindowsPath() + QStringLiteral("\\system32")));
}

QString CommonFunc::findFile(const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return QString();
    const QDir root(Platform::prefixPathWithoutCase(hostPath(folder)));
    if (!root.exists())
        return QString();
    return findBelow(root, fileName, 0);
}

QString CommonFunc::pathBelow(const QString& folder, const QString& relative)
{
    QString joined = hostPath(folder);
    for (const QString& part : relative.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts))
        joined += QLatin1Char('/') + part;
    return Platform::prefixPathWithoutCase(joined);
}

} // namespace ZVCore
