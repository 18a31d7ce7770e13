// A catalogue entry's texts: each reads back what was set, whatever is set
// beside it, with null and empty told apart, and copies stay independent.

#include "zvcore/model/software.h"

#include <QtTest>

#include <memory>

using Text = ZVModel::Software::Text;
// Registers Text with Qt's meta-type system so that it can be held in a QVariant.
Q_DECLARE_METATYPE(ZVModel::Software::Text)

namespace {

using Getter = QString (ZVModel::Software::*)() const;
using Setter = void (ZVModel::Software::*)(const QString&);

// Pairs one getter with its setter. The table below is indexed by Text, so index i must hold the
// pair for Text(i).
struct Accessors
{
    Getter get;
    Setter set;
};

// By Text, so that each getter is checked against its own setter.
const Accessors kAccessors[] = {
    {&ZVModel::Software::name, &ZVModel::Software::setName},
    {&ZVModel::Software::version, &ZVModel::Software::setVersion},
    {&ZVModel::Software::oldVersion, &ZVModel::Software::setOldVersion},
    {&ZVModel::Software::productCode, &ZVModel::Software::setProductCode},
    {&ZVModel::Software::publisher, &ZVModel::Software::setPublisher},
    {&ZVModel::Software::uninstallString, &ZVModel::Software::setUninstallString},
    {&ZVModel::Software::installDate, &ZVModel::Software::setInstallDate},
    {&ZVModel::Software::icon, &ZVModel::Software::setIcon},
    {&ZVModel::Software::fileUrl, &ZVModel::Software::setFileUrl},
    {&ZVModel::Software::description, &ZVModel::Software::setDescription},
    {&ZVModel::Software::website, &ZVModel::Software::setWebsite},
    {&ZVModel::Software::feature, &ZVModel::Software::setFeature},
    {&ZVModel::Software::updateDate, &ZVModel::Software::setUpdateDate},
};
// Adding a text to the model without adding a pair here stops the build. The order must still
// follow the Text enum, because the tests cast each index straight to Text(i).
static_assert(sizeof(kAccessors) / sizeof(kAccessors[0]) == ZVModel::Software::TextCount, "one pair per text");

// Gives each index its own value, so a text read back from the wrong slot fails the comparison.
// Every value has non-ASCII characters and a surrogate pair, so a round trip through Latin-1 would
// also fail. For example, sampleText(3) is "文本 3 😀".
QString sampleText(int i)
{
    return QStringLiteral("文本 %1 \U0001F600").arg(i);
}

// Every text set to its sample, but `except`, which is left unset.
std::unique_ptr<ZVModel::Software> filled(int except = -1)
{
    std::unique_ptr<ZVModel::Software> s(new ZVModel::Software());
    for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
        // The default of -1 never matches a real index, so every text is set.
        if (i != except)
            (s.get()->*kAccessors[i].set)(sampleText(i));
    }
    return s;
}

} // namespace

// Each slot with a _data twin runs once per row that the twin adds. The row's values are read back
// with QFETCH.
class TestSoftware : public QObject
{
    Q_OBJECT

private slots:
    void eachTextKeepsItsOwn_data();
    void eachTextKeepsItsOwn();
    void copiesAreIndependent();
    void bulkTextsAreChecked_data();
    void bulkTextsAreChecked();
    void settingAllTextsAtOnce_data();
    void settingAllTextsAtOnce();
    void utf8AsToUtf8Gives_data();
    void utf8AsToUtf8Gives();
    void recordsInOneBlock_data();
    void recordsInOneBlock();
    void damagedRecordIsRefused_data();
    void damagedRecordIsRefused();
};

// Adds a 300-character, an empty and a null row for every text. A few extra rows put malformed
// UTF-16, a byte-order mark or an embedded NUL into chosen texts.
void TestSoftware::eachTextKeepsItsOwn_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("value");
    const QString longer = QString(300, QLatin1Char('x'));
    // A high surrogate followed by a plain letter is not valid UTF-16. It must still come back
    // exactly as set.
    const QString lone = QString(QChar(0xd800)) + QStringLiteral("a");
    for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        QTest::newRow(("longer " + n).constData()) << i << longer;
        // QString(QLatin1String("")) is empty but not null, while QString() is null. Both rows
        // exist so that a setter which merges the two cases is caught.
        QTest::newRow(("empty " + n).constData()) << i << QString(QLatin1String(""));
        QTest::newRow(("null " + n).constData()) << i << QString();
    }
    QTest::newRow("lone surrogate kept as set") << int(Text::Name) << lone;
    QTest::newRow("byte-order mark first, pair, U+FFFD")
        << int(Text::Description) << QStringLiteral("\uFEFFa\U0001F600\uFFFD");
    QTest::newRow("lone low surrogate last") << int(Text::Feature) << QStringLiteral("x") + QChar(0xdc00);
    QTest::newRow("NUL inside") << int(Text::UpdateDate) << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
}

void TestSoftware::eachTextKeepsItsOwn()
{
    QFETCH(int, which);
    QFETCH(QString, value);
    // Set first, set last, and set again over a value: the same reading.
    for (int round = 0; round < 2; ++round) {
        // In round 0 the chosen text is the only one still unset before the call. In round 1 it
        // already holds its sample and is overwritten.
        std::unique_ptr<ZVModel::Software> s = round == 0 ? filled(which) : filled();
        (s.get()->*kAccessors[which].set)(value);
        for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
            const QString got = (s.get()->*kAccessors[i].get)();
            const QString want = i == which ? value : sampleText(i);
            QCOMPARE(got, want);
            // QCOMPARE counts a null QString and an empty one as equal, so nullness has to be
            // checked on its own.
            QCOMPARE(got.isNull(), want.isNull());
            // The generic text() accessor must agree with the named getter for the same index.
            QCOMPARE(s->text(Text(i)), want);
        }
    }
    // A fresh entry's texts are all null.
    ZVModel::Software fresh;
    // This only holds if a default-constructed entry sets no text.
    QVERIFY((fresh.*kAccessors[which].get)().isNull());
}

// A clone and its source are changed after copying. Each must keep its own texts, and the clone
// must carry over the numeric fields.
void TestSoftware::copiesAreIndependent()
{
    std::unique_ptr<ZVModel::Software> s = filled();
    s->id = 7;
    s->categoryId = 3;
    // Five billion is beyond 32-bit range, so the copy must keep size at full 64-bit width.
    s->size = Q_INT64_C(5000000000);
    s->estimatedSize = 99;
    std::unique_ptr<ZVModel::Software> copy(s->clone());
    copy->setVersion(QStringLiteral("2.0"));
    s->setName(QStringLiteral("renamed"));
    QCOMPARE(copy->name(), sampleText(Text::Name));
    QCOMPARE(s->version(), sampleText(Text::Version));
    QCOMPARE(copy->version(), QStringLiteral("2.0"));
    QCOMPARE(copy->id, 7);
    QCOMPARE(copy->categoryId, 3);
    QCOMPARE(copy->size, Q_INT64_C(5000000000));
    QCOMPARE(copy->estimatedSize, 99);

    ZVModel::Software other;
    other.setDescription(QStringLiteral("gone"));
    // assign replaces texts set earlier on the target: the "gone" description must give way to the
    // copy's.
    other.assign(*copy);
    QCOMPARE(other.description(), sampleText(Text::Description));
    QCOMPARE(other.version(), QStringLiteral("2.0"));
    // Assigning an entry to itself must leave its texts intact.
    other.assign(other);
    QCOMPARE(other.version(), QStringLiteral("2.0"));
}

void TestSoftware::bulkTextsAreChecked_data()
{
    // block holds the UTF-8 bytes of all texts end to end. ends holds each text's end offset
    // within it, nonNull sets bit i when Text(i) is non-null, and taken is the expected return
    // value.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QList<int>>("ends");
    QTest::addColumn<uint>("nonNull");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("name");
    // Repeats the last end up to TextCount entries, so the texts not listed are zero-length.
    // ends({2, 5}) gives {2, 5, 5, …}, so the name is bytes 0–2 ("ab") and the version is bytes
    // 2–5 ("1.0").
    auto ends = [](std::initializer_list<int> head) {
        QList<int> all = head;
        while (all.size() < ZVModel::Software::TextCount)
            all.append(all.isEmpty() ? 0 : all.last());
        return all;
    };
    // nonNull 3u sets bits 0 and 1, so only the name and the version are non-null.
    QTest::newRow("name and version") << QByteArray("ab1.0") << ends({2, 5}) << 3u << true << QStringLiteral("ab");
    QTest::newRow("UTF-8") << QByteArray("\xe8\xbd\xaf\xf0\x9f\x98\x80") << ends({7}) << 1u << true
                           << QStringLiteral("软\U0001F600");
    // An empty block whose name bit is set gives an empty, non-null name.
    QTest::newRow("empty but set") << QByteArray() << ends({0}) << 1u << true << QString(QLatin1String(""));
    QTest::newRow("not UTF-8 reads as U+FFFD") << QByteArray("a\xff\xc3") << ends({3}) << 1u << true
                                               << QStringLiteral("a\uFFFD\uFFFD");
    QTest::newRow("overlong form reads as U+FFFD") << QByteArray("\xc0\xaf") << ends({2}) << 1u << true
                                                   << QStringLiteral("\uFFFD\uFFFD");
    // A text marked null must span zero bytes. Here the name spans two bytes while nonNull is 0,
    // so the call must be refused.
    QTest::newRow("null text with a part") << QByteArray("ab") << ends({2}) << 0u << false << QString();
    QTest::newRow("ends going back") << QByteArray("abc") << ends({3, 1}) << 3u << false << QString();
    // The last end is 3 but the block holds 4 bytes. The ends must cover the whole block exactly,
    // or the call is refused.
    QTest::newRow("block longer than the texts") << QByteArray("abcd") << ends({3}) << 1u << false << QString();
    QTest::newRow("ends past the block") << QByteArray("ab") << ends({3}) << 1u << false << QString();
    QTest::newRow("negative end") << QByteArray() << ends({-1}) << 1u << false << QString();
}

void TestSoftware::bulkTextsAreChecked()
{
    QFETCH(QByteArray, block);
    QFETCH(QList<int>, ends);
    QFETCH(uint, nonNull);
    QFETCH(bool, taken);
    QFETCH(QString, name);
    ZVModel::Software::TextEnds array{};
    for (int i = 0; i < ZVModel::Software::TextCount; ++i)
        array[size_t(i)] = ends.at(i);
    ZVModel::Software s;
    s.setName(QStringLiteral("before"));
    QCOMPARE(s.setTexts(block, array, nonNull), taken);
    // A refused call must leave the entry as it was. The name keeps "before" and the version stays
    // null.
    if (!taken) {
        QCOMPARE(s.name(), QStringLiteral("before"));
        QVERIFY(s.version().isNull());
        return;
    }
    QCOMPARE(s.name(), name);
    QCOMPARE(s.name().isNull(), false);
    // The version is null exactly when bit 1 of nonNull is clear.
    QCOMPARE(s.version().isNull(), !(nonNull & 2u));
}

void TestSoftware::settingAllTextsAtOnce_data()
{
    QTest::addColumn<QString>("odd");
    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("lone high surrogate") << QString(QChar(0xd800)) + QStringLiteral("a");
    QTest::newRow("lone low surrogate last") << QStringLiteral("x") + QChar(0xdc00);
    QTest::newRow("pair, U+FFFD, NUL") << QStringLiteral("\U0001F600\uFFFD") + QChar(0) + QStringLiteral("b");
}

void TestSoftware::settingAllTextsAtOnce()
{
    QFETCH(QString, odd);
    // Each text in turn the odd one: the same as setting them one by one.
    for (int which = 0; which < ZVModel::Software::TextCount; ++which) {
        ZVModel::Software::TextValues values;
        for (int i = 0; i < ZVModel::Software::TextCount; ++i)
            values[size_t(i)] = i == which ? odd : sampleText(i);
        ZVModel::Software s;
        // This name is set first to show that setTexts(values) replaces every text, not only the
        // ones that differ from null.
        s.setName(QStringLiteral("before"));
        s.setTexts(values);
        for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
            QCOMPARE(s.text(Text(i)), values[size_t(i)]);
            QCOMPARE(s.text(Text(i)).isNull(), values[size_t(i)].isNull());
        }
        // Changing one text afterwards leaves the others.
        s.setVersion(QStringLiteral("2"));
        // Only the version changes, so the odd text survives unless it was the version itself.
        QCOMPARE(s.text(Text(which)), which == Text::Version ? QStringLiteral("2") : odd);
    }
}

void TestSoftware::utf8AsToUtf8Gives_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bulk"); // bytes set in bulk in its place, when not empty
    QTest::newRow("plain") << QStringLiteral("Zeta|Corp") << QByteArray();
    QTest::newRow("Chinese and a pair") << QStringLiteral("中文软件 \U0001F600") << QByteArray();
    QTest::newRow("lone high surrogate") << QString(QChar(0xd800)) + QStringLiteral("a") << QByteArray();
    QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xdc00) << QByteArray();
    QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QByteArray();
    QTest::newRow("bulk bytes not UTF-8") << QString() << QByteArray("a\xff\xc3");
    QTest::newRow("bulk overlong") << QString() << QByteArray("\xc0\xafz");
    QTest::newRow("bulk surrogate form") << QString() << QByteArray("\xed\xa0\x80");
}

// appendUtf8 must add after what the buffer already holds, and it must add the same bytes as
// name().toUtf8(). This holds whether the name was set as a QString or loaded as raw, invalid
// UTF-8.
void TestSoftware::utf8AsToUtf8Gives()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bulk);
    ZVModel::Software s;
    if (bulk.isEmpty()) {
        s.setName(text);
    } else {
        ZVModel::Software::TextEnds ends;
        // Every end is the block size, so all the bytes belong to the name and every later text is
        // empty. With nonNull 1u, only the name is non-null.
        ends.fill(bulk.size());
        QVERIFY(s.setTexts(bulk, ends, 1u));
    }
    QByteArray out("head:");
    s.appendUtf8(Text::Name, out);
    QCOMPARE(out, "head:" + s.name().toUtf8());
    out.clear();
    s.appendUtf8(Text::Version, out);
    // A null text appends nothing.
    QCOMPARE(out, QByteArray());
}

void TestSoftware::recordsInOneBlock_data()
{
    QTest::addColumn<int>("length"); // of each set text, in bytes
    QTest::addColumn<int>("padding"); // bytes in the block before the records
    // Lengths take one to three bytes in a record, around each step.
    for (int length : {0, 1, 127, 128, 16383, 16384, 70000})
        QTest::newRow(QByteArray::number(length).constData()) << length << 0;
    // Records that start past 64 KiB and past 16 MiB of a shared block.
    QTest::newRow("past 64 KiB") << 300 << 70000;
    // (16 << 20) + 5 is 16,777,221 bytes of padding, so each record starts just past 16 MiB.
    QTest::newRow("past 16 MiB") << 300 << (16 << 20) + 5;
}

// Entries made from records that lie one after another in a block they
// share read back each text as it was put there, null apart from empty.
void TestSoftware::recordsInOneBlock()
{
    QFETCH(int, length);
    QFETCH(int, padding);
    // The padding offsets the records from the start of the block, so a reader that assumes base 0
    // fails.
    QByteArray block(padding, 'p');
    std::vector<QByteArray> texts;
    std::vector<int> bases;
    for (int entry = 0; entry < 3; ++entry) {
        ZVModel::Software::TextParts parts;
        for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
            // Entry 0: every text; 1: every other one; 2: none.
            const bool set = entry == 0 || (entry == 1 && i % 2 == 0);
            // The fill letter depends on both the entry and the text. Entry 1, text 2 gives 'a' +
            // (13 + 2) % 26 = 'p'.
            texts.push_back(set ? QByteArray(length, char('a' + (entry * 13 + i) % 26)) : QByteArray());
            parts[size_t(i)] = {texts.back().constData(), texts.back().size(), set};
        }
        // Records where the next record will start. setRecord later gets this offset, not the
        // start of the block.
        bases.push_back(block.size());
        QVERIFY(ZVModel::Software::appendRecord(&block, parts));
    }
    for (int entry = 0; entry < 3; ++entry) {
        ZVModel::Software s;
        QVERIFY(s.setRecord(block, bases[size_t(entry)]));
        for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
            const QByteArray& want = texts[size_t(entry * ZVModel::Software::TextCount + i)];
            const bool set = entry == 0 || (entry == 1 && i % 2 == 0);
            QCOMPARE(s.text(Text(i)).isNull(), !set);
            // The fill letters are ASCII, so Latin-1 and UTF-8 decode them the same way.
            QCOMPARE(s.text(Text(i)), QString::fromLatin1(want));
            const char* data = nullptr;
            int size = -1;
            // textBytes reports false for a null text and returns its raw bytes when the text is
            // set.
            QCOMPARE(s.textBytes(Text(i), &data, &size), set);
            if (set)
                QCOMPARE(QByteArray(data, size), want);
        }
        int base = -1;
        // Loading a record keeps a reference to the caller's block instead of copying it.
        // textBlock returns that block and the record's base offset.
        QVERIFY(s.textBlock(&base).isSharedWith(block));
        QCOMPARE(base, bases[size_t(entry)]);
        const char* name = nullptr;
        int nameSize = -1;
        // recordName reads the name straight from the raw record bytes, with no entry involved. It
        // returns false for entry 2, where no text is set.
        QCOMPARE(ZVModel::Software::recordName(block.constData() + base, &name, &nameSize), entry < 2);
        if (entry < 2)
            QCOMPARE(QByteArray(name, nameSize), texts[size_t(entry * ZVModel::Software::TextCount)]);

        // A copy, and a text set afterwards, leave the block; the others read the same.
        std::unique_ptr<ZVModel::Software> copy(s.clone());
        // Neither the clone nor an entry whose text was changed afterwards may keep sharing the
        // block. Every other text must still read the same.
        QVERIFY(!copy->textBlock(&base).isSharedWith(block));
        s.setVersion(QStringLiteral("v"));
        QVERIFY(!s.textBlock(&base).isSharedWith(block));
        for (int i = 0; i < ZVModel::Software::TextCount; ++i) {
            const QByteArray& want = texts[size_t(entry * ZVModel::Software::TextCount + i)];
            QCOMPARE(copy->text(Text(i)), QString::fromLatin1(want));
            if (i != Text::Version)
                QCOMPARE(s.text(Text(i)), QString::fromLatin1(want));
        }
        QCOMPARE(s.version(), QStringLiteral("v"));
    }
}

// Each row's name describes how the bytes at base are damaged. Rows include a base outside the
// block and records cut short.
void TestSoftware::damagedRecordIsRefused_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("base");
    QTest::newRow("empty block") << QByteArray() << 0;
    QTest::newRow("base past the end") << QByteArray("\x01\x00\x00", 3) << 3;
    QTest::newRow("negative base") << QByteArray("\x01\x00\x00", 3) << -1;
    QTest::newRow("mask cut short") << QByteArray("\x01", 1) << 0;
    QTest::newRow("a text beyond the last") << QByteArray("\x00\x20", 2) << 0;
    QTest::newRow("length missing") << QByteArray("\x01\x00", 2) << 0;
    QTest::newRow("length cut short") << QByteArray("\x01\x00\x80", 3) << 0;
    QTest::newRow("length past the block") << QByteArray("\x01\x00\x05" "abcd", 7) << 0;
    QTest::newRow("length of six bytes") << QByteArray("\x01\x00\x80\x80\x80\x80\x80\x00", 8) << 0;
    QTest::newRow("second text cut short") << QByteArray("\x03\x00\x01" "a\x02" "b", 6) << 0;
}

// A refused record must leave the entry unchanged: the name keeps "before" and the version stays
// null.
void TestSoftware::damagedRecordIsRefused()
{
    QFETCH(QByteArray, block);
    QFETCH(int, base);
    ZVModel::Software s;
    s.setName(QStringLiteral("before"));
    QVERIFY(!s.setRecord(block, base));
    QCOMPARE(s.name(), QStringLiteral("before"));
    QVERIFY(s.version().isNull());
}

// Runs the tests without creating a QApplication.
QTEST_APPLESS_MAIN(TestSoftware)
#include "tst_software.moc"
