// Catalogue messages: byte layout, round trips, the cache concatenation, and
// parsing that fails cleanly on anything cut short or malformed.

#include "support/catalogueobjects.h"

#include "zvcore/net/c2smessage.h"
#include "zvcore/net/framing.h"
#include "zvcore/net/protocol.h"
#include "zvcore/net/s2cmessage.h"

#include <QCborArray>
#include <QCborMap>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Builds a fresh heap message for a row name, which the caller must delete (every caller wraps it
// in a unique_ptr). It returns nullptr for a name it does not know; every name roundTrip_data
// lists is handled.
ZVModel::Message* sample(const QString& name)
{
    if (name == QLatin1String("ready"))
        return S2CMessage::Software::ready();
    if (name == QLatin1String("category request"))
        return C2SMessage::Software::categoryList();
    if (name == QLatin1String("software request"))
        return C2SMessage::Software::list();
    // The categories pick edge values so the round trip crosses every integer and text case: a
    // zero id and a negative id, a negative count, the int maximum, a null name and non-ASCII
    // text.
    if (name == QLatin1String("categories"))
        return categoryReply({makeCategory(1, QStringLiteral("聊天工具"), 5), makeCategory(0, QString(), 0),
                              makeCategory(-1, QStringLiteral("负"), -3),
                              makeCategory(21, QStringLiteral("x"), std::numeric_limits<int>::max())});
    // The entries reach both ends of the int range for ids, and include one built by makeSoftware
    // with a null name beside fully filled ones.
    if (name == QLatin1String("softwares"))
        return softwareReply({makeFullSoftware(101, 1), makeSoftware(7, 0, QString()),
                              makeFullSoftware(std::numeric_limits<int>::min(), -1),
                              makeFullSoftware(std::numeric_limits<int>::max(), 9)});
    if (name == QLatin1String("empty software list"))
        return softwareReply({});
    // Keys 0 and 2 with nothing at 1, so the round trip must keep a gap in the parameter keys
    // rather than renumber them.
    if (name == QLatin1String("unknown type with a gap")) {
        auto* m = new ZVModel::Message(7001);
        m->parameters()->insert(0, new ZVModel::RawParameter(QStringLiteral("text")));
        m->parameters()->insert(2, new ZVModel::RawParameter(QCborMap{{1, QCborArray{1, 2}}}));
        return m;
    }
    if (name == QLatin1String("negative type"))
        return new ZVModel::Message(-5);
    return nullptr;
}

// Drops the software reply's four-byte type word and appends its parameter after the whole
// category reply. The result keeps the category reply's type, with the category list as parameter
// 0 and the software list as parameter 1.
QByteArray cacheBytes(ZVModel::Message* categories, ZVModel::Message* softwares)
{
    return categories->bytes() + softwares->bytes().mid(4);
}

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void typeWordIsBigEndian();
    void cacheConcatenationParsesAsOneMessage();
    void truncatedReplyFails_data();
    void truncatedReplyFails();
    void malformedFails_data();
    void malformedFails();
    void limitsThemselvesParse();
    void entryEncodingsParse_data();
    void entryEncodingsParse();
    void entryTextsDecodeAsFromUtf8_data();
    void entryTextsDecodeAsFromUtf8();
    void rawParameterNesting_data();
    void rawParameterNesting();
    void rawParameterKeepsItsBytes();
    void hostileMessageMemory_data();
    void hostileMessageMemory();
    void cacheMessageRejected_data();
    void cacheMessageRejected();
    void framing();
    void frameLengthOutOfBounds_data();
    void frameLengthOutOfBounds();
};

void TestMessage::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"ready", "category request", "software request", "categories", "softwares",
                             "empty software list", "unknown type with a gap", "negative type"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Parses the written bytes into a default message, compares the two through describe, then writes
// the parsed copy again. The byte-for-byte match shows writing depends only on the parsed content.
void TestMessage::roundTrip()
{
    QFETCH(QString, name);
    std::unique_ptr<ZVModel::Message> original(sample(name));
    const QByteArray bytes = original->bytes();

    ZVModel::Message read;
    QVERIFY(read.fromBytes(bytes));
    QCOMPARE(describe(read), describe(*original));
    QCOMPARE(read.bytes(), bytes);
}

void TestMessage::typeWordIsBigEndian()
{
    // The first four bytes are the type, most significant byte first. Ready has no parameters, so
    // its whole encoding is that word alone.
    std::unique_ptr<ZVModel::Message> reply(sample(QStringLiteral("categories")));
    QCOMPARE(reply->bytes().left(4), QByteArray::fromHex("00001775"));
    std::unique_ptr<ZVModel::Message> ready(sample(QStringLiteral("ready")));
    QCOMPARE(ready->bytes(), QByteArray::fromHex("00000bbb"));
}

void TestMessage::cacheConcatenationParsesAsOneMessage()
{
    std::unique_ptr<ZVModel::Message> categories(sample(QStringLiteral("categories")));
    std::unique_ptr<ZVModel::Message> softwares(sample(QStringLiteral("softwares")));

    ZVModel::Message cache;
    QVERIFY(cache.fromBytes(cacheBytes(categories.get(), softwares.get())));
    // The type comes from the category reply's header, the only type word cacheBytes keeps.
    QCOMPARE(cache.type, 6005);
    // Reads parameter 0 as categories and 1 as softwares. If the shape does not fit, the typed
    // lookups below come back null and the QVERIFYs fail.
    cache.setParameters(S2CMessage::Software::categoryAndSoftwareList(&cache));

    auto* readCategories = cache.parameters()->value<ZVModel::SoftwareCategories>(0);
    auto* readSoftwares = cache.parameters()->value<ZVModel::Softwares>(1);
    QVERIFY(readCategories);
    QVERIFY(readSoftwares);
    QCOMPARE(describe(readCategories->value()),
             describe(categories->parameters()->value<ZVModel::SoftwareCategories>(0)->value()));
    QCOMPARE(describe(readSoftwares->value()),
             describe(softwares->parameters()->value<ZVModel::Softwares>(0)->value()));
}

void TestMessage::truncatedReplyFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("category reply") << QStringLiteral("categories");
    QTest::newRow("software reply") << QStringLiteral("softwares");
}

// Every proper prefix of a valid reply must fail to parse. The same target is reused, with a type
// and one parameter already set, so any partial write left by one failed parse shows at the next
// compare.
void TestMessage::truncatedReplyFails()
{
    QFETCH(QString, name);
    std::unique_ptr<ZVModel::Message> reply(sample(name));
    const QByteArray bytes = reply->bytes();

    ZVModel::Message target(1234);
    target.parameters()->insert(0, new ZVModel::RawParameter(QStringLiteral("before")));
    const QStringList before = describe(target);
    // The loop stops below bytes.size(), so the whole message is never tried, and it starts at 0,
    // which covers empty input.
    for (int size = 0; size < bytes.size(); ++size) {
        if (target.fromBytes(bytes.left(size)))
            QFAIL(qPrintable(QStringLiteral("a prefix of %1 of %2 bytes parsed").arg(size).arg(bytes.size())));
        QCOMPARE(describe(target), before);
    }
}

void TestMessage::malformedFails_data()
{
    QTest::addColumn<QByteArray>("bytes");
    auto row = [](const char* name, const char* hex) { QTest::newRow(name) << QByteArray::fromHex(hex); };
    row("shorter than the type word", "000017");
    row("software reply without its list", "00001776");
    row("category reply without its list", "00001775");
    row("list that is a map", "00001776a0");
    row("entry that is not a map", "000017768101");
    row("entry without id", "0000177681a10101");
    row("entry without category", "0000177681a10001");
    // Adjacent literals join into one hex string; the split only marks where the value under test
    // starts.
    row("id as text", "0000177681a200613101" "01");
    row("id beyond 32 bits", "0000177681a2001a800000000101");
    row("size as text", "0000177681a3000101010561" "31");
    row("size beyond 64 bits", "0000177681a30001010105" "1bffffffffffffffff");
    row("name as a number", "0000177681a30001010102" "05");
    row("name not UTF-8", "0000177681a30001010102" "62c328");
    row("category count beyond 32 bits", "0000177581a20001021b0000000100000000");
    row("array claiming 2^32 entries", "000017769b0000000100000000");
    // The length heads claim far more than the input holds, and each must fail rather than be read
    // as a real length.
    row("byte string claiming 2^62 bytes", "00001b595b4000000000000000aa");
    row("text claiming more than there is", "00001b597a00100000616263");
    // Replacing each "88" in 10,000 eights gives "81" 5,000 times: 5,000 nested one-item array
    // heads, closed by a single 0.
    row("nesting far too deep", QByteArray("00001b59" + QByteArray(5000 * 2, '8').replace("88", "81") + "00").constData());
    // An empty list followed by a break code that closes no open-ended item.
    row("stray break after the list", "0000177680ff");
    // An empty first list, then a one-item array whose item never arrives.
    row("second parameter cut short", "000017758081");
    row("reserved CBOR byte", "00001b591c");

    // Limits that keep a message's memory in proportion.
    row("list claiming one item over the limit", "000017769a00030d41");
    // Runs i from 0 through 200000, so the open-ended list holds 200,001 two-key entries. The item
    // limit must hold even when no count is declared up front.
    QByteArray longList = QByteArray::fromHex("000017769f");
    for (int i = 0; i <= 200000; ++i)
        longList += QByteArray::fromHex("a200010101");
    QTest::newRow("open-ended list one item over the limit") << longList + QByteArray::fromHex("ff");
    row("entry claiming 65 keys", "0000177681b841");
    row("name not UTF-8", "0000177681a3000101010262c328");
    row("name with an overlong sequence", "0000177681a3000101010262c0af");
    row("name with a surrogate", "0000177681a3000101010263eda080");
    // An open-ended text whose chunk is a byte string, which CBOR forbids inside a text.
    row("name chunk that is bytes", "0000177681a300010101027f4161ff");
    // Unknown keys are skipped, but the skipped value must still be complete: here a three-item
    // array holds only one item.
    row("unknown key's value cut short", "0000177681a30001010118638301");
    // Each zero byte is one integer item, so this is 17 parameters; limitsThemselvesParse shows
    // that 16 parse.
    QTest::newRow("17 parameters") << QByteArray::fromHex("00001b59") + QByteArray(17, '\0');
    // A byte string of 1 MiB + 1 bytes. The limit counts the whole encoded item, as the passing
    // case shows: a 5-byte head plus 1 MiB - 5 payload is exactly 1 MiB.
    QTest::newRow("raw parameter over 1 MiB")
        << QByteArray::fromHex("00001b595a00100001") + QByteArray(1024 * 1024 + 1, 'x');
}

void TestMessage::malformedFails()
{
    QFETCH(QByteArray, bytes);
    // The message starts with type 3003 and no parameters, and must end exactly so after the
    // failure: a failed parse commits nothing.
    ZVModel::Message message(3003);
    QVERIFY(!message.fromBytes(bytes));
    QCOMPARE(message.type, 3003);
    QCOMPARE(message.parameters()->size(), 0);
}

// Each limit the malformed rows cross by one must itself parse: exactly 200,000 list items, 16
// parameters, and a raw parameter of exactly 1 MiB encoded.
void TestMessage::limitsThemselvesParse()
{
    QByteArray list = QByteArray::fromHex("000017769a00030d40"); // 200,000 entries
    for (int i = 0; i < 200000; ++i)
        list += QByteArray::fromHex("a200010101");
    ZVModel::Message reply;
    QVERIFY(reply.fromBytes(list));
    QCOMPARE(reply.parameters()->value<ZVModel::Softwares>(0)->value().size(), 200000);

    ZVModel::Message many;
    QVERIFY(many.fromBytes(QByteArray::fromHex("00001b59") + QByteArray(16, '\0')));
    QCOMPARE(many.parameters()->size(), 16);

    ZVModel::Message big;
    QVERIFY(big.fromBytes(QByteArray::fromHex("00001b595a000ffffb") + QByteArray(1024 * 1024 - 5, 'x')));
    QCOMPARE(big.parameters()->value<ZVModel::RawParameter>(0)->value().toByteArray().size(), 1024 * 1024 - 5);
}

// Every way CBOR may spell an entry reads as the same entry.
void TestMessage::entryEncodingsParse_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    auto row = [](const char* name, const char* hex, const QString& text) {
        QTest::newRow(name) << QByteArray::fromHex(hex) << text;
    };
    row("plain", "a3000101010263616263", QStringLiteral("abc"));
    row("name in chunks", "a300010101027f6161626263ff", QStringLiteral("abc"));
    row("open-ended map", "bf000101010263616263ff", QStringLiteral("abc"));
    row("long length word", "a300010101027b0000000000000003616263", QStringLiteral("abc"));
    // The skipped value is tagged and holds a map with key 0. The id still reads as 1, so nothing
    // inside a skipped value leaks into the entry's own keys.
    row("unknown key, tagged nested value", "a4000101011863c68201a100000263616263", QStringLiteral("abc"));
    row("text key skipped", "a4000101016178f60263616263", QStringLiteral("abc"));
    row("non-ASCII name", "a3000101010266e8bdafe4bbb6", QStringLiteral("软件"));
    row("empty name", "a3000101010260", QString());
}

void TestMessage::entryEncodingsParse()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    ZVModel::Message message;
    // A software reply type word, then a one-item list around the entry under test.
    QVERIFY(message.fromBytes(QByteArray::fromHex("0000177681") + entry));
    const QList<ZVModel::Software*> entries = message.parameters()->value<ZVModel::Softwares>(0)->value();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->id, 1);
    QCOMPARE(entries.first()->categoryId, 1);
    QCOMPARE(entries.first()->name(), name);
}

// Entry texts are decoded by the reader itself: whatever valid UTF-8 a
// name holds, in one piece or in chunks, reads as QString::fromUtf8 reads
// each non-empty piece (a leading byte-order mark dropped), and the text
// after it is untouched.
void TestMessage::entryTextsDecodeAsFromUtf8_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("openEnded");
    auto row = [](const char* name, QList<QByteArray> chunks, bool openEnded = false) {
        QTest::newRow(name) << chunks << openEnded;
    };
    row("ASCII past the eight-byte step", {"abcdefghijklmnopq"});
    row("two-byte letter across the eight-byte step", {"abcdefg\xc3\xa9hij"});
    row("three-byte letters", {"\xe8\xbd\xaf\xe4\xbb\xb6 12345678"});
    row("four-byte letter", {"x\xf0\x9f\x98\x80y"});
    row("U+FFFD itself", {"\xef\xbf\xbd"});
    row("byte-order mark first", {"\xef\xbb\xbf" "name"});
    row("byte-order mark inside", {"na\xef\xbb\xbf" "me"});
    row("only a byte-order mark", {"\xef\xbb\xbf"});
    row("NUL", {QByteArray("a\0b", 3)});
    row("chunks", {"ab", "\xe8\xbd\xaf", "cd"}, true);
    row("chunks each with a byte-order mark", {"\xef\xbb\xbf" "ab", "\xef\xbb\xbf" "cd"}, true);
    row("empty chunks only", {"", ""}, true);
    row("no chunks", {}, true);
    row("byte-order mark chunk", {"", "\xef\xbb\xbf"}, true);
}

void TestMessage::entryTextsDecodeAsFromUtf8()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, openEnded);
    // Writes a CBOR text head. Lengths below 24 go in the head byte itself, and longer ones take
    // 0x78 plus one length byte, so every chunk in the rows must stay under 256 bytes.
    auto textHead = [](int length) {
        QByteArray head;
        if (length < 24)
            head.append(char(0x60 | length));
        else
            head.append(char(0x78)).append(char(length));
        return head;
    };
    QByteArray name;
    QString expected;
    for (const QByteArray& chunk : chunks) {
        name += textHead(chunk.size()) + chunk;
        // An empty piece reads as no text at all.
        expected += chunk.isEmpty() ? QString() : QString::fromUtf8(chunk.constData(), chunk.size());
    }
    if (openEnded)
        name = QByteArray::fromHex("7f") + name + QByteArray::fromHex("ff");
    // id 1, category 1, the name, then a version beside it.
    const QByteArray entry = QByteArray::fromHex("a40001010102") + name + QByteArray::fromHex("0362") + "v2";
    ZVModel::Message message;
    QVERIFY(message.fromBytes(QByteArray::fromHex("0000177681") + entry));
    const ZVModel::Software* software = message.parameters()->value<ZVModel::Softwares>(0)->value().value(0);
    QVERIFY(software);
    QCOMPARE(software->name(), expected);
    QCOMPARE(software->name().isNull(), expected.isNull());
    QCOMPARE(software->version(), QStringLiteral("v2"));
    // This entry has no publisher key, so the accessor returns a null string, not an empty one.
    QVERIFY(software->publisher().isNull());
}

void TestMessage::rawParameterNesting_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<bool>("parses");
    // Tags count as nesting levels just like arrays: 64 levels parse and 65 fail, each closed by a
    // single 0.
    QTest::newRow("64 nested arrays") << QByteArray(64, char(0x81)) + QByteArray(1, 0) << true;
    QTest::newRow("65 nested arrays") << QByteArray(65, char(0x81)) + QByteArray(1, 0) << false;
    QTest::newRow("64 nested tags") << QByteArray(64, char(0xc6)) + QByteArray(1, 0) << true;
    QTest::newRow("65 nested tags") << QByteArray(65, char(0xc6)) + QByteArray(1, 0) << false;
    // 32 tags plus 33 one-pair maps come to 65 levels, so tags and containers count against one
    // shared depth.
    QTest::newRow("tags and maps mixed, 65 deep")
        << QByteArray(32, char(0xc6)) + QByteArray::fromHex("a100").repeated(33) + QByteArray(1, 0) << false;
    QTest::newRow("tag with nothing tagged") << QByteArray::fromHex("c6") << false;
    // QByteArray::fromHex skips the space, giving a two-pair map whose second pair has a key and
    // no value.
    QTest::newRow("map missing its last value") << QByteArray::fromHex("a20000 01") << false;
    QTest::newRow("text that is not UTF-8") << QByteArray::fromHex("62c328") << false;
    QTest::newRow("open-ended array never closed") << QByteArray::fromHex("9f0102") << false;
}

void TestMessage::rawParameterNesting()
{
    QFETCH(QByteArray, item);
    QFETCH(bool, parses);
    ZVModel::Message message;
    // Appended to ready's type word, the item becomes parameter 0. On success, encoded() must
    // return exactly the item's bytes.
    QCOMPARE(message.fromBytes(QByteArray::fromHex("00000bbb") + item), parses);
    if (parses) {
        QCOMPARE(message.parameters()->value<ZVModel::RawParameter>(0)->encoded(), item);
        QVERIFY(!message.parameters()->value<ZVModel::RawParameter>(0)->value().isInvalid());
    }
}

// Raw parameters go back out as they came in, encodings the writer would
// not choose (open-ended lengths, long length words) included.
void TestMessage::rawParameterKeepsItsBytes()
{
    // Four items: an open-ended array, an undefined value, 0 written with a one-byte length word,
    // and "aa" in chunks. The undefined value leaves no parameter at key 1.
    const QByteArray bytes = QByteArray::fromHex("00000bbb" "9f01a1616102ff" "f7" "1800" "7f61616161ff");
    ZVModel::Message message;
    QVERIFY(message.fromBytes(bytes));
    QCOMPARE(message.parameters()->keys(), (QList<int>{0, 2, 3}));
    QCOMPARE(message.parameters()->value<ZVModel::RawParameter>(0)->value(),
             QCborValue(QCborArray{1, QCborMap{{QStringLiteral("a"), 2}}}));
    QCOMPARE(message.parameters()->value<ZVModel::RawParameter>(3)->value(), QCborValue(QStringLiteral("aa")));
    QCOMPARE(message.bytes().toHex(), bytes.toHex());

    // A clone must carry the original encoding, open-ended form included, not a fresh re-encoding.
    std::unique_ptr<ZVModel::RawParameter> copy(message.parameters()->value<ZVModel::RawParameter>(0)->clone());
    QCOMPARE(copy->encoded(), QByteArray::fromHex("9f01a1616102ff"));
}

// Each kind is parsed in a child of its own, which reports the parse's peak
// memory. Whatever it nests, a message costs at most bound times its size
// (plus 8 MiB for the allocator's rounding), or it fails to parse.
void TestMessage::hostileMessageMemory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("bound");
    QTest::newRow("16 x 1 MiB of nested tags") << QStringLiteral("nested tags") << false << 2;
    QTest::newRow("16 x 1 MiB of nested arrays") << QStringLiteral("nested arrays") << false << 2;
    QTest::newRow("16 x 1 MiB of one-item arrays") << QStringLiteral("wide small arrays") << true << 2;
    QTest::newRow("16 x 1 MiB of tagged small maps") << QStringLiteral("tagged small maps") << true << 2;
    // Every entry is an object of its own: the list's bound is its item
    // limit, 200,000 entries of a few hundred bytes.
    QTest::newRow("200,000 entries of 5 bytes") << QStringLiteral("most entries, fewest bytes") << true << 100;
}

// The probe's stdout is three space-separated fields: "1" if the parse succeeded, the input size,
// and the peak memory added by the parse. For the 16 MiB rows with bound 2, the ceiling is 32 MiB
// + 8 MiB = 40 MiB.
void TestMessage::hostileMessageMemory()
{
    QFETCH(QString, kind);
    QFETCH(bool, parses);
    QFETCH(int, bound);
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(MEMORY_PROBE_PATH), {kind});
    // Waits at most 120 seconds; a probe that hangs or takes longer fails the row.
    QVERIFY(probe.waitForFinished(120000));
    QCOMPARE(probe.exitCode(), 0);
    const QList<QByteArray> report = probe.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(report.size(), 3);
    const qint64 size = report.at(1).toLongLong();
    const qint64 added = report.at(2).toLongLong();
    qInfo("%s: %lld bytes, parse peak %.1f MiB (%.2f x its size)", qPrintable(kind), size, added / 1048576.0,
          double(added) / double(size));
    QCOMPARE(report.at(0) == "1", parses);
    QVERIFY2(added <= bound * size + 8 * 1024 * 1024, qPrintable(QString::number(added)));
}

// Each row breaks the cache shape: a single list, a third parameter, the wrong list type in a
// slot, or lists out of order.
void TestMessage::cacheMessageRejected_data()
{
    QTest::addColumn<QByteArray>("bytes");
    std::unique_ptr<ZVModel::Message> categories(sample(QStringLiteral("categories")));
    std::unique_ptr<ZVModel::Message> softwares(sample(QStringLiteral("softwares")));
    const QByteArray cache = cacheBytes(categories.get(), softwares.get());

    QTest::newRow("category reply alone") << categories->bytes();
    QTest::newRow("software reply alone") << softwares->bytes();
    QTest::newRow("a third parameter") << cache + QByteArray::fromHex("80");
    QTest::newRow("entries that are categories") << categories->bytes() + categories->bytes().mid(4);
    // The undefined item leaves key 1 unset while key 2 holds an empty list, so the software list
    // is missing even though a later key exists.
    QTest::newRow("entries missing, later key set") << categories->bytes() + QByteArray::fromHex("f780");
    QTest::newRow("software reply first") << softwares->bytes() + categories->bytes().mid(4);
}

void TestMessage::cacheMessageRejected()
{
    QFETCH(QByteArray, bytes);
    ZVModel::Message message;
    // Rows that fail to parse pass as they are; rows that parse must still be turned down by
    // categoryAndSoftwareList.
    if (message.fromBytes(bytes))
        QVERIFY(!S2CMessage::Software::categoryAndSoftwareList(&message));
}

void TestMessage::framing()
{
    const QByteArray a = QByteArray::fromHex("00000bbb");
    std::unique_ptr<ZVModel::Message> reply(sample(QStringLiteral("softwares")));
    const QByteArray b = reply->bytes();
    // Each frame is a four-byte big-endian length followed by the message, so the 4-byte ready
    // message gets the header 00000004.
    const QByteArray stream = ZVNet::frame(a) + ZVNet::frame(b);
    QCOMPARE(stream.left(4), QByteArray::fromHex("00000004"));

    // Byte by byte: each message comes out whole, once, in order.
    ZVNet::FrameReader reader;
    QList<QByteArray> out;
    for (char c : stream) {
        reader.append(QByteArray(1, c));
        QByteArray message;
        ZVNet::FrameReader::Result result;
        // Drains every complete message the bytes so far allow. After each byte the last result
        // must be NeedMore, never Invalid.
        while ((result = reader.next(&message)) == ZVNet::FrameReader::Complete)
            out << message;
        QCOMPARE(result, ZVNet::FrameReader::NeedMore);
    }
    QCOMPARE(out, (QList<QByteArray>{a, b}));
    // Nothing may be left buffered once both frames are read.
    QCOMPARE(reader.buffered(), 0);
}

void TestMessage::frameLengthOutOfBounds_data()
{
    QTest::addColumn<QByteArray>("header");
    // A length below 4 cannot hold a type word. "One past the limit" implies a limit of 0x04000000
    // bytes, which is 64 MiB; ffffffff is the largest value a header can hold.
    QTest::newRow("zero") << QByteArray::fromHex("00000000");
    QTest::newRow("shorter than a type word") << QByteArray::fromHex("00000003");
    QTest::newRow("one past the limit") << QByteArray::fromHex("04000001");
    QTest::newRow("4 GiB") << QByteArray::fromHex("ffffffff");
}

void TestMessage::frameLengthOutOfBounds()
{
    QFETCH(QByteArray, header);
    // Refused from the header alone, before any of the body arrives.
    ZVNet::FrameReader reader;
    reader.append(header);
    QByteArray message;
    // Only four header bytes have been appended, so Invalid must come from the length alone, with
    // no body needed.
    QCOMPARE(reader.next(&message), ZVNet::FrameReader::Invalid);
}

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
