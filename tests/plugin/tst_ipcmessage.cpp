/*
 * Tests the message framing of the IPC layer and its text conversions. IPCMessage::jsonText builds
 * the {"message":{"info":...},"type":N} envelope, escaping the text and replacing invalid UTF-8,
 * and IPCMessage::line turns that JSON into one base64 line ending in a newline.
 * IPCMessage::splitLines goes the other way for a byte stream: it decodes each newline-terminated
 * line and keeps its state between calls in caller-held variables, pending for an unfinished line
 * and discarding for an over-long one. toNarrow and toWide convert between wide strings and UTF-8,
 * replacing anything that is no character with U+FFFD.
 */
#include "plugin/ipc/ipcmessage.h"
#include "plugin/ipc/textconv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets std::wstring values travel through QTest's data tables, which hold each column in a
// QVariant.
Q_DECLARE_METATYPE(std::wstring)

class TestIpcMessage : public QObject
{
    Q_OBJECT
private slots:
    void jsonText_data();
    void jsonText();
    void lineIsOneBase64Line();
    void splitLines_data();
    void splitLines();
    void splitAtEveryByte();
    void overlongLineIsDroppedUpToItsEnd();
    void wideConversionsReplaceWhatIsNoCharacter_data();
    void wideConversionsReplaceWhatIsNoCharacter();
    void toWideReplacesInvalidUtf8();
};

void TestIpcMessage::jsonText_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("abc") << 5u << QByteArray(R"({"message":{"info":"abc"},"type":5})");
    QTest::newRow("empty") << QByteArray() << 5u << QByteArray(R"({"message":{"info":""},"type":5})");
    QTest::newRow("product ids") << QByteArray("12,34") << 4u
                                 << QByteArray(R"({"message":{"info":"12,34"},"type":4})");
    QTest::newRow("quotation mark") << QByteArray("a\"b") << 5u << QByteArray(R"({"message":{"info":"a\"b"},"type":5})");
    QTest::newRow("reverse solidus") << QByteArray("a\\b") << 5u
                                     << QByteArray(R"({"message":{"info":"a\\b"},"type":5})");
    QTest::newRow("short escapes") << QByteArray("\b\f\n\r\t") << 5u
                                   << QByteArray(R"({"message":{"info":"\b\f\n\r\t"},"type":5})");
    QTest::newRow("other controls") << QByteArray("\x01\x1f", 2) << 5u
                                    << QByteArray(R"({"message":{"info":"\u0001\u001f"},"type":5})");
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << 5u << QByteArray(R"({"message":{"info":"a\u0000b"},"type":5})");
    // Only what JSON requires is escaped: '/' and DEL (0x7f) pass through as raw bytes.
    QTest::newRow("solidus and DEL stay") << QByteArray("a/b\x7f") << 5u
                                          << QByteArray("{\"message\":{\"info\":\"a/b\x7f\"},\"type\":5}");
    QTest::newRow("non-ASCII as UTF-8") << QByteArray("用户\xf0\x9f\x98\x80") << 5u
                                        << QByteArray("{\"message\":{\"info\":\"用户\xf0\x9f\x98\x80\"},\"type\":5}");
    // Each invalid sequence becomes one U+FFFD (bytes ef bf bd): the lone 0xff, and the lead byte
    // 0xc3 cut off at the end.
    QTest::newRow("invalid UTF-8") << QByteArray("a\xff" "b\xc3") << 5u
                                   << QByteArray("{\"message\":{\"info\":\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"},\"type\":5}");
    // A UTF-8 encoded surrogate (U+D800) is not valid UTF-8, and its three bytes become a single
    // replacement character.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << 5u
                                       << QByteArray("{\"message\":{\"info\":\"\xef\xbf\xbd\"},\"type\":5}");
}

void TestIpcMessage::jsonText()
{
    QFETCH(QByteArray, info);
    QFETCH(uint, type);
    QFETCH(QByteArray, json);
    // info goes in as raw bytes; the type is written as a bare number without quotes.
    const QByteArray out = QByteArray::fromStdString(IPCMessage::jsonText(info.toStdString(), type));
    QCOMPARE(out, json);
    // Whatever the text, the result is JSON that gives the text back.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doc.object().value("type").toInt(), int(type));
    QCOMPARE(doc.object().value("message").toObject().value("info").toString().toUtf8(),
             QByteArray::fromStdString(validUtf8(info.toStdString())));
}

void TestIpcMessage::lineIsOneBase64Line()
{
    // The CR and LF must be escaped inside the JSON and then hidden by base64, so the framed line
    // holds exactly one '\n', at its end.
    const std::string info = "line\nfeed\r\n";
    const QByteArray line = QByteArray::fromStdString(IPCMessage::line(info, IPCMessage::User));
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(!line.contains('\r'));
    // chopped(1) drops the final newline before decoding; the JSON inside still holds the escaped
    // CR and LF.
    QCOMPARE(QByteArray::fromBase64(line.chopped(1)),
             QByteArray(R"({"message":{"info":"line\nfeed\r\n"},"type":5})"));
}

static QByteArray b64(const QByteArray& json)
{
    return json.toBase64();
}

void TestIpcMessage::splitLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");
    // pendingAfter is what splitLines still holds once every chunk is fed: the start of a line
    // whose newline has not come yet.
    QTest::addColumn<QByteArray>("pendingAfter");

    const QByteArray a = b64("{\"type\":1}");
    const QByteArray b = b64("{\"type\":2}");
    QTest::newRow("two lines in one chunk") << QList<QByteArray> { a + '\n' + b + '\n' }
                                            << QList<QByteArray> { "{\"type\":1}", "{\"type\":2}" } << QByteArray();
    // The first five base64 characters of b stay undecoded in pending until their newline arrives.
    QTest::newRow("tail without newline waits")
        << QList<QByteArray> { a + '\n' + b.left(5) } << QList<QByteArray> { "{\"type\":1}" } << b.left(5);
    QTest::newRow("tail completed later")
        << QList<QByteArray> { a + '\n' + b.left(5), b.mid(5) + '\n' }
        << QList<QByteArray> { "{\"type\":1}", "{\"type\":2}" } << QByteArray();
    // A bare newline gives an empty line rather than being skipped.
    QTest::newRow("empty line") << QList<QByteArray> { "\n" } << QList<QByteArray> { "" } << QByteArray();
    // The decoded line ends at its first zero byte, so only "ab" survives of "ab\0cd".
    QTest::newRow("zero byte cuts the line") << QList<QByteArray> { b64(QByteArray("ab\0cd", 5)) + '\n' }
                                             << QList<QByteArray> { "ab" } << QByteArray();
    // CR LF endings must give the same lines as plain LF.
    QTest::newRow("CR LF") << QList<QByteArray> { a + "\r\n" + b + "\r\n" }
                           << QList<QByteArray> { "{\"type\":1}", "{\"type\":2}" } << QByteArray();
    QTest::newRow("padding left out") << QList<QByteArray> { b64("{}x").replace("=", "") + '\n' }
                                      << QList<QByteArray> { "{}x" } << QByteArray();
    // 3000 bytes encode to 4000 characters, and the line must still come out whole from a single
    // call.
    QTest::newRow("longer than one read") << QList<QByteArray> { b64(QByteArray(3000, 'x')) + '\n' }
                                          << QList<QByteArray> { QByteArray(3000, 'x') } << QByteArray();
}

void TestIpcMessage::splitLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, pendingAfter);
    // pending and discarding are the state splitLines carries from one call to the next; each row
    // starts them empty.
    std::string pending;
    bool discarding = false;
    std::vector<std::string> out;
    for (const QByteArray& chunk : chunks)
        IPCMessage::splitLines(pending, discarding, chunk.constData(), chunk.size(), out);
    QList<QByteArray> got;
    for (const std::string& l : out)
        got << QByteArray::fromStdString(l);
    QCOMPARE(got, lines);
    QCOMPARE(QByteArray::fromStdString(pending), pendingAfter);
}

void TestIpcMessage::splitAtEveryByte()
{
    // Two lines, cut into two chunks at every possible place.
    const QByteArray stream = b64("{\"type\":3003,\"message\":{\"x\":\"用户\"}}") + '\n' + b64("{}") + '\n';
    // cut runs from 0 to the full size, so an empty first chunk, an empty second chunk and a cut
    // right at each newline are all tried.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        std::string pending;
        bool discarding = false;
        std::vector<std::string> out;
        IPCMessage::splitLines(pending, discarding, stream.constData(), cut, out);
        const std::size_t afterFirst = out.size();
        IPCMessage::splitLines(pending, discarding, stream.constData() + cut, stream.size() - cut, out);
        QCOMPARE(out.size(), std::size_t(2));
        QCOMPARE(QByteArray::fromStdString(out[0]), QByteArray("{\"type\":3003,\"message\":{\"x\":\"用户\"}}"));
        QCOMPARE(QByteArray::fromStdString(out[1]), QByteArray("{}"));
        // Nothing is delivered before its newline has come.
        QCOMPARE(afterFirst, std::size_t(stream.left(cut).count('\n')));
        QVERIFY(pending.empty());
    }
}

void TestIpcMessage::overlongLineIsDroppedUpToItsEnd()
{
    // cap is passed as the optional last argument of splitLines; 64 keeps the lines in this test
    // small.
    const std::size_t cap = 64;
    const QByteArray ok = b64("fits");
    // A line of exactly cap characters is still delivered; its content does not matter here, only
    // that out grows by one.
    const QByteArray atCap(cap, 'A');
    const QByteArray overCap(cap + 1, 'A');
    std::string pending;
    bool discarding = false;
    std::vector<std::string> out;
    const auto feed = [&](const QByteArray& bytes) {
        // A byte at a time, the way a slow service would send it.
        for (char c : bytes)
            IPCMessage::splitLines(pending, discarding, &c, 1, out, cap);
    };
    feed(atCap + '\n');
    QCOMPARE(out.size(), std::size_t(1));
    // One character over cap: from here on, pending must stay within cap however long the line
    // grows.
    feed(overCap);
    QVERIFY(pending.size() <= cap);
    feed(QByteArray(10000, 'B'));
    QVERIFY(pending.size() <= cap);
    // The newline ends the dropped line without any output for it, and the next line is read
    // normally, so out grows by one only.
    feed('\n' + ok + '\n');
    QCOMPARE(out.size(), std::size_t(2));
    QCOMPARE(QByteArray::fromStdString(out[1]), QByteArray("fits"));

    // The same with the whole overlong line in one chunk.
    out.clear();
    // pending and discarding carry over from the byte-at-a-time part, which ended on a newline; in
    // one call, only the line after the over-long one may come out.
    const QByteArray chunk = overCap + '\n' + ok + '\n';
    IPCMessage::splitLines(pending, discarding, chunk.constData(), chunk.size(), out, cap);
    QCOMPARE(out.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(out[0]), QByteArray("fits"));
}

void TestIpcMessage::wideConversionsReplaceWhatIsNoCharacter_data()
{
    QTest::addColumn<std::wstring>("wide");
    QTest::addColumn<QByteArray>("narrow");
    // Plain ASCII, here a Windows-style pipe path, must pass both ways unchanged.
    QTest::newRow("ASCII pipe name") << std::wstring(L"\\\\.\\pipe\\Zevra_LocalServer_x")
                                     << QByteArray("\\\\.\\pipe\\Zevra_LocalServer_x");
    QTest::newRow("Chinese") << std::wstring(L"用户") << QByteArray("用户");
    // A lone surrogate half is no character and becomes U+FFFD, while its neighbours a and b are
    // kept.
    QTest::newRow("lone high surrogate") << std::wstring { L'a', wchar_t(0xD800), L'b' }
                                         << QByteArray("a\xef\xbf\xbd" "b");
    QTest::newRow("lone low surrogate") << std::wstring { wchar_t(0xDC00) } << QByteArray("\xef\xbf\xbd");
    // A valid pair is joined into one four-byte character, not two replacements.
    QTest::newRow("surrogate pair") << std::wstring { wchar_t(0xD83D), wchar_t(0xDE00) }
                                    << QByteArray("\xf0\x9f\x98\x80");
    // A value past the last code point also becomes U+FFFD.
    QTest::newRow("beyond U+10FFFF") << std::wstring { wchar_t(0x110000) } << QByteArray("\xef\xbf\xbd");
}

void TestIpcMessage::wideConversionsReplaceWhatIsNoCharacter()
{
    QFETCH(std::wstring, wide);
    QFETCH(QByteArray, narrow);
    QCOMPARE(QByteArray::fromStdString(toNarrow(wide)), narrow);
    // And back: what came out is valid and converts again unchanged.
    QCOMPARE(QByteArray::fromStdString(toNarrow(toWide(narrow.toStdString()))), narrow);
}

void TestIpcMessage::toWideReplacesInvalidUtf8()
{
    // The same repairs as jsonText: 0xff and the cut-off 0xc3 each become one U+FFFD.
    QVERIFY(toWide("a\xff" "b\xc3") == (std::wstring { L'a', wchar_t(0xFFFD), L'b', wchar_t(0xFFFD) }));
    // The encoded surrogate becomes one replacement, not one for each of its three bytes.
    QVERIFY(toWide("\xed\xa0\x80") == std::wstring(1, wchar_t(0xFFFD)));
}

QTEST_APPLESS_MAIN(TestIpcMessage)
#include "tst_ipcmessage.moc"
