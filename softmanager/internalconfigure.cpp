/*
 * Keeps settings in an encrypted key-value store file and reads and writes the finished-downloads
 * list. Each key is encrypted with the store's key text, and each value is encrypted by the cipher
 * with that storage key's bytes passed along. A value that will not decrypt, or a non-empty file
 * that will not open, marks the store unreadable. The next write then first keeps a copy of the
 * file beside it. The downloads list is one stored text of records written by
 * serializeDownloadedSoftware and read back by parseDownloadedSoftware.
 */
#include "internalconfigure.h"

#include "platform/ownfile.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/storekeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

const char* const kDownloadedSoftwareKey = "downloaded_software";

// "%" is escaped first, so an escape already in the text survives. For example, "a,b%" becomes
// "a%25" then "a%2Cb%25", and a literal "%2C" is stored as "%252C" and reads back as "%2C".
QString escapeField(QString text)
{
    // A NUL would end the stored text early and lose every later record.
    text.remove(QChar(0));
    text.replace(QLatin1Char('%'), QLatin1String("%25"));
    text.replace(QLatin1Char(','), QLatin1String("%2C"));
    text.replace(QLatin1Char(';'), QLatin1String("%3B"));
    return text;
}

// One left-to-right pass: "%2541" reads as "%41", never as "A".
QString unescapeField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Needs two characters after the "%". A "%" near the end, or followed by any other code,
        // is copied as it stands.
        if (c == QLatin1Char('%') && i + 2 < text.size()) {
            const QString code = text.mid(i + 1, 2).toUpper();
            if (code == QLatin1String("25") || code == QLatin1String("2C") || code == QLatin1String("3B")) {
                // The code is hex for the character itself: "2C" is 44, a comma.
                out.append(QChar(code.toUShort(nullptr, 16)));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// A number field as the list writes it: ASCII digits, after a "-" when
// negative. Anything else (blanks, a "+", other digits) is no number and
// reads as 0, as does a value past the field's range.
template<typename T>
T readNumber(const QString& field)
{
    // "-" alone, an empty field, "+7" and "12a" all give 0. "3000000000" also gives 0 for int,
    // because it lies outside int's range even though it parses as a long long.
    const int start = field.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (field.size() == start)
        return 0;
    for (int i = start; i < field.size(); ++i) {
        const ushort c = field.at(i).unicode();
        if (c < '0' || c > '9')
            return 0;
    }
    bool ok = false;
    const qlonglong value = field.toLongLong(&ok, 10);
    if (!ok || value < qlonglong(std::numeric_limits<T>::min()) || value > qlonglong(std::numeric_limits<T>::max()))
        return 0;
    return T(value);
}

// Fetched and decrypted bytes are cut at the first NUL, so nothing after it is read as part of the
// value.
QByteArray upToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

InternalConfigure::InternalConfigure(QString path, QObject* parent)
    : QObject(parent)
    , m_path(path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // A folder that cannot be made is only logged; the open that follows then fails on its own.
    if (!Platform::makeOwnFolder(folder, Platform::OwnFolderAccess::Shared))
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "cannot create" << folder;
    if (!database.open(path, QUnQLite::Create)) {
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "cannot open" << path << "-" << database.lastError();
        // A missing or empty file that fails to open is not marked unreadable, so a first write
        // does not try to set anything aside.
        m_unreadable = QFileInfo(path).size() > 0;
    }
    cipher.setKey(ZVCore::storeCipherKey());
    keyText = ZVCore::storeKeyText();
}

InternalConfigure::~InternalConfigure()
{
    database.close();
}

QString InternalConfigure::configPath()
{
    return ZVCore::CommonFunc::currentPath() + QDir::separator() + QStringLiteral("cache/config");
}

QVariant InternalConfigure::value(QString key)
{
    const QString storageKey = ZVCore::CommonFunc::encryptString(key, keyText);
    const QString stored = QString::fromUtf8(upToNul(database.fetch(storageKey)));
    const QByteArray plain = cipher.decryptToByteArray(stored, storageKey.toUtf8());
    // Marking happens only here and in setValue; the flag is cleared only when the file is set
    // aside.
    if (cipher.lastError() != ZVCore::SimpleCrypt::ErrorNoError)
        m_unreadable = true;
    return QVariant(plain);
}

bool InternalConfigure::setValue(QString key, QVariant value)
{
    // A byte array is taken as UTF-8 text; any other type goes through its string form.
    const QString text = value.type() == QVariant::ByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
    const QString storageKey = ZVCore::CommonFunc::encryptString(key, keyText);
    // The stored value for this key is decrypted again, so a write never overwrites a value this
    // build cannot read without keeping it first.
    if (!m_unreadable && database.isOpen()) {
        // Look before overwriting: a value this build cannot read is kept.
        const QString stored = QString::fromUtf8(upToNul(database.fetch(storageKey)));
        cipher.decryptToByteArray(stored, storageKey.toUtf8());
        m_unreadable = cipher.lastError() != ZVCore::SimpleCrypt::ErrorNoError;
    }
    if (m_unreadable)
        setAsideUnreadableFile();
    const QString cipherText = cipher.encryptToString(text, storageKey.toUtf8());
    // An empty cipher text means encryption failed; the store is left untouched and the call
    // returns false.
    if (cipherText.isEmpty())
        return false;
    return database.store(storageKey, cipherText);
}

void InternalConfigure::setAsideUnreadableFile()
{
    // Cleared first, so a failed copy or rename does not repeat the set-aside on every later
    // write.
    m_unreadable = false;
    QString aside = m_path + QStringLiteral(".unreadable-")
                    + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // On a name clash, any "~n" already added is cut off before the next number goes on:
    // "<name>~1", then "<name>~2", and so on.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QLatin1Char('~') + QString::number(n);
    bool kept;
    if (database.isOpen()) {
        // The open store stays in use; only a copy of its current file is kept.
        kept = QFile::copy(m_path, aside);
    } else {
        // Not a store at all: move it out of the way and start a new one.
        kept = QFile::rename(m_path, aside);
        if (kept && !database.open(m_path, QUnQLite::Create))
            loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
                << "cannot open" << m_path << "-" << database.lastError();
    }
    if (kept)
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "unreadable settings kept as" << aside;
    else
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "cannot keep unreadable settings" << m_path << "as" << aside;
}

QList<SoftModel::DownloadedSoftware*> InternalConfigure::loadDownloadedSoftware(bool* unreadable)
{
    QString text;
    {
        // The store lives only in this block, so its destructor closes the database before parsing
        // starts.
        InternalConfigure store(configPath(), nullptr);
        text = QString::fromUtf8(upToNul(store.value(QLatin1String(kDownloadedSoftwareKey)).toByteArray()));
        if (unreadable)
            *unreadable = store.m_unreadable;
    }
    return parseDownloadedSoftware(text);
}

bool InternalConfigure::saveDownloadedSoftware(QList<SoftModel::DownloadedSoftware*> list, QString* error)
{
    InternalConfigure store(configPath(), nullptr);
    // The whole list replaces the stored value; records missing from the list are gone after the
    // write.
    const QVariant value(serializeDownloadedSoftware(list).toUtf8());
    if (store.setValue(QLatin1String(kDownloadedSoftwareKey), value))
        return true;
    loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
        << "finished downloads not saved to" << store.m_path << "-" << store.database.lastError();
    if (error)
        *error = store.database.lastError();
    return false;
}

QString InternalConfigure::serializeDownloadedSoftware(QList<SoftModel::DownloadedSoftware*> list)
{
    QString text;
    for (const SoftModel::DownloadedSoftware* record : qAsConst(list)) {
        if (!record)
            continue;
        // Each record is written as id, name, date, size, path, closed by ";". The escaping keeps
        // "," and ";" out of the text fields.
        text += QString::number(record->softID) + QLatin1Char(',');
        text += escapeField(record->name()) + QLatin1Char(',');
        text += escapeField(record->completedDate()) + QLatin1Char(',');
        // The full 64-bit size: packages of 2 GiB and more keep their size.
        text += QString::number(record->fileSize) + QLatin1Char(',');
        text += escapeField(record->filePath()) + QLatin1Char(';');
    }
    return text;
}

QList<SoftModel::DownloadedSoftware*> InternalConfigure::parseDownloadedSoftware(QString text)
{
    QList<SoftModel::DownloadedSoftware*> list;
    // The final ";" leaves an empty last piece. It has one field, so the size check below skips
    // it, as it does any damaged record.
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString& piece : pieces) {
        const QStringList fields = piece.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (fields.size() != 5)
            continue;
        // Records are made without a parent; the caller owns and must delete every one in the
        // returned list.
        auto* record = new SoftModel::DownloadedSoftware(nullptr);
        record->softID = readNumber<int>(fields.at(0));
        record->setName(unescapeField(fields.at(1)));
        record->setCompletedDate(unescapeField(fields.at(2)));
        record->fileSize = readNumber<qint64>(fields.at(3));
        record->setFilePath(unescapeField(fields.at(4)));
        list.append(record);
    }
    return list;
}
