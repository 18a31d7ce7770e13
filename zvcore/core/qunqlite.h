#pragma once

#include <QByteArray>
#include <QString>

// A key-value file. Every store is a transaction of its own, committed
// before store() returns, so a crash at any moment leaves each key with its
// old or its new value and the file whole. Kept in an SQLite database.
class QUnQLite
{
public:
    // Values of open()'s mode; Create opens for reading and writing and
    // creates the file when it is missing (its folder must exist).
    enum OpenMode { ReadOnly = 1, ReadWrite = 2, Create = 4 };

    QUnQLite();
    ~QUnQLite();
    QUnQLite(const QUnQLite&) = delete;
    QUnQLite& operator=(const QUnQLite&) = delete;

    // False when the file cannot be opened, is not a store, or is missing
    // without Create.
    bool open(const QString& path, int mode);
    bool isOpen() const;
    // The bytes stored under key; empty when the key is absent.
    QByteArray fetch(const QByteArray& key);
    QByteArray fetch(const QString& key) { return fetch(key.toUtf8()); }
    // Replaces what was stored under key; true once it is on disk.
    bool store(const QByteArray& key, const QByteArray& value);
    bool store(const QString& key, const QString& value) { return store(key.toUtf8(), value.toUtf8()); }
    // Every store commits by itself: true while the file is open.
    bool commit();
    void close();

    QString lastError() const { return m_lastError; }

private:
    bool fail(const QString& what);

    QString m_connection;
    bool m_open = false;
    bool m_readOnly = false;
    QString m_lastError;
};
