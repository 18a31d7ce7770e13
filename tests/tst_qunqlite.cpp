#include "zvcore/core/qunqlite.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestQUnQLite : public QObject
{
    Q_OBJECT

private slots:
    void storeFetchReplace();
    void valuesSurviveClose();
    void openModes();
    void notAStore();
};

void TestQUnQLite::storeFetchReplace()
{
    QTemporaryDir dir;
    QUnQLite db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("kv")), QUnQLite::Create));
    QCOMPARE(db.fetch(QByteArray("absent")), QByteArray());
    QVERIFY(db.store(QByteArray("a"), QByteArray("one")));
    QVERIFY(db.store(QByteArray("b"), QByteArray("two\0three", 9)));
    QVERIFY(db.store(QByteArray("a"), QByteArray("uno")));
    QCOMPARE(db.fetch(QByteArray("a")), QByteArray("uno"));
    QCOMPARE(db.fetch(QByteArray("b")), QByteArray("two\0three", 9));
    QVERIFY(db.commit());
}

void TestQUnQLite::valuesSurviveClose()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kv"));
    {
        QUnQLite db;
        QVERIFY(db.open(path, 4));
        QVERIFY(db.store(QStringLiteral("key"), QStringLiteral("值")));
    }
    QUnQLite db;
    QVERIFY(db.open(path, QUnQLite::ReadOnly));
    QCOMPARE(QString::fromUtf8(db.fetch(QStringLiteral("key"))), QStringLiteral("值"));
    QVERIFY(!db.store(QStringLiteral("key"), QStringLiteral("x")));
    db.close();
    QVERIFY(!db.isOpen());
    QCOMPARE(db.fetch(QStringLiteral("key")), QByteArray());
}

void TestQUnQLite::openModes()
{
    QTemporaryDir dir;
    QUnQLite db;
    // Without Create a missing file stays missing.
    QVERIFY(!db.open(dir.filePath(QStringLiteral("missing")), QUnQLite::ReadWrite));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
    // No folder is made.
    QVERIFY(!db.open(dir.filePath(QStringLiteral("no/such/folder/kv")), QUnQLite::Create));
    QVERIFY(!db.store(QByteArray("a"), QByteArray("b")));
}

void TestQUnQLite::notAStore()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'z'));
    file.close();
    QUnQLite db;
    QVERIFY(!db.open(path, QUnQLite::Create));
    QVERIFY(!db.lastError().isEmpty());
    QCOMPARE(db.fetch(QByteArray("a")), QByteArray());
}

QTEST_GUILESS_MAIN(TestQUnQLite)
#include "tst_qunqlite.moc"
