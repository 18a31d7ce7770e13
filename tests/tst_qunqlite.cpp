/*
 * Tests the QUnQLite key-value store: open with a mode, store and fetch byte or string values,
 * commit, close and lastError. A key that is absent, or any key of a store that is not open,
 * fetches as an empty QByteArray, and store fails when the store is read-only or not open. Opening
 * never creates folders, never takes over a file that is not a store, and never writes through a
 * symbolic or hard link placed at the store's name or its journal's name.
 */
#include "zvcore/core/qunqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
    void neverWritesThroughALink_data();
    void neverWritesThroughALink();
};

void TestQUnQLite::storeFetchReplace()
{
    QTemporaryDir dir;
    QUnQLite db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("kv")), QUnQLite::Create));
    QCOMPARE(db.fetch(QByteArray("absent")), QByteArray());
    QVERIFY(db.store(QByteArray("a"), QByteArray("one")));
    // The explicit length of 9 keeps the embedded NUL, so values are handled as binary data, not C
    // strings.
    QVERIFY(db.store(QByteArray("b"), QByteArray("two\0three", 9)));
    // Storing an existing key replaces its value rather than adding a second one.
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
        // The raw mode 4 must create the missing file, since the ReadOnly open below finds the
        // value in it.
        QVERIFY(db.open(path, 4));
        // The QString overloads store UTF-8, as the fromUtf8 on the fetched value expects.
        QVERIFY(db.store(QStringLiteral("key"), QStringLiteral("值")));
    }
    QUnQLite db;
    QVERIFY(db.open(path, QUnQLite::ReadOnly));
    QCOMPARE(QString::fromUtf8(db.fetch(QStringLiteral("key"))), QStringLiteral("值"));
    // A store opened ReadOnly refuses writes.
    QVERIFY(!db.store(QStringLiteral("key"), QStringLiteral("x")));
    db.close();
    QVERIFY(!db.isOpen());
    // After close, fetch returns an empty value instead of failing.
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
    // 4096 bytes of 'z' are not a store, so even with Create the open must fail rather than
    // overwrite the file, and it must set lastError.
    file.write(QByteArray(4096, 'z'));
    file.close();
    QUnQLite db;
    QVERIFY(!db.open(path, QUnQLite::Create));
    QVERIFY(!db.lastError().isEmpty());
    QCOMPARE(db.fetch(QByteArray("a")), QByteArray());
}

void TestQUnQLite::neverWritesThroughALink_data()
{
    QTest::addColumn<QString>("name");     // the store's name, or one of its journals'
    QTest::addColumn<QString>("occupant"); // what stands there
    QTest::addColumn<QByteArray>("userBytes");
    // Each row places a link at the store's name or its journal's name, pointing at a file in a
    // separate user folder.
    QTest::newRow("the store a link to a user's empty file") << "kv" << "link" << QByteArray();
    QTest::newRow("the store a user's file's second name") << "kv" << "hard link" << QByteArray();
    QTest::newRow("the journal a link to a user's file") << "kv-journal" << "link" << QByteArray("the user's own bytes");
}

// The store and its journals are files of ours: a link or second name under
// one of their names goes, and the user's file it named keeps every byte.
void TestQUnQLite::neverWritesThroughALink()
{
    QFETCH(QString, name);
    QFETCH(QString, occupant);
    QFETCH(QByteArray, userBytes);
    QTemporaryDir dir;
    QTemporaryDir users;
    QVERIFY(dir.isValid() && users.isValid());
    const QString usersFile = users.filePath(QStringLiteral("mine"));
    QFile file(usersFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(userBytes) == userBytes.size());
    file.close();
    const QString occupied = dir.filePath(name);
    // The symbolic link is made with QFile::link, and the hard link with the ln tool.
    if (occupant == QLatin1String("link"))
        QVERIFY(QFile::link(usersFile, occupied));
    else
        QCOMPARE(QProcess::execute(QStringLiteral("ln"), {usersFile, occupied}), 0);

    {
        QUnQLite db;
        QVERIFY(db.open(dir.filePath(QStringLiteral("kv")), QUnQLite::Create));
        // This write is the one that would go through the link if the link were followed.
        QVERIFY(db.store(QByteArray("a"), QByteArray("one")));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The user's file keeps its exact bytes; for the empty-file rows it must still be empty.
    QCOMPARE(file.readAll(), userBytes);
    // Nothing new appears beside the user's file either, such as a journal placed next to the
    // link's target.
    QCOMPARE(QDir(users.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("mine")});
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("kv"))).isSymLink());
    QUnQLite db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("kv")), QUnQLite::ReadOnly));
    QCOMPARE(db.fetch(QByteArray("a")), QByteArray("one"));
}

QTEST_GUILESS_MAIN(TestQUnQLite)
#include "tst_qunqlite.moc"
