#include "zvcore/core/commonfunc.h"

#include "platform/peresources.h"
#include "platform/registry.h"
#include "zvcore/core/logger.h"

namespace ZVCore {

namespace {

// A damaged registry file is read up to the damage; say so in the log.
void logProblems(const QStringList& problems)
{
    for (const QString& problem : problems)
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "registry:" << problem;
}

} // namespace

QStringList CommonFunc::enumRegKeys(const HKEY& hive, const QString& path, const bool& flag)
{
    QStringList problems;
    const QStringList keys = Platform::registrySubkeys(hive, path, flag, &problems);
    logProblems(problems);
    return keys;
}

QString CommonFunc::getRegKeyValue(const HKEY& hive, const QString& path, const QString& valueName, const bool& flag)
{
    QStringList problems;
    const QString value = Platform::registryValue(hive, path, valueName, flag, &problems);
    logProblems(problems);
    return value;
}

int CommonFunc::getRegKeyIntValue(const HKEY& hive, const QString& path, const QString& valueName, const bool& flag)
{
    return regIntValue(getRegKeyValue(hive, path, valueName, flag));
}

QVector<QPair<QString, QHash<QString, QString>>> CommonFunc::enumRegKeyValues(const HKEY& hive, const QString& path,
                                                                             const bool& flag)
{
    QStringList problems;
    const auto keys = Platform::registrySubkeyValues(hive, path, flag, &problems);
    logProblems(problems);
    return keys;
}

int CommonFunc::regIntValue(const QString& value)
{
    // A DWORD comes as unsigned decimal text; keep its bits, as Windows does.
    const QString text = value.trimmed();
    bool ok = false;
    const uint number = text.toUInt(&ok);
    return ok ? static_cast<int>(number) : text.toInt();
}

QHash<QString, QString> CommonFunc::getRegKeyValues(const HKEY& hive, const QString& path, const bool& flag)
{
    QStringList problems;
    const QHash<QString, QString> values = Platform::registryValues(hive, path, flag, &problems);
    logProblems(problems);
    return values;
}

bool CommonFunc::isWow64()
{
    QStringList problems;
    const bool wow64 = Platform::registryIsWin64(&problems);
    logProblems(problems);
    return wow64;
}

QString CommonFunc::getFileVersion(const QString& filePath)
{
    return Platform::peFileVersion(Platform::hostPathForWindowsPath(filePath));
}

QString CommonFunc::winePrefix()
{
    return Platform::winePrefix();
}

QString CommonFunc::hostPath(const QString& windowsPath, bool* missing)
{
    return Platform::hostPathForWindowsPath(windowsPath, missing);
}

} // namespace ZVCore
