/*
 * Checks base64Encode and base64Decode against fixed rows and against Qt's own encoder. Encoding
 * must give the standard padded output. Decoding is lenient: it skips characters outside the
 * alphabet, stops at the first '=', and drops a trailing group too short to make a byte.
 * roundTripsEveryByte ties both directions together over all 256 byte values.
 */
#include "plugin/ipc/base64.h"

#include <QtTest>

class TestBase64 : public QObject
{
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void roundTripsEveryByte();
};

void TestBase64::encode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    // The test vectors of the base64 standard, then high bytes.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    // Five bytes make one full group of three plus a group of two, so the output is 8 characters
    // and one '=' fills the last group.
    QTest::newRow("high bytes") << QByteArray("\xff\xfe\xfd\x00\x80", 5) << QByteArray("//79AIA=");
    QTest::newRow("json") << QByteArray("{\"message\":{\"info\":\"abc\"},\"type\":5}")
                          << QByteArray("eyJtZXNzYWdlIjp7ImluZm8iOiJhYmMifSwidHlwZSI6NX0=");
}

void TestBase64::encode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    // The encoder takes unsigned bytes and a length, so the zero byte in the high-bytes row is
    // encoded rather than ending the input.
    const std::string out = base64Encode(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    QCOMPARE(QByteArray::fromStdString(out), text);
}

void TestBase64::decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("padded 1") << QByteArray("Zg==") << QByteArray("f");
    QTest::newRow("padded 2") << QByteArray("Zm8=") << QByteArray("fo");
    QTest::newRow("full") << QByteArray("Zm9vYmFy") << QByteArray("foobar");
    // Missing padding is accepted: six characters carry 36 bits, the first 32 make four bytes and
    // the leftover 4 bits are dropped.
    QTest::newRow("no padding, 2 left") << QByteArray("Zm9vYg") << QByteArray("foob");
    QTest::newRow("no padding, 3 left") << QByteArray("Zm9vYmE") << QByteArray("fooba");
    QTest::newRow("high bytes") << QByteArray("//79AIA=") << QByteArray("\xff\xfe\xfd\x00\x80", 5);
    // What the service should not send, but might.
    QTest::newRow("trailing CR") << QByteArray("Zm9v\r") << QByteArray("foo");
    QTest::newRow("spaces and CR inside") << QByteArray("Zm 9v\r\nYg==") << QByteArray("foob");
    QTest::newRow("characters outside the alphabet") << QByteArray("Z*m-9_v!") << QByteArray("foo");
    QTest::newRow("bytes above 127") << QByteArray("Zm\x80\xff" "9v") << QByteArray("foo");
    // Decoding stops at the first '=', so the valid group after it is ignored and only "f" comes
    // out.
    QTest::newRow("= ends the data") << QByteArray("Zg==Zm9v") << QByteArray("f");
    // Two characters before the '=' carry 12 bits, enough for one byte.
    QTest::newRow("= in the middle of a group") << QByteArray("Zm=9v") << QByteArray("f");
    // With '=' first, nothing has been decoded yet, so the result is empty.
    QTest::newRow("= first") << QByteArray("=Zm9v") << QByteArray();
    // The first four characters give three bytes; the lone fifth holds only 6 bits, less than a
    // byte, and is dropped.
    QTest::newRow("lone final character") << QByteArray("Zm9vY") << QByteArray("foo");
    QTest::newRow("single character") << QByteArray("Z") << QByteArray();
}

void TestBase64::decode()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QByteArray::fromStdString(base64Decode(text.constData(), text.size())), bytes);
}

void TestBase64::roundTripsEveryByte()
{
    // Every byte value at every position of a 3-byte group, and every tail.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // cut 0, 1 and 2 gives lengths 256, 255 and 254, which leave 1, 0 and 2 bytes in the last
    // group (256 = 3*85+1), so each padding case is covered.
    for (int cut = 0; cut < 3; ++cut) {
        const QByteArray bytes = all.mid(cut);
        const std::string text = base64Encode(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        // Qt's toBase64 is the reference that the encoder must match.
        QCOMPARE(QByteArray::fromStdString(text), bytes.toBase64());
        QCOMPARE(QByteArray::fromStdString(base64Decode(text.data(), text.size())), bytes);
    }
}

QTEST_APPLESS_MAIN(TestBase64)
#include "tst_base64.moc"
