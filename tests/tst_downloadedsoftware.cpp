/*
 * Checks the downloaded-software record through Qt's meta-object system and its one owner. Its own
 * five properties must come in a fixed order, each readable and writable, and a new record must be
 * empty. The file size must keep values past the 32-bit range and read back as decimal text. The
 * download manager page must take ownership of each record it saves, ignore a null one, and delete
 * its records when it is destroyed.
 */
#include "downloadedsoftware.h"
#include "downloadmanagertab.h"

#include <QMetaProperty>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

class TestDownloadedSoftware : public QObject
{
    Q_OBJECT
private slots:
    void propertiesInStoredOrder();
    void newRecordIsEmpty();
    void fileSize_data();
    void fileSize();
    void downloadManagerKeepsTheRecords();
};

void TestDownloadedSoftware::propertiesInStoredOrder()
{
    const QMetaObject& meta = SoftModel::DownloadedSoftware::staticMetaObject;
    QStringList names;
    // Starting at propertyOffset skips the properties inherited from QObject, so only the record's
    // own declarations are walked, in the order they are declared.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        QVERIFY(meta.property(i).isReadable());
        QVERIFY(meta.property(i).isWritable());
        names << QString::fromLatin1(meta.property(i).name());
    }
    // Any renamed, reordered, added or removed property fails this comparison, since the whole
    // list is compared in one step.
    QCOMPARE(names, (QStringList{QStringLiteral("softID"), QStringLiteral("name"), QStringLiteral("completedDate"),
                                 QStringLiteral("fileSize"), QStringLiteral("filePath")}));

    SoftModel::DownloadedSoftware record;
    // setProperty returns true only when a declared property exists and the value could be
    // written, so each check also proves the property has a setter that takes this type.
    QVERIFY(record.setProperty("softID", 7));
    QVERIFY(record.setProperty("name", QStringLiteral("Editor")));
    QVERIFY(record.setProperty("completedDate", QStringLiteral("2024-03-01")));
    QVERIFY(record.setProperty("filePath", QStringLiteral("/x/Download/editor.exe")));
    QCOMPARE(record.softID, 7);
    QCOMPARE(record.name(), QStringLiteral("Editor"));
    QCOMPARE(record.completedDate(), QStringLiteral("2024-03-01"));
    QCOMPARE(record.filePath(), QStringLiteral("/x/Download/editor.exe"));
}

void TestDownloadedSoftware::newRecordIsEmpty()
{
    SoftModel::DownloadedSoftware record;
    QCOMPARE(record.softID, 0);
    QCOMPARE(record.fileSize, qint64(0));
    QVERIFY(record.name().isEmpty());
    QVERIFY(record.completedDate().isEmpty());
    QVERIFY(record.filePath().isEmpty());
}

void TestDownloadedSoftware::fileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("small") << qint64(524288) << "524288";
    QTest::newRow("largest 32-bit count") << qint64(2147483647) << "2147483647";
    // These rows straddle the signed 32-bit limit: 2147483647 still fits, while 2147483648 and
    // 5368709120 would wrap to negative or truncated values if any step narrowed the size to int.
    QTest::newRow("2 GiB") << qint64(2147483648) << "2147483648";
    QTest::newRow("5 GiB") << qint64(5368709120) << "5368709120";
}

void TestDownloadedSoftware::fileSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    SoftModel::DownloadedSoftware record;
    QVERIFY(record.setProperty("fileSize", bytes));
    QCOMPARE(record.fileSize, bytes);
    // Read back as decimal text, as the settings store keeps it.
    QCOMPARE(record.property("fileSize").toString(), text);
}

void TestDownloadedSoftware::downloadManagerKeepsTheRecords()
{
    // The page keeps its list under the program folder.
    QTemporaryDir programDir;
    // Set before the page is built, so the list it reads and writes lives in the temporary folder
    // and is removed with it.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(programDir.path()));
    QPointer<SoftModel::DownloadedSoftware> record = new SoftModel::DownloadedSoftware;
    {
        DownloadManagerTab page;
        page.saveFinlishedSoftware(record);
        // A null record must be dropped: the comparison below finds exactly the one record saved
        // before it.
        page.saveFinlishedSoftware(nullptr);
        QCOMPARE(page.finishedSoftwares(), QList<SoftModel::DownloadedSoftware*>{record.data()});
        QCOMPARE(record->parent(), &page);
    }
    // QPointer turns null only when the record is deleted, which shows the page parented it and
    // deleted it when it went out of scope.
    QVERIFY(record.isNull()); // the page owned it
    qunsetenv("ZV_PROGRAM_DIR");
}

QTEST_MAIN(TestDownloadedSoftware)
#include "tst_downloadedsoftware.moc"
