#pragma once

#include "downloadedsoftware.h"
#include "zvcore/core/qunqlite.h"
#include "zvcore/core/simplecrypt.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

// The software manager's local settings store: a key-value file whose keys
// and values are both enciphered. It keeps the list of finished downloads
// ("downloaded_software" in "cache/config" under the program folder).
class InternalConfigure : public QObject
{
    Q_OBJECT
public:
    // Opens (creating it and its folder when missing) the file at path.
    explicit InternalConfigure(QString path, QObject* parent = nullptr);
    ~InternalConfigure() override;

    // The deciphered bytes under key; empty when absent or unreadable.
    QVariant value(QString key);
    // Stores value's text enciphered under key; true once it is on disk.
    // A stored value that can no longer be read is copied aside first.
    bool setValue(QString key, QVariant value);

    // New records without a parent, owned by the caller. `unreadable`, when
    // given, tells whether a stored list was there but could not be read.
    static QList<SoftModel::DownloadedSoftware*> loadDownloadedSoftware(bool* unreadable = nullptr);
    // Replaces the stored list; only reads the records. False, with the
    // cause in `error`, when the list did not reach the disk.
    static bool saveDownloadedSoftware(QList<SoftModel::DownloadedSoftware*> list, QString* error = nullptr);

    // The list text: per record "id,name,date,size,path;" with "%", "," and
    // ";" percent-encoded in the three text fields.
    static QList<SoftModel::DownloadedSoftware*> parseDownloadedSoftware(QString text);
    static QString serializeDownloadedSoftware(QList<SoftModel::DownloadedSoftware*> list);

    // <program folder>/cache/config
    static QString configPath();

private:
    void setAsideUnreadableFile();

    QUnQLite database;
    ZVCore::SimpleCrypt cipher;
    QString keyText;
    QString m_path;
    // The file could not be opened although something is there, or a value
    // in it failed authentication: it is copied aside before it is written.
    bool m_unreadable = false;
};
