#include "softthread.h"

#include "catalogue.h"
#include "platform/ownfile.h"
#include "platform/registry.h"
#include "platform/winereg.h"
#include "platform/winhelper.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>

using ZVCore::CommonFunc;

namespace ZVThread {

namespace {

const QString uninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString wow64UninstallKey = QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString unknownText = QStringLiteral("未知");

// The date a file was made, "yyyy-MM-dd"; the last change where the file
// system keeps no birth time.
QString creationDate(const QFileInfo& file)
{
    const QDateTime born = file.birthTime();
    return (born.isValid() ? born : file.lastModified()).toString(QStringLiteral("yyyy-MM-dd"));
}

// "yyyyMMdd" written "yyyy-MM-dd"; empty for anything but eight digits
// that form a valid date.
QString dateText(const QString& text)
{
    if (text.size() != 8)
        return QString();
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return QString();
        digits[i] = c - '0';
    }
    const QDate date(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                     digits[6] * 10 + digits[7]);
    if (!date.isValid())
        return QString();
    // The digits as they are: "yyyy-MM-dd" of a valid date.
    QString written(10, Qt::Uninitialized);
    QChar* out = written.data();
    const QChar* in = text.constData();
    std::copy(in, in + 4, out);
    out[4] = QLatin1Char('-');
    std::copy(in + 4, in + 6, out + 5);
    out[7] = QLatin1Char('-');
    std::copy(in + 6, in + 8, out + 8);
    return written;
}

// The first part of an icon text: quotes removed, up to the first ",".
QString iconFilePath(const QString& text)
{
    const QChar* in = text.constData();
    const int size = text.size();
    int end = 0;
    int quotes = 0;
    for (; end < size && in[end] != QLatin1Char(','); ++end)
        quotes += in[end] == QLatin1Char('"');
    if (quotes == 0)
        return end == size ? text : text.left(end);
    QString path(end - quotes, Qt::Uninitialized);
    QChar* out = path.data();
    for (int i = 0; i < end; ++i) {
        if (in[i] != QLatin1Char('"'))
            *out++ = in[i];
    }
    return path;
}

// The values of an uninstall key that the scan reads.
enum Field { ReleaseType, IsMinorUpgrade, DisplayName, UninstallString, SystemComponent, ParentKeyName, DisplayVersion,
             InstallDate, Publisher, DisplayIcon, EstimatedSize, FieldCount };
using Fields = std::array<QString, FieldCount>;

// The fields from a key's values (by upper-case name, as the registry gives
// them); null where the key has no such value. One walk over the values,
// not a look-up per field.
Fields readFields(const QHash<QString, QString>& values)
{
    static const struct
    {
        QString name;
        Field field;
    } names[] = {{QStringLiteral("RELEASETYPE"), ReleaseType},         {QStringLiteral("ISMINORUPGRADE"), IsMinorUpgrade},
                 {QStringLiteral("DISPLAYNAME"), DisplayName},         {QStringLiteral("UNINSTALLSTRING"), UninstallString},
                 {QStringLiteral("SYSTEMCOMPONENT"), SystemComponent}, {QStringLiteral("PARENTKEYNAME"), ParentKeyName},
                 {QStringLiteral("DISPLAYVERSION"), DisplayVersion},   {QStringLiteral("INSTALLDATE"), InstallDate},
                 {QStringLiteral("PUBLISHER"), Publisher},             {QStringLiteral("DISPLAYICON"), DisplayIcon},
                 {QStringLiteral("ESTIMATEDSIZE"), EstimatedSize}};
    Fields fields;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& name = it.key();
        // Length, first and last letter tell these names apart; the full
        // comparison then runs about once per value.
        for (const auto& known : names) {
            if (known.name.size() == name.size() && known.name.at(0) == name.at(0)
                && known.name.at(name.size() - 1) == name.at(name.size() - 1) && known.name == name) {
                fields[known.field] = it.value();
                break;
            }
        }
    }
    return fields;
}

} // namespace

SoftThread::SoftThread(QObject* parent)
    : QThread(parent)
{
}

SoftThread::~SoftThread()
{
    wait();
}

void SoftThread::abandon()
{
    m_runner.abandon();
}

void SoftThread::readLiveRegistry()
{
    // While Windows programs run, Wine writes its files only now and then:
    // what was installed or removed meanwhile is in the server alone.
    if (!Platform::copyLiveRegistry(ZVCore::Configure::getWindowsRunner(), &m_runner) && !m_runner.abandoned())
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot read the registry Wine holds";
}

void SoftThread::startUninstallScan()
{
    taskType = 2;
    start(QThread::InheritPriority);
}

void SoftThread::startUpdateScan()
{
    // The scan reads the whole catalogue: a cached one still being read is
    // filled in first.
    Catalogue::completeFill();
    taskType = 3;
    m_catalogue.clear();
    m_codes.clear();
    m_versions.clear();
    for (Software* entry : qAsConst(storeSoftwares)) {
        m_catalogue.append(entry);
        m_codes.append(entry->productCode());
        m_versions.append(entry->version());
    }
    start(QThread::InheritPriority);
}

QList<Software*> SoftThread::scanKey(HKEY hive, const QString& keyPath, bool flag, const QStringList& productIcons,
                                     QStringList* displayNames)
{
    QList<Software*> result;
    // Every key with all of its values, read in one look; each value by
    // its upper-case name.
    const auto keys = CommonFunc::enumRegKeyValues(hive, keyPath, flag);
    for (const auto& entry : keys) {
        const QString& key = entry.first;
        const Fields values = readFields(entry.second);
        const QString& releaseType = values[ReleaseType];
        const QString& displayName = values[DisplayName];
        const QString& uninstallString = values[UninstallString];
        if (releaseType == QLatin1String("Security Update") || releaseType == QLatin1String("Update")
            || values[IsMinorUpgrade] == QLatin1String("0") || displayName.isEmpty() || uninstallString.isEmpty()
            || values[SystemComponent] == QLatin1String("1") || !values[ParentKeyName].isEmpty())
            continue;

        const QString& installDate = values[InstallDate];
        const QString& publisher = values[Publisher];
        const QString& displayIcon = values[DisplayIcon];
        const QString& iconText = displayIcon.isEmpty() ? uninstallString : displayIcon;

        // The texts gathered first and set in one go: one block per entry.
        Software::TextValues texts;
        texts[Software::InstallDate] = installDate.isEmpty() ? unknownText : dateText(installDate);
        texts[Software::Name] = displayName;
        texts[Software::UninstallString] = uninstallString;
        texts[Software::Publisher] = publisher.isEmpty() ? unknownText : publisher;
        texts[Software::Icon] = iconText;
        texts[Software::ProductCode] = key;
        texts[Software::Version] = values[DisplayVersion];

        QString iconPath;
        bool versionFromFile = false;
        if (!iconText.contains(QLatin1String("MsiExec.exe"))) {
            iconPath = iconFilePath(iconText);
            versionFromFile = true;
        } else {
            for (const QString& productIcon : productIcons) {
                if (productIcon.contains(key)) {
                    iconPath = iconFilePath(productIcon);
                    break;
                }
            }
        }
        bool missing = false;
        const QString hostPath = iconPath.isEmpty() ? QString() : CommonFunc::hostPath(iconPath, &missing);
        // A path whose folder is not there needs no look at the disk.
        if (!hostPath.isEmpty() && !missing) {
            const QFileInfo file(hostPath);
            // Only a regular file is an icon file: a FIFO or a device named
            // here would stall the scan.
            if (file.isFile()) {
                texts[Software::Icon] = iconPath;
                if (versionFromFile) {
                    const QString fileVersion = CommonFunc::getFileVersion(hostPath);
                    if (!fileVersion.isEmpty())
                        texts[Software::Version] = fileVersion;
                }
                if (installDate.isEmpty())
                    texts[Software::InstallDate] = creationDate(file);
            }
        }
        auto* software = new Software(nullptr);
        software->setTexts(texts);
        software->estimatedSize = CommonFunc::regIntValue(values[EstimatedSize]);
        if (displayNames)
            displayNames->append(displayName);
        result.append(software);
    }
    return result;
}

QList<Software*> SoftThread::scanCurrentUserUninstallKey(QStringList productIcons)
{
    return scanKey(HKEY_CURRENT_USER, uninstallKey, true, productIcons);
}

QList<Software*> SoftThread::scanUninstallKey(QStringList productIcons)
{
    return scanKey(HKEY_LOCAL_MACHINE, uninstallKey, true, productIcons);
}

QList<Software*> SoftThread::scanWow64UninstallKey(QStringList productIcons)
{
    if (!CommonFunc::isWow64())
        return QList<Software*>();
    return scanKey(HKEY_LOCAL_MACHINE, wow64UninstallKey, false, productIcons);
}

QList<Software*> SoftThread::scanInstalledSoftware()
{
    // One look at each registry file and each folder for the whole scan.
    const Platform::RegistryReadScope readScope;
    const Platform::FolderReadScope folderScope;
    QStringList productIcons;
    const QString products = QStringLiteral("Installer\\Products");
    for (const QString& product : CommonFunc::enumRegKeys(HKEY_CLASSES_ROOT, products, true)) {
        const QString icon = CommonFunc::getRegKeyValue(HKEY_CLASSES_ROOT, products + QLatin1Char('\\') + product,
                                                        QStringLiteral("ProductIcon"), true);
        if (!icon.isEmpty())
            productIcons.append(icon);
    }

    // The cache folder is not made here: without it the list is not written.
    // The old list is written over and cut to the new length, not emptied
    // first: a file cut to nothing and written again is flushed to disk at
    // its close on ext4, which the scan would wait for.
    // Only into a file of ours in a folder of ours: a link, FIFO or second
    // name under either name is never written through.
    const QString cacheFolder = CommonFunc::currentPath() + QStringLiteral("/cache");
    QFile list;
    if (Platform::isOwnFolder(cacheFolder, Platform::OwnFolderAccess::Shared))
        Platform::openOwnFileForWriting(&list, cacheFolder + QStringLiteral("/installedlist"), Platform::OwnFileWrite::Update);

    QList<Software*> kept;
    QSet<QString> names;
    // Each scan with the display names its entries were given, so that the
    // merge does not read them back from the entries.
    struct Scan
    {
        QList<Software*> entries;
        QStringList names;
    } scans[3];
    scans[0].entries = scanKey(HKEY_CURRENT_USER, uninstallKey, true, productIcons, &scans[0].names);
    scans[1].entries = scanKey(HKEY_LOCAL_MACHINE, uninstallKey, true, productIcons, &scans[1].names);
    if (CommonFunc::isWow64())
        scans[2].entries = scanKey(HKEY_LOCAL_MACHINE, wow64UninstallKey, false, productIcons, &scans[2].names);
    for (const Scan& scan : scans) {
        for (int i = 0; i < scan.entries.size(); ++i) {
            Software* software = scan.entries.at(i);
            const QString& name = scan.names.at(i);
            if (names.contains(name)) {
                delete software;
                continue;
            }
            names.insert(name);
            software->id = kept.size() + 1;
            kept.append(software);
        }
    }

    if (list.isOpen()) {
        QByteArray text("++++++++++++++++++++++++++++++++++ \r\n");
        for (const Software* software : kept) {
            software->appendUtf8(Software::Name, text);
            text += '|';
            software->appendUtf8(Software::ProductCode, text);
            text += '|';
            software->appendUtf8(Software::Version, text);
            text += "\r\n";
        }
        // A list not written in full is left empty, not mixed with the old one.
        const bool written = list.write(text) == text.size();
        list.resize(written ? text.size() : 0);
        list.close();
    }
    return kept;
}

QVector<QPair<int, QString>> SoftThread::matchUpdates(const QList<Software*>& installed, const QStringList& codes,
                                                      const QStringList& versions)
{
    QStringList lowerCodes;
    lowerCodes.reserve(codes.size());
    for (const QString& code : codes)
        lowerCodes.append(code.toLower());
    QVector<bool> taken(codes.size(), false);
    QVector<QPair<int, QString>> result;
    for (const Software* program : installed) {
        const QString installedCode = program->productCode().toLower();
        for (int i = 0; i < lowerCodes.size(); ++i) {
            // An empty code is contained in every code: it would offer an
            // unrelated catalogue entry as the update of any program.
            if (taken.at(i) || codes.at(i).trimmed().isEmpty() || !installedCode.contains(lowerCodes.at(i))
                || !CommonFunc::checkSoftWareVersion(program->version(), versions.value(i)))
                continue;
            taken[i] = true;
            result.append(qMakePair(i, program->version()));
            break;
        }
    }
    return result;
}

QList<Software*> SoftThread::matchUpdates(const QList<Software*>& installed, const QList<Software*>& catalogue)
{
    QStringList codes;
    QStringList versions;
    for (const Software* entry : catalogue) {
        codes.append(entry->productCode());
        versions.append(entry->version());
    }
    QList<Software*> result;
    for (const auto& match : matchUpdates(installed, codes, versions)) {
        Software* entry = catalogue.at(match.first);
        entry->setOldVersion(match.second);
        result.append(entry);
    }
    return result;
}

void SoftThread::deliverUpdates(const QVector<QPair<int, QString>>& matches)
{
    QList<Software*> result;
    for (const auto& match : matches) {
        // An entry the catalogue dropped meanwhile is left out.
        Software* entry = m_catalogue.value(match.first).data();
        if (!entry)
            continue;
        entry->setOldVersion(match.second);
        result.append(entry);
    }
    m_catalogue.clear();
    emit on_updatesoftlist_result(result);
}

void SoftThread::run()
{
    if (taskType == 2 || taskType == 3)
        readLiveRegistry();
    switch (taskType) {
    case 2: {
        const QList<Software*> found = scanInstalledSoftware();
        m_results.post([this, found] { emit on_uninstllsoftlist_result(found); });
        break;
    }
    case 3: {
        const QList<Software*> installed = scanInstalledSoftware();
        const QVector<QPair<int, QString>> matches =
            m_codes.isEmpty() ? QVector<QPair<int, QString>>() : matchUpdates(installed, m_codes, m_versions);
        qDeleteAll(installed);
        m_results.post([this, matches] { deliverUpdates(matches); });
        break;
    }
    default:
        break;
    }
}

} // namespace ZVThread
