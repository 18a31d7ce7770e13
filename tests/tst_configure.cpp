/*
 * Tests Configure's static settings against a throwaway ini file. initTestCase points
 * ZV_CONFIG_FILE at a file inside a temporary directory, so later sets and gets in this run read
 * and write only there.
 */
#include "zvcore/core/configure.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ZVCore::Configure;

class TestConfigure : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contentSiteUrl_data();
    void contentSiteUrl();
    void valuesPersistInTheNamedFile();

private:
    // Kept for the life of the test object, so the ini file lasts across all slots.
    QTemporaryDir m_dir;
};

void TestConfigure::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
}

void TestConfigure::contentSiteUrl_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("plain") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000";
    QTest::newRow("trailing slash dropped") << "http://h.test/" << "http://h.test";
    // Surrounding spaces are trimmed and every trailing slash is dropped, not just one.
    QTest::newRow("several slashes and space") << " http://h.test/site// " << "http://h.test/site";
}

void TestConfigure::contentSiteUrl()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    Configure::setContentSiteUrl(stored);
    QCOMPARE(Configure::getContentSiteUrl(), read);
}

void TestConfigure::valuesPersistInTheNamedFile()
{
    // A non-ASCII path must read back unchanged. The raw file is only searched for the key name,
    // not for the value.
    Configure::setDriverBackupPath(QStringLiteral("/tmp/备份"));
    QCOMPARE(Configure::fileName(), m_dir.filePath(QStringLiteral("zvcore.ini")));
    QFile file(Configure::fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("backupPath"));
    QCOMPARE(Configure::getDriverBackupPath(), QStringLiteral("/tmp/备份"));
}

QTEST_GUILESS_MAIN(TestConfigure)
#include "tst_configure.moc"
