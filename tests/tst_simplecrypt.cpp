/*
 * Checks SimpleCrypt under fixed 64-bit keys. Text encrypted under a key and a slot name reads
 * back only with the same key and slot, and each encryption gives new cipher text. Damaged,
 * foreign or non-base64 input reads as an empty result, with lastError() naming the reason.
 * Decryption returns UTF-8 bytes, so round trips compare against text.toUtf8().
 */
#include "zvcore/core/simplecrypt.h"

#include <QRegularExpression>
#include <QTest>

using ZVCore::SimpleCrypt;

class TestSimpleCrypt : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void freshNonceEveryTime();
    void unreadable_data();
    void unreadable();
    void noKeyNoCipherText();
};

void TestSimpleCrypt::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("12,Editor,2014-03-05,1048576,D:/a.exe;");
    QTest::newRow("chinese") << QStringLiteral("软件管理 下载完成");
    QTest::newRow("long") << QString(100000, QLatin1Char('x'));
}

void TestSimpleCrypt::roundTrip()
{
    QFETCH(QString, text);
    SimpleCrypt crypt(0x0123456789abcdefULL);
    const QString cipherText = crypt.encryptToString(text, "slot");
    // Even empty plain text gives non-empty cipher text, so an empty result here can only mean no
    // key.
    QVERIFY(!cipherText.isEmpty());
    QVERIFY(!cipherText.contains(QChar(0)));
    // The first eight characters must not show in the clear; the empty row has nothing to look
    // for.
    if (!text.isEmpty())
        QVERIFY(!cipherText.contains(text.left(8)));

    // A reader built without a key and given one later must decrypt like the writer that had the
    // key from construction.
    SimpleCrypt reader;
    reader.setKey(0x0123456789abcdefULL);
    QCOMPARE(reader.decryptToByteArray(cipherText, "slot"), text.toUtf8());
    QCOMPARE(reader.lastError(), SimpleCrypt::ErrorNoError);
}

void TestSimpleCrypt::freshNonceEveryTime()
{
    SimpleCrypt crypt(42);
    // Same key, text and slot twice, yet the outputs differ: each call brings its own randomness.
    QVERIFY(crypt.encryptToString(QStringLiteral("same"), "k") != crypt.encryptToString(QStringLiteral("same"), "k"));
}

void TestSimpleCrypt::unreadable_data()
{
    QTest::addColumn<quint64>("readKey");
    QTest::addColumn<QByteArray>("readData");
    QTest::addColumn<int>("flipAt"); // -1: leave the cipher text as it is
    QTest::addColumn<int>("error");

    // A key or slot mismatch and any single flipped bit fail the integrity check. Only byte 0, the
    // format byte, gives ErrorUnknownVersion instead.
    QTest::newRow("another key") << quint64(43) << QByteArray("k") << -1 << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("another slot") << quint64(42) << QByteArray("j") << -1 << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("flipped in the body") << quint64(42) << QByteArray("k") << 20 << int(SimpleCrypt::ErrorIntegrityFailed);
    // -1 is taken to mean no flip, so the tag row uses -2, the byte before the last.
    QTest::newRow("flipped in the tag") << quint64(42) << QByteArray("k") << -2 << int(SimpleCrypt::ErrorIntegrityFailed);
    QTest::newRow("flipped in the format byte") << quint64(42) << QByteArray("k") << 0 << int(SimpleCrypt::ErrorUnknownVersion);
}

void TestSimpleCrypt::unreadable()
{
    QFETCH(quint64, readKey);
    QFETCH(QByteArray, readData);
    QFETCH(int, flipAt);
    QFETCH(int, error);

    SimpleCrypt writer(42);
    // Decoded from base64 so that single bytes of the stored form can be flipped, then encoded
    // again for reading.
    QByteArray raw = QByteArray::fromBase64(writer.encryptToString(QStringLiteral("a list of records"), "k").toLatin1());
    if (flipAt != -1) {
        // Negative positions count from the end: with a 40-byte raw value, -2 gives 38.
        const int at = flipAt < 0 ? raw.size() + flipAt : flipAt;
        raw[at] = char(raw.at(at) ^ 0x01);
    }
    SimpleCrypt reader(readKey);
    // Each failed read logs a warning matching this pattern, which ignoreMessage marks as
    // expected.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stored value unreadable")));
    QCOMPARE(reader.decryptToByteArray(QString::fromLatin1(raw.toBase64()), readData), QByteArray());
    QCOMPARE(int(reader.lastError()), error);

    // Text that is no cipher text at all.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("stored value unreadable")));
    QCOMPARE(reader.decryptToByteArray(QStringLiteral("plain text, not base64!"), readData), QByteArray());
    // Only that some error is set is checked, not which one.
    QVERIFY(reader.lastError() != SimpleCrypt::ErrorNoError);
}

void TestSimpleCrypt::noKeyNoCipherText()
{
    SimpleCrypt crypt;
    // Called without a slot; without a key no cipher text is made at all.
    QVERIFY(crypt.encryptToString(QStringLiteral("x")).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoKeySet);
    // Nothing stored reads as nothing, with no complaint.
    crypt.setKey(1);
    QCOMPARE(crypt.decryptToByteArray(QString()), QByteArray());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);
}

QTEST_GUILESS_MAIN(TestSimpleCrypt)
#include "tst_simplecrypt.moc"
