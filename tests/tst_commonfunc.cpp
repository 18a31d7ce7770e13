/*
 * Data-driven Qt tests for three static CommonFunc helpers: comparing version strings, taking a
 * file name from a URL, and hashing a string with a key. Each *_data slot declares columns and
 * named rows. QtTest then runs the matching slot once per row; that slot reads the row with QFETCH
 * and compares the helper's result. encryptString has no table and checks fixed properties
 * directly.
 */
#include "zvcore/core/commonfunc.h"

#include <QTest>

using ZVCore::CommonFunc;

class TestCommonFunc : public QObject
{
    Q_OBJECT

private slots:
    void checkSoftWareVersion_data();
    void checkSoftWareVersion();
    void getFileNameFormUrl_data();
    void getFileNameFormUrl();
    void encryptString();
};

void TestCommonFunc::checkSoftWareVersion_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("available");
    QTest::addColumn<bool>("newer");

    QTest::newRow("patch newer") << "1.0.0" << "1.0.1" << true;
    QTest::newRow("older") << "1.0.1" << "1.0.0" << false;
    QTest::newRow("equal") << "2.5" << "2.5" << false;
    // Parts compare as numbers, part by part, so a longer part can still be the larger one.
    QTest::newRow("numbers, not text: 9 < 10") << "9.0" << "10.0" << true;
    QTest::newRow("numbers, not text: 1.9 < 1.10") << "1.9" << "1.10" << true;
    QTest::newRow("1.10 is not older than 1.9") << "1.10" << "1.9" << false;
    // This row and the next expect false because the shorter version is padded with zero parts,
    // which makes both sides equal, and equal is not newer.
    QTest::newRow("missing parts count as 0") << "1.0" << "1.0.0" << false;
    QTest::newRow("missing parts count as 0, reversed") << "1.0.0" << "1.0" << false;
    QTest::newRow("longer and newer") << "1.0" << "1.0.0.1" << true;
    // Leading zeros do not count: 02 reads as 2, so this pair is equal, while in the next row 002
    // reads as 2, which is less than 3.
    QTest::newRow("leading zeros") << "1.02" << "1.2" << false;
    QTest::newRow("leading zeros newer") << "1.002" << "1.3" << true;
    // The digits go past any 64-bit integer and must still order correctly: 23 nines form a
    // smaller number than a one followed by 23 zeros.
    QTest::newRow("long digit runs do not overflow") << "1.99999999999999999999999" << "1.100000000000000000000000" << true;
    QTest::newRow("long digit runs, equal") << "123456789012345678901234567890" << "123456789012345678901234567890" << false;
    QTest::newRow("surrounding space") << " 1.0 " << "1.1" << true;
    // From here on, malformed text on either side makes the result false rather than a partial
    // comparison.
    QTest::newRow("empty installed") << "" << "1.0" << false;
    QTest::newRow("empty available") << "1.0" << "" << false;
    QTest::newRow("letters") << "1.0" << "1.0b" << false;
    QTest::newRow("empty part") << "1..0" << "2.0" << false;
    QTest::newRow("trailing dot") << "1.0" << "2." << false;
    QTest::newRow("negative") << "-1" << "1" << false;
}

void TestCommonFunc::checkSoftWareVersion()
{
    QFETCH(QString, installed);
    QFETCH(QString, available);
    QFETCH(bool, newer);
    QCOMPARE(CommonFunc::checkSoftWareVersion(installed, available), newer);
}

void TestCommonFunc::getFileNameFormUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "http://example.test/pkg/setup.exe" << "setup.exe";
    QTest::newRow("query dropped") << "http://example.test/a/b.msi?x=1&y=2" << "b.msi";
    QTest::newRow("fragment dropped") << "http://example.test/a/c.zip#top" << "c.zip";
    // Percent-encoding in the last path segment is decoded before the name is returned.
    QTest::newRow("encoded space") << "http://example.test/a/my%20tool.exe" << "my tool.exe";
    // A path ending in a slash, or no path at all, has no file name, so the result is empty rather
    // than the folder or host.
    QTest::newRow("folder") << "http://example.test/a/" << "";
    QTest::newRow("host only") << "http://example.test" << "";
}

void TestCommonFunc::getFileNameFormUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(CommonFunc::getFileNameFormUrl(url), name);
}

void TestCommonFunc::encryptString()
{
    // HMAC-SHA-256 with the key text as its key (RFC 4231, case 2).
    QCOMPARE(CommonFunc::encryptString(QStringLiteral("what do ya want for nothing?"), QStringLiteral("Jefe")),
             QStringLiteral("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // The same pair always gives the same digest, one extra character in the second argument
    // changes it, and the first argument's text never appears in the hex output.
    const QString key = QStringLiteral("downloaded_software");
    const QString text = QStringLiteral("0123456789012345678901234567");
    QCOMPARE(CommonFunc::encryptString(key, text), CommonFunc::encryptString(key, text));
    QVERIFY(CommonFunc::encryptString(key, text) != CommonFunc::encryptString(key, text + QLatin1Char('x')));
    QVERIFY(!CommonFunc::encryptString(key, text).contains(key));
}

QTEST_GUILESS_MAIN(TestCommonFunc)
#include "tst_commonfunc.moc"
