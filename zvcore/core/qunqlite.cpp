#include "zvcore/core/qunqlite.h"
#include "platform/ownfile.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
QAtomicInt connectionCounter;
}

QUnQLite::QUnQLite()
    : m_connection(QStringLiteral("zvcore-qunqlite-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

QUnQLite::~QUnQLite()
{
    close();
}

bool QUnQLite::fail(const QString& what)
{
    m_lastError = what;
    return false;
}

bool QUnQLite::open(const QString& path, int mode)
{
    close();
    m_lastError.clear();
    const bool create = mode & Create;
    m_readOnly = !create && !(mode & ReadWrite);
    if (!create && !QFileInfo(path).isFile())
        return fail(QStringLiteral("no such file: %1").arg(path));

    // SQLite opens its file and journals by name, following links: a link,
    // FIFO or second name under one of them goes first, so that the store
    // and its journals are files of ours.
    if (!m_readOnly) {
        for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QString error;
            if (!Platform::freeOwnFileName(path + suffix, &error))
                return fail(QStringLiteral("%1: %2").arg(path + suffix, error));
        }
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        if (m_readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open()) {
            m_lastError = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // Full sync: a committed store survives a power cut, not only a crash.
            bool ok = query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            if (ok && !m_readOnly)
                ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kv (k BLOB PRIMARY KEY, v BLOB NOT NULL)"));
            // Reading the schema fails on a file that is not a store.
            if (ok)
                ok = query.exec(QStringLiteral("SELECT count(*) FROM kv"));
            if (ok)
                m_open = true;
            else
                m_lastError = query.lastError().text();
        }
    }
    if (!m_open) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    return m_open;
}

bool QUnQLite::isOpen() const
{
    return m_open;
}

QByteArray QUnQLite::fetch(const QByteArray& key)
{
    if (!m_open)
        return QByteArray();
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT v FROM kv WHERE k = ?"));
    query.addBindValue(key);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return QByteArray();
    }
    return query.next() ? query.value(0).toByteArray() : QByteArray();
}

bool QUnQLite::store(const QByteArray& key, const QByteArray& value)
{
    if (!m_open)
        return fail(QStringLiteral("not open"));
    if (m_readOnly)
        return fail(QStringLiteral("opened read-only"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return fail(db.lastError().text());
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)"));
        query.addBindValue(key);
        // Never NULL: an empty value is stored as empty bytes.
        query.addBindValue(value.isNull() ? QByteArray("") : value);
        if (!query.exec()) {
            m_lastError = query.lastError().text();
            query.finish();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        m_lastError = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool QUnQLite::commit()
{
    return m_open;
}

void QUnQLite::close()
{
    if (!m_open)
        return;
    m_open = false;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}
