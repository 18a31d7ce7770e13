// The software manager's catalogue: the program-wide lists and their fill,
// and the cache file, alone and against the stand-in platform server.

#include "support/occupant.h"
#include "support/files.h"
#include "support/catalogueobjects.h"
#include "support/platformserverprocess.h"

#include "catalogue.h"

#include "zvcore/core/configure.h"
#include "zvcore/net/c2smessage.h"
#include "zvcore/net/socketclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <QtTest>

namespace {

// What the store page does with the conversation, as far as the cache goes.
class CacheKeeper : public QObject
{
public:
    CacheKeeper(SocketClient* client, CatalogueCache* cache)
        : m_cache(cache)
    {
        connect(client, &SocketClient::messageReceived, this, [this, client](Message* m) {
            if (m->type == 3003) {
                client->sendMessage(C2SMessage::Software::categoryList());
            } else if (m->type == 6005) {
                m_cache->keepCategoryReply(m);
                client->sendMessage(C2SMessage::Software::list());
            } else if (m->type == 6006) {
                client->disconnectFromHost();
                written = m_cache->writeSoftwareReply(m);
                done = true;
            }
        });
        connect(client, &SocketClient::failed, this, [this] { failed = true; });
    }

    bool done = false;
    bool written = false;
    bool failed = false;

private:
    CatalogueCache* m_cache;
};

void startEmpty()
{
    Catalogue::resetLists();
    Catalogue::resetSoftwares();
}

QList<int> ids(const QList<ZVModel::Software*>& list)
{
    QList<int> out;
    for (const ZVModel::Software* s : list)
        out << s->id;
    return out;
}

// A small catalogue whose entries start at firstId.
std::unique_ptr<ZVModel::Message> smallCategories(const QString& name = QStringLiteral("聊天工具"))
{
    return std::unique_ptr<ZVModel::Message>(
        categoryReply({makeCategory(1, name, 2), makeCategory(2, QStringLiteral("浏览器"), 1)}));
}

std::unique_ptr<ZVModel::Message> smallSoftwares(int firstId)
{
    return std::unique_ptr<ZVModel::Message>(softwareReply(
        {makeFullSoftware(firstId, 1), makeFullSoftware(firstId + 1, 2), makeSoftware(firstId + 2, 1)}));
}

// A cache of count full entries (some hundred bytes each, so that it is read
// in several pieces) at path, their ids from firstId on; the entries at the
// places in large have a description of 600 KB. The entries as describe()
// gives them.
QStringList writeBigCache(const QString& path, int count, int firstId = 5000, const QList<int>& large = {})
{
    QList<ZVModel::Software*> entries;
    for (int i = 0; i < count; ++i) {
        entries << makeFullSoftware(firstId + i, 1 + i % 2);
        if (large.contains(i))
            entries.last()->setDescription(QString(200 * 1024, QChar(0x8bf4)));
    }
    std::unique_ptr<ZVModel::Message> categories = smallCategories();
    std::unique_ptr<ZVModel::Message> softwares(softwareReply(entries));
    const QStringList described = describe(softwares->parameters()->value<ZVModel::Softwares>(0)->value());
    if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, categories->bytes() + softwares->bytes().mid(4)))
        return QStringList();
    return described;
}

// Writes the cache's bytes again over themselves, with every from replaced
// by to (of the same length): the file keeps its size and its entries' ids.
bool rewriteInPlace(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QByteArray bytes = readFile(path);
    if (from.size() != to.size() || !bytes.contains(from))
        return false;
    bytes.replace(from, to);
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size();
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void categoriesSkipReservedIds();
    void fillPlacesEntries();
    void refillReusesCopies();
    void copiesFollowTheOrderOfEachId();
    void fillTakesListEntriesOver();
    void searchLooksInEveryList_data();
    void searchLooksInEveryList();
    void searchFindsWhatContainsFinds_data();
    void searchFindsWhatContainsFinds();
    void searchSeesRenamedEntries();
    void cacheRoundTrip();
    void cacheWrittenOnlyWhenComplete_data();
    void cacheWrittenOnlyWhenComplete();
    void cacheNeverWrittenThroughALink_data();
    void cacheNeverWrittenThroughALink();
    void damagedCacheIsNoCache();
    void cacheCutShortAfterOpeningNeverFaults();
    void cacheChangedWhileReadIsDamaged_data();
    void cacheChangedWhileReadIsDamaged();
    void cacheReadInPieces_data();
    void cacheReadInPieces();
    void cacheRewrittenBetweenReadingsIsNeverMixed_data();
    void cacheRewrittenBetweenReadingsIsNeverMixed();
    void cachedFirstPageIsTheSmallestIds_data();
    void cachedFirstPageIsTheSmallestIds();
    void defaultPathIsUnderWorkingDirectory();
    void cacheEqualsWhatServerSent();
    void serverClosingAfterCategoriesKeepsCache();

private:
    QTemporaryDir m_dir;
};

void TestCatalogue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    // Made on first use, once, on the thread that asks.
    QVERIFY(!socketClient);
    SocketClient* client = Catalogue::client();
    QVERIFY(client);
    QCOMPARE(socketClient, client);
    QCOMPARE(Catalogue::client(), client);
    QCOMPARE(client->thread(), QThread::currentThread());
}

void TestCatalogue::categoriesSkipReservedIds()
{
    startEmpty();
    softwareMaps[Catalogue::allSoftwareKey].insert(1, nullptr);
    softwareMaps[Catalogue::searchKey].insert(2, nullptr);

    std::unique_ptr<ZVModel::Message> reply(categoryReply({
        makeCategory(0, QStringLiteral("zero"), 100), makeCategory(3, QStringLiteral("三"), 4),
        makeCategory(-1, QStringLiteral("minus"), 200), makeCategory(5, QStringLiteral("五"), 6)}));
    qint64 sum = -1;
    const QList<ZVModel::SoftwareCategory*> listed = Catalogue::addCategories(
        reply->parameters()->value<ZVModel::SoftwareCategories>(0)->value(), &sum);

    QCOMPARE(describe(listed), (QStringList{QStringLiteral("3|三|4"), QStringLiteral("5|五|6")}));
    QCOMPARE(sum, qint64(10));
    // The all-software and search lists are not replaced.
    QCOMPARE(softwareMaps.keys(), (QList<int>{-1, 0, 3, 5}));
    QCOMPARE(softwareMaps.value(0).keys(), QList<int>{1});
    QCOMPARE(softwareMaps.value(-1).keys(), QList<int>{2});
    QVERIFY(softwareMaps.value(3).isEmpty());
}

void TestCatalogue::fillPlacesEntries()
{
    startEmpty();
    std::unique_ptr<ZVModel::Message> categories(
        categoryReply({makeCategory(3, QStringLiteral("三"), 1), makeCategory(5, QStringLiteral("五"), 1)}));
    Catalogue::addCategories(categories->parameters()->value<ZVModel::SoftwareCategories>(0)->value());

    std::unique_ptr<ZVModel::Message> reply(softwareReply({
        makeSoftware(1010, 3, QStringLiteral("first")),
        makeSoftware(1020, 5),
        makeSoftware(1030, 9),   // a category nobody listed
        makeSoftware(1040, -1),  // the search list's key
        makeSoftware(1050, 0),   // the all-software key
        makeSoftware(1010, 5, QStringLiteral("second")),
    }));
    const QList<ZVModel::Software*> entries = reply->parameters()->value<ZVModel::Softwares>(0)->value();
    Catalogue::addSoftwares(entries);
    reply.reset(); // the lists hold copies of their own

    QCOMPARE(ids(storeSoftwares), (QList<int>{1010, 1020, 1030, 1040, 1050, 1010}));
    QVERIFY(storeSoftwares.at(0) != storeSoftwares.at(5));
    QCOMPARE(storeSoftwares.at(0)->name(), QStringLiteral("first"));
    QCOMPARE(storeSoftwares.at(5)->name(), QStringLiteral("second"));

    QCOMPARE(softwareMaps.keys(), (QList<int>{-1, 0, 3, 5}));
    QCOMPARE(softwareMaps.value(0).keys(), (QList<int>{1010, 1020, 1030, 1040, 1050}));
    QCOMPARE(softwareMaps.value(0).value(1010), storeSoftwares.at(5));
    QCOMPARE(softwareMaps.value(3).keys(), QList<int>{1010});
    QCOMPARE(softwareMaps.value(5).keys(), (QList<int>{1010, 1020}));
    QCOMPARE(softwareMaps.value(5).value(1010), storeSoftwares.at(5));
    QVERIFY(softwareMaps.value(-1).isEmpty());
}

void TestCatalogue::refillReusesCopies()
{
    startEmpty();
    std::unique_ptr<ZVModel::Message> first(softwareReply(
        {makeSoftware(2010, 1, QStringLiteral("a")), makeSoftware(2020, 1, QStringLiteral("b")),
         makeSoftware(2020, 1, QStringLiteral("b twice")), makeSoftware(2030, 1, QStringLiteral("c"))}));
    Catalogue::addSoftwares(first->parameters()->value<ZVModel::Softwares>(0)->value());
    const QList<ZVModel::Software*> before = storeSoftwares;
    const QPointer<ZVModel::Software> dropped = softwareMaps.value(0).value(2030);
    // What the update scan writes into a catalogue entry.
    before.at(0)->setOldVersion(QStringLiteral("0.9"));

    // A refresh: same ids, newer data, one entry gone.
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<ZVModel::Message> again(softwareReply(
            {makeSoftware(2010, 1, QStringLiteral("a2")), makeSoftware(2020, 1, QStringLiteral("b2")),
             makeSoftware(2020, 1, QStringLiteral("b2 twice"))}));
        Catalogue::resetLists();
        Catalogue::resetSoftwares();
        Catalogue::addSoftwares(again->parameters()->value<ZVModel::Softwares>(0)->value());
    }

    QCOMPARE(storeSoftwares, before.mid(0, 3));
    QCOMPARE(storeSoftwares.at(0)->name(), QStringLiteral("a2"));
    QCOMPARE(storeSoftwares.at(0)->oldVersion(), QStringLiteral("0.9"));
    QCOMPARE(storeSoftwares.at(2)->name(), QStringLiteral("b2 twice"));
    // Pages may still show the entry the server dropped: it is not freed.
    QVERIFY(!dropped.isNull());
    QCOMPARE(dropped->name(), QStringLiteral("c"));
    QVERIFY(!softwareMaps.value(0).contains(2030));
}

// The n-th entry with an id takes the n-th copy made for it, whatever order
// the ids come in and whether the lists were reset in between.
void TestCatalogue::copiesFollowTheOrderOfEachId()
{
    startEmpty();
    auto fill = [](const QList<QPair<int, QString>>& entries) {
        QList<ZVModel::Software*> list;
        for (const auto& e : entries)
            list.append(makeSoftware(e.first, 1, e.second));
        Catalogue::addSoftwares(list);
        qDeleteAll(list);
    };
    fill({{3, QStringLiteral("3a")}, {1, QStringLiteral("1")}, {3, QStringLiteral("3b")}, {2, QStringLiteral("2")}});
    const QList<ZVModel::Software*> first = storeSoftwares;
    // Without a reset, a third entry with id 3 needs a copy of its own.
    fill({{3, QStringLiteral("3c")}});
    ZVModel::Software* third = storeSoftwares.last();
    QVERIFY(!first.contains(third));

    Catalogue::resetLists();
    Catalogue::resetSoftwares();
    fill({{2, QStringLiteral("2'")}, {3, QStringLiteral("3a'")}, {1, QStringLiteral("1'")}, {3, QStringLiteral("3b'")},
          {3, QStringLiteral("3c'")}});
    QCOMPARE(storeSoftwares, (QList<ZVModel::Software*>{first.at(3), first.at(0), first.at(1), first.at(2), third}));
    QCOMPARE(first.at(0)->name(), QStringLiteral("3a'"));
    QCOMPARE(first.at(2)->name(), QStringLiteral("3b'"));
    QCOMPARE(third->name(), QStringLiteral("3c'"));
    QCOMPARE(softwareMaps.value(0).value(3), third);
}

// The fill from a list (the cache's) keeps the entries themselves where it
// needs new copies, and leaves the rest, copied from, in the list.
void TestCatalogue::fillTakesListEntriesOver()
{
    startEmpty();
    // The fill lists the categories and copies the entries of a plain list:
    // both stay the caller's.
    const std::unique_ptr<ZVModel::SoftwareCategory> category(makeCategory(1, QStringLiteral("a"), 1));
    Catalogue::addCategories({category.get()});
    const std::unique_ptr<ZVModel::Software> first(makeSoftware(9101, 1, QStringLiteral("old")));
    Catalogue::addSoftwares(QList<ZVModel::Software*>{first.get()});
    ZVModel::Software* existing = storeSoftwares.first();

    Catalogue::resetSoftwares();
    ZVModel::Softwares list;
    ZVModel::Software* again = makeSoftware(9101, 1, QStringLiteral("renamed"));
    ZVModel::Software* fresh = makeSoftware(9102, 1, QStringLiteral("new"));
    list.append(again);
    list.append(fresh);
    Catalogue::addSoftwares(&list);

    QCOMPARE(storeSoftwares, (QList<ZVModel::Software*>{existing, fresh}));
    QCOMPARE(existing->name(), QStringLiteral("renamed"));
    QCOMPARE(list.value(), QList<ZVModel::Software*>{again});
    QCOMPARE(softwareMaps.value(1).value(9102), fresh);
    QVERIFY(!fresh->parent());
}

void TestCatalogue::searchLooksInEveryList_data()
{
    QTest::addColumn<bool>("repeatedId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("no id twice, mixed case") << false << QStringLiteral("PLAY") << QStringList{"9201 Player", "9203 wordplay"};
    QTest::newRow("no id twice, nothing") << false << QStringLiteral("zzz") << QStringList();
    QTest::newRow("no id twice, empty text") << false << QString()
                                             << QStringList{"9201 Player", "9202 Browser", "9203 wordplay"};
    // The all-software map holds the later entry of 9201; its category
    // still holds the earlier one, which a search must find too.
    QTest::newRow("id twice, earlier entry") << true << QStringLiteral("player") << QStringList{"9201 Player"};
    QTest::newRow("id twice, later entry") << true << QStringLiteral("editor") << QStringList{"9201 Editor"};
}

void TestCatalogue::searchLooksInEveryList()
{
    QFETCH(bool, repeatedId);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    Catalogue::resetLists();
    const std::unique_ptr<ZVModel::SoftwareCategory> a(makeCategory(1, QStringLiteral("a"), 1));
    const std::unique_ptr<ZVModel::SoftwareCategory> b(makeCategory(2, QStringLiteral("b"), 1));
    Catalogue::addCategories({a.get(), b.get()});
    Catalogue::resetSoftwares();
    QList<ZVModel::Software*> entries{makeSoftware(9201, 1, QStringLiteral("Player")),
                                      makeSoftware(9202, 2, QStringLiteral("Browser")),
                                      makeSoftware(9203, 0, QStringLiteral("wordplay"))};
    if (repeatedId)
        entries.append(makeSoftware(9201, 0, QStringLiteral("Editor")));
    Catalogue::addSoftwares(entries);
    qDeleteAll(entries);

    QStringList got;
    const SoftwareMap result = Catalogue::search(text);
    for (auto it = result.cbegin(); it != result.cend(); ++it)
        got << QStringLiteral("%1 %2").arg(it.key()).arg(it.value()->name());
    QCOMPARE(got, found);
}

void TestCatalogue::searchFindsWhatContainsFinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii, other case") << QStringLiteral("pLaY");
    QTest::newRow("latin-1 letters") << QStringLiteral("ÄRGER");
    QTest::newRow("greek final sigma") << QStringLiteral("ΟΔΟΣ");
    QTest::newRow("kelvin sign") << QStringLiteral("\u212Aelvin");
    QTest::newRow("sharp s") << QStringLiteral("STRASSE");
    QTest::newRow("capital sharp s") << QStringLiteral("\u1E9E");
    QTest::newRow("chinese") << QStringLiteral("软件");
    QTest::newRow("one letter") << QStringLiteral("E");
    QTest::newRow("supplementary, other case") << QStringLiteral("\U00010400");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDC28));
    QTest::newRow("every name") << QString();
    QTest::newRow("no name") << QStringLiteral("nothing like it");
    QTest::newRow("kelvin, other case") << QStringLiteral("K DEG");
    QTest::newRow("latin-1 capitals") << QStringLiteral("ärger g");
    QTest::newRow("replacement character") << QStringLiteral("\uFFFDplay\uFFFD");
    QTest::newRow("after a lone surrogate") << QStringLiteral("LONE");
    QTest::newRow("longer than any name") << QStringLiteral("WORDPLAY pro and more");
}

// The search over the all-software map against QString's own
// case-insensitive contains over the same names: names with texts of their
// own, and names read in bulk into one block (as from the cache, bytes that
// are not UTF-8 too), the first entry apart as the first page's is.
void TestCatalogue::searchFindsWhatContainsFinds()
{
    QFETCH(QString, text);
    const QStringList names{QStringLiteral("Player"),
                            QStringLiteral("WORDPLAY pro"),
                            QStringLiteral("ärger-frei"),
                            QStringLiteral("ÄRGER GROSS"),
                            QStringLiteral("οδος ΟΔΌΣ οδοσ"),
                            QStringLiteral("kelvin"),
                            QStringLiteral("\u212A degrees"),
                            QStringLiteral("Straße"),
                            QStringLiteral("strasse"),
                            QStringLiteral("\u00DF"),
                            QStringLiteral("示例软件 12"),
                            QStringLiteral("\U00010428 deseret"),
                            QStringLiteral("\U00010400"),
                            QString(QChar(0xDC28)) + QStringLiteral("lone"),
                            QStringLiteral("e") + QChar(0xD801),
                            QString(QLatin1String("")),
                            QString()};
    // Bytes only a bulk reader leaves: each reads as U+FFFD.
    const QList<QByteArray> rawNames{QByteArray("\xffPlay\xc3"), QByteArray("\xc0\xafE")};
    for (const bool oneBlock : {false, true}) {
        startEmpty();
        // Ids no earlier fill made copies for: the entries become the copies.
        static int firstId = 60000;
        firstId += 100;
        QByteArray block;
        QList<ZVModel::Software*> entries;
        for (int i = 0; i < names.size() + (oneBlock ? rawNames.size() : 0); ++i) {
            ZVModel::Software* s = makeSoftware(firstId + i, 0, i < names.size() ? names.at(i) : QString());
            if (oneBlock && i > 0) {
                ZVModel::Software::TextParts parts;
                auto& name = parts[ZVModel::Software::Name];
                name.set = i >= names.size() || !names.at(i).isNull();
                if (i < names.size())
                    s->textBytes(ZVModel::Software::Name, &name.data, &name.size);
                else
                    name = {rawNames.at(i - names.size()).constData(), rawNames.at(i - names.size()).size(), true};
                const int base = block.size();
                QVERIFY(ZVModel::Software::appendRecord(&block, parts));
                QVERIFY(s->setRecord(block, base));
            }
            entries << s;
        }
        QList<int> expected;
        for (const ZVModel::Software* s : qAsConst(entries)) {
            if (s->name().contains(text, Qt::CaseInsensitive))
                expected << s->id;
        }
        // Taken over as the cache's entries are, so that they keep the block.
        ZVModel::Softwares list;
        for (ZVModel::Software* s : qAsConst(entries))
            list.append(s);
        Catalogue::addSoftwares(&list);
        QCOMPARE(storeSoftwares, entries);
        // Twice: the second search reads what the first one prepared.
        QCOMPARE(Catalogue::search(text).keys(), expected);
        QCOMPARE(Catalogue::search(text).keys(), expected);
    }
}

// Names a search found before a refill are not found after it, and new
// ones are, also when the map is changed without a refill.
void TestCatalogue::searchSeesRenamedEntries()
{
    startEmpty();
    std::unique_ptr<ZVModel::Software> before(makeSoftware(9401, 0, QStringLiteral("Alpha")));
    Catalogue::addSoftwares(QList<ZVModel::Software*>{before.get()});
    QCOMPARE(Catalogue::search(QStringLiteral("alpha")).keys(), QList<int>{9401});

    std::unique_ptr<ZVModel::Software> after(makeSoftware(9401, 0, QStringLiteral("Beta")));
    Catalogue::resetLists();
    Catalogue::resetSoftwares();
    Catalogue::addSoftwares(QList<ZVModel::Software*>{after.get()});
    QVERIFY(Catalogue::search(QStringLiteral("alpha")).isEmpty());
    QCOMPARE(Catalogue::search(QStringLiteral("BETA")).keys(), QList<int>{9401});

    std::unique_ptr<ZVModel::Software> other(makeSoftware(9402, 0, QStringLiteral("Betamax")));
    softwareMaps[Catalogue::allSoftwareKey].insert(9402, other.get());
    QCOMPARE(Catalogue::search(QStringLiteral("beta")).keys(), (QList<int>{9401, 9402}));
    softwareMaps[Catalogue::allSoftwareKey].remove(9402);
}

void TestCatalogue::cacheRoundTrip()
{
    const QString path = m_dir.filePath(QStringLiteral("roundtrip/software"));
    CatalogueCache cache(path);
    std::unique_ptr<ZVModel::Message> categories = smallCategories();
    std::unique_ptr<ZVModel::Message> softwares = smallSoftwares(3010);
    cache.keepCategoryReply(categories.get());
    QVERIFY(cache.writeSoftwareReply(softwares.get()));

    QCOMPARE(readFile(path), categories->bytes() + softwares->bytes().mid(4));
    std::unique_ptr<ZVModel::Message> read(cache.read());
    QVERIFY(read);
    QCOMPARE(describe(read->parameters()->value<ZVModel::SoftwareCategories>(0)->value()),
             describe(categories->parameters()->value<ZVModel::SoftwareCategories>(0)->value()));
    QCOMPARE(describe(read->parameters()->value<ZVModel::Softwares>(1)->value()),
             describe(softwares->parameters()->value<ZVModel::Softwares>(0)->value()));
}

void TestCatalogue::cacheWrittenOnlyWhenComplete_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("cut off after the categories") << QStringList{QStringLiteral("categories")} << false;
    QTest::newRow("software list without categories") << QStringList{QStringLiteral("softwares")} << false;
    QTest::newRow("category reply passed as the software list")
        << QStringList{QStringLiteral("categories"), QStringLiteral("categories as softwares")} << false;
    QTest::newRow("complete exchange") << QStringList{QStringLiteral("categories"), QStringLiteral("softwares")} << true;
    QTest::newRow("software list repeated")
        << QStringList{QStringLiteral("categories"), QStringLiteral("softwares"), QStringLiteral("softwares")} << true;
}

void TestCatalogue::cacheWrittenOnlyWhenComplete()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, replaced);
    const QString path = m_dir.filePath(QStringLiteral("complete/software"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));

    // The cache of an earlier exchange.
    std::unique_ptr<ZVModel::Message> oldCategories = smallCategories(QStringLiteral("old"));
    std::unique_ptr<ZVModel::Message> oldSoftwares = smallSoftwares(3110);
    const QByteArray old = oldCategories->bytes() + oldSoftwares->bytes().mid(4);
    QVERIFY(writeFile(path, old));

    std::unique_ptr<ZVModel::Message> categories = smallCategories(QStringLiteral("new"));
    std::unique_ptr<ZVModel::Message> softwares = smallSoftwares(3120);
    CatalogueCache cache(path);
    for (const QString& step : steps) {
        if (step == QLatin1String("categories"))
            cache.keepCategoryReply(categories.get());
        else if (step == QLatin1String("softwares"))
            QCOMPARE(cache.writeSoftwareReply(softwares.get()), cache.hasCategoryReply());
        else
            QVERIFY(!cache.writeSoftwareReply(categories.get()));
    }
    QCOMPARE(readFile(path), replaced ? categories->bytes() + softwares->bytes().mid(4) : old);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QStringLiteral("software")});
}

void TestCatalogue::cacheNeverWrittenThroughALink_data()
{
    addOccupantRows();
}

// The cache is a fresh file of ours: what stood under its name (or its
// folder's) goes, and the user's file it named keeps every byte.
void TestCatalogue::cacheNeverWrittenThroughALink()
{
    QFETCH(QString, occupant);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString folder = work.filePath(QStringLiteral("cache"));
    const QString path = folder + QStringLiteral("/software");
    const QString usersFolder = work.filePath(QStringLiteral("documents"));
    const QString users = usersFolder + QStringLiteral("/software");
    const QByteArray userBytes = "the user's own bytes";
    QVERIFY(QDir().mkpath(usersFolder));
    QVERIFY(writeFile(users, userBytes));
    std::unique_ptr<FifoWatchdog> watchdog;
    QVERIFY(placeOccupant(occupant, path, users, &watchdog));

    std::unique_ptr<ZVModel::Message> categories = smallCategories();
    std::unique_ptr<ZVModel::Message> softwares = smallSoftwares(3150);
    CatalogueCache cache(path);
    cache.keepCategoryReply(categories.get());
    QVERIFY(cache.writeSoftwareReply(softwares.get()));
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "waited on the FIFO");

    QCOMPARE(readFile(users), userBytes);
    QCOMPARE(QDir(usersFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("software")});
    QVERIFY(!QFileInfo(folder).isSymLink());
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(readFile(path), categories->bytes() + softwares->bytes().mid(4));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("software")});
}

void TestCatalogue::damagedCacheIsNoCache()
{
    const QString path = m_dir.filePath(QStringLiteral("damaged/software"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    CatalogueCache cache(path);
    QVERIFY(!cache.read()); // no file

    std::unique_ptr<ZVModel::Message> categories = smallCategories();
    std::unique_ptr<ZVModel::Message> softwares = smallSoftwares(3210);
    const QByteArray whole = categories->bytes() + softwares->bytes().mid(4);
    QVERIFY(writeFile(path, whole));
    std::unique_ptr<ZVModel::Message> good(cache.read());
    QVERIFY(good);

    for (int size = 0; size < whole.size(); ++size) {
        QVERIFY(writeFile(path, whole.left(size)));
        if (std::unique_ptr<ZVModel::Message>(cache.read()))
            QFAIL(qPrintable(QStringLiteral("a cache cut to %1 of %2 bytes was read").arg(size).arg(whole.size())));
    }
    QVERIFY(writeFile(path, whole + QByteArray(1, '\0')));
    QVERIFY(!std::unique_ptr<ZVModel::Message>(cache.read()));
}

// Another program cuts the cache short in place just after it was opened:
// nothing faults, and the entries are the file's as opened, or none when the
// cut came before they were read.
void TestCatalogue::cacheCutShortAfterOpeningNeverFaults()
{
    const QString path = m_dir.filePath(QStringLiteral("cut/software"));
    const QStringList expected = writeBigCache(path, 1000);
    QCOMPARE(expected.size(), 1000);
    QVERIFY(QFileInfo(path).size() > 256 * 1024);

    std::unique_ptr<CachedCatalogue> cached = CachedCatalogue::open(path, 30, nullptr, {});
    QVERIFY(cached);
    // At a page's end: what lay past it is no longer the file's at all.
    QVERIFY(QFile::resize(path, 64 * 1024));
    QList<ZVModel::Software*> page;
    int total = 0;
    if (!cached->firstPage(&page, &total)) {
        QVERIFY(!cached->takeEntries());
        return;
    }
    QCOMPARE(total, 1000);
    QCOMPARE(describe(page), expected.mid(0, 30));
    // Whether the reading thread got past the first page before the cut
    // depends on when it ran: the rest is whole, or none.
    std::unique_ptr<ZVModel::Softwares> entries = cached->takeEntries();
    if (entries)
        QCOMPARE(describe(entries->value()), expected);
}

void TestCatalogue::cacheChangedWhileReadIsDamaged_data()
{
    QTest::addColumn<bool>("firstPage"); // read for a start that draws first, else as one message
    // Bytes the file gains while it is read; below 0: cut to a page's end;
    // 0: another entry's version written over one, the size and ids kept.
    QTest::addColumn<int>("change");
    QTest::newRow("message, cut short") << false << -1;
    QTest::newRow("first page, cut short") << true << -1;
    QTest::newRow("first page, grown") << true << 100;
    QTest::newRow("message, rewritten in place at its size") << false << 0;
    QTest::newRow("first page, rewritten in place at its size") << true << 0;
}

// The file changes size, or is written in place, between two pieces of the
// read: the cache counts as damaged, whichever way it is read.
void TestCatalogue::cacheChangedWhileReadIsDamaged()
{
    QFETCH(bool, firstPage);
    QFETCH(int, change);
    const QString path = m_dir.filePath(QStringLiteral("changed/software"));
    QCOMPARE(writeBigCache(path, 1000).size(), 1000);
    const qint64 size = QFileInfo(path).size();

    // Pieces after the first may be read on the catalogue's own thread.
    std::atomic<int> pieces{0};
    std::atomic<bool> resized{false};
    CatalogueCache::setReadHookForTest([&](qint64 done) {
        if (pieces++ != 0 || done >= size)
            return;
        if (change == 0)
            resized = rewriteInPlace(path, "4.1.5001", "4.1.5002");
        else
            resized = QFile::resize(path, change < 0 ? 128 * 1024 : size + change);
    });
    bool read = false;
    if (firstPage) {
        std::unique_ptr<CachedCatalogue> cached = CachedCatalogue::open(path, 30, nullptr, {});
        QList<ZVModel::Software*> page;
        int total = 0;
        // The categories come first, and read whole; the entries do not.
        read = cached && (cached->firstPage(&page, &total) || cached->takeEntries());
    } else {
        read = bool(std::unique_ptr<ZVModel::Message>(CatalogueCache(path).read()));
    }
    CatalogueCache::setReadHookForTest(nullptr);
    QVERIFY(resized);
    QVERIFY(pieces > 1);
    QVERIFY(!read);
}

void TestCatalogue::cacheReadInPieces_data()
{
    QTest::addColumn<bool>("openEnded"); // the entry list's length not given, but ended by a break
    QTest::addColumn<QList<int>>("large"); // places of entries larger than a piece of the read
    QTest::newRow("counted list") << false << QList<int>();
    QTest::newRow("open-ended list") << true << QList<int>();
    QTest::newRow("large entries, on the first page and past it") << false << QList<int>{0, 12, 13, 700};
    QTest::newRow("large last entry, open-ended") << true << QList<int>{999};
}

// The entries are looked at piece by piece: entries and the list's end that
// lie across pieces, and entries larger than a piece, read as a whole file does.
void TestCatalogue::cacheReadInPieces()
{
    QFETCH(bool, openEnded);
    QFETCH(QList<int>, large);
    const QString path = m_dir.filePath(QStringLiteral("pieces/software"));
    const QStringList expected = writeBigCache(path, 1000, 5000, large);
    QCOMPARE(expected.size(), 1000);
    if (openEnded) {
        QByteArray bytes = readFile(path);
        const int at = smallCategories()->bytes().size();
        // A counted list of 1000 items, made open-ended.
        QCOMPARE(bytes.mid(at, 3), QByteArray("\x99\x03\xe8", 3));
        bytes.replace(at, 3, QByteArray(1, char(0x9f)));
        bytes.append(char(0xff));
        QVERIFY(writeFile(path, bytes));
    }

    std::unique_ptr<CachedCatalogue> cached = CachedCatalogue::open(path, 30, nullptr, {});
    QVERIFY(cached);
    QList<ZVModel::Software*> page;
    int total = 0;
    QVERIFY(cached->firstPage(&page, &total));
    QCOMPARE(total, 1000);
    QCOMPARE(describe(page), expected.mid(0, 30));
    std::unique_ptr<ZVModel::Softwares> entries = cached->takeEntries();
    QVERIFY(entries);
    QCOMPARE(describe(entries->value()), expected);
    // The first page's entries are among them, not made twice.
    for (int i = 0; i < page.size(); ++i)
        QCOMPARE(entries->value().at(i), page.at(i));
}

void TestCatalogue::cacheRewrittenBetweenReadingsIsNeverMixed_data()
{
    // Written over one entry's version, by another of the same length; none:
    // another catalogue's entries, with other ids, over the whole file.
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("other entries") << QByteArray() << QByteArray();
    QTest::newRow("an entry of the first page") << QByteArray("4.1.5001") << QByteArray("4.1.5002");
    QTest::newRow("an entry past the first page") << QByteArray("4.1.5700") << QByteArray("4.1.5701");
    QTest::newRow("the same bytes again") << QByteArray("4.1.5700") << QByteArray("4.1.5700");
}

// Another program writes the cache in place, at the same size, between the
// look at its ids and the reading of its entries (after the first page was
// shown): the entries are damaged, never the first page of one content and
// the rest of another, even when every entry keeps its id and place.
void TestCatalogue::cacheRewrittenBetweenReadingsIsNeverMixed()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    const QString path = m_dir.filePath(QStringLiteral("rewritten/software"));
    const QStringList expected = writeBigCache(path, 1000, 5000);
    QCOMPARE(expected.size(), 1000);
    const qint64 size = QFileInfo(path).size();
    const QString otherPath = m_dir.filePath(QStringLiteral("rewritten/other"));
    QCOMPARE(writeBigCache(otherPath, 1000, 6000).size(), 1000);

    std::unique_ptr<CachedCatalogue> cached = CachedCatalogue::open(path, 30, nullptr, {});
    QVERIFY(cached);
    QList<ZVModel::Software*> page;
    int total = 0;
    QVERIFY(cached->firstPage(&page, &total));
    QCOMPARE(describe(page), expected.mid(0, 30));
    if (from.isEmpty()) {
        const QByteArray other = readFile(otherPath);
        QCOMPARE(other.size(), int(size));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(other), qint64(other.size()));
    } else {
        QVERIFY(rewriteInPlace(path, from, to));
    }
    QCOMPARE(QFileInfo(path).size(), size);
    QVERIFY(!cached->takeEntries());
    // Read again from the start, the file as it is now reads whole.
    std::unique_ptr<CachedCatalogue> again = CachedCatalogue::open(path, 30, nullptr, {});
    QVERIFY(again);
    QVERIFY(again->firstPage(&page, &total));
    std::unique_ptr<ZVModel::Softwares> entries = again->takeEntries();
    QVERIFY(entries);
    QCOMPARE(entries->value().size(), 1000);
}

void TestCatalogue::cachedFirstPageIsTheSmallestIds_data()
{
    QTest::addColumn<QList<int>>("ids"); // in the cache's order
    QList<int> descending;
    for (int id = 1999; id >= 1000; --id)
        descending << id;
    QList<int> twice;
    for (int id = 1000; id < 1100; ++id)
        twice << id;
    for (int id = 1049; id >= 1000; --id)
        twice << id;
    QList<int> scattered;
    for (int i = 0; i < 500; ++i)
        scattered << 3000 + (i * 37) % 500;
    scattered << 3029 << 3030 << 3000;
    QTest::newRow("descending") << descending;
    QTest::newRow("ids twice, the later kept") << twice;
    QTest::newRow("scattered, some twice around the page's end") << scattered;
}

// The first page is all software's: the smallest ids, in ascending order,
// of two entries with one id the later; the total counts each id once.
void TestCatalogue::cachedFirstPageIsTheSmallestIds()
{
    QFETCH(QList<int>, ids);
    QList<ZVModel::Software*> entries;
    QMap<int, QString> byId;
    for (int place = 0; place < ids.size(); ++place) {
        entries << makeFullSoftware(ids.at(place), 1 + place % 3);
        byId.insert(ids.at(place), describe(entries.last()));
    }
    const QString path = m_dir.filePath(QStringLiteral("order/software"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    std::unique_ptr<ZVModel::Message> softwares(softwareReply(entries));
    QVERIFY(writeFile(path, smallCategories()->bytes() + softwares->bytes().mid(4)));

    std::unique_ptr<CachedCatalogue> cached = CachedCatalogue::open(path, 30, nullptr, {});
    QVERIFY(cached);
    QList<ZVModel::Software*> page;
    int total = 0;
    QVERIFY(cached->firstPage(&page, &total));
    QCOMPARE(total, byId.size());
    QCOMPARE(describe(page), byId.values().mid(0, 30));
    QVERIFY(cached->takeEntries());
}

void TestCatalogue::defaultPathIsUnderWorkingDirectory()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));

    CatalogueCache cache;
    QVERIFY(cache.makeFolder());
    QVERIFY(QFileInfo(work.filePath(QStringLiteral("cache"))).isDir());
    std::unique_ptr<ZVModel::Message> categories = smallCategories();
    std::unique_ptr<ZVModel::Message> softwares = smallSoftwares(3310);
    cache.keepCategoryReply(categories.get());
    const bool written = cache.writeSoftwareReply(softwares.get());
    QDir::setCurrent(previous);

    QVERIFY(written);
    QCOMPARE(readFile(work.filePath(QStringLiteral("cache/software"))),
             categories->bytes() + softwares->bytes().mid(4));
}

void TestCatalogue::cacheEqualsWhatServerSent()
{
    const QString dump = m_dir.filePath(QStringLiteral("dump"));
    PlatformServerProcess server;
    QVERIFY(server.start({QStringLiteral("--dump"), dump}));
    ZVCore::Configure::setServerHost(QStringLiteral("127.0.0.1"));
    ZVCore::Configure::setServerPort(server.cataloguePort);
    ZVCore::Configure::setServerTls(false);

    const QString path = m_dir.filePath(QStringLiteral("exchange/software"));
    CatalogueCache cache(path);
    CacheKeeper keeper(socketClient, &cache);
    socketClient->connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(keeper.done, 10000);
    QVERIFY(keeper.written);
    QVERIFY(!keeper.failed);
    QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);

    const QStringList sent = QDir(dump).entryList(QDir::Files, QDir::Name);
    QCOMPARE(sent, (QStringList{QStringLiteral("0001-3003.bin"), QStringLiteral("0002-6005.bin"),
                                QStringLiteral("0003-6006.bin")}));
    const QByteArray expected = readFile(dump + QStringLiteral("/0002-6005.bin"))
                                + readFile(dump + QStringLiteral("/0003-6006.bin")).mid(4);
    QCOMPARE(readFile(path), expected);

    std::unique_ptr<ZVModel::Message> read(cache.read());
    QVERIFY(read);
    QCOMPARE(read->parameters()->value<ZVModel::SoftwareCategories>(0)->value().size(), 7);
    QCOMPARE(read->parameters()->value<ZVModel::Softwares>(1)->value().size(), 34);
}

void TestCatalogue::serverClosingAfterCategoriesKeepsCache()
{
    PlatformServerProcess server;
    QVERIFY(server.start({QStringLiteral("--close-after-categories")}));
    ZVCore::Configure::setServerHost(QStringLiteral("127.0.0.1"));
    ZVCore::Configure::setServerPort(server.cataloguePort);
    ZVCore::Configure::setServerTls(false);

    const QString path = m_dir.filePath(QStringLiteral("closing/software"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    std::unique_ptr<ZVModel::Message> categories = smallCategories(QStringLiteral("earlier"));
    std::unique_ptr<ZVModel::Message> softwares = smallSoftwares(3410);
    const QByteArray earlier = categories->bytes() + softwares->bytes().mid(4);
    QVERIFY(writeFile(path, earlier));

    CatalogueCache cache(path);
    CacheKeeper keeper(socketClient, &cache);
    socketClient->connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(cache.hasCategoryReply(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(keeper.failed, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!keeper.done);
    QCOMPARE(readFile(path), earlier);
    QVERIFY(std::unique_ptr<ZVModel::Message>(cache.read()));
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
