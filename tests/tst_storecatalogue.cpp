// The store page's catalogue: the conversation with the stand-in platform
// server, the category list, the cached catalogue at start, and what the
// page does when the server fails or stays silent.

#include "support/files.h"
#include "support/catalogueobjects.h"
#include "support/platformserverprocess.h"
#include "support/storepage.h"

#include "zvcore/net/framing.h"
#include "zvcore/net/protocol.h"
#include "zvcore/net/s2cmessage.h"
#include "zvcore/net/socketclient.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const QString kFetchingText = QStringLiteral("正在获取最新软件库...");

QString upToDateText()
{
    return QStringLiteral("当前软件库已经是最新版本(%1)").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

// A small catalogue of our own, written as the cache in the working
// directory: category 3 "三" (count 7), 25 "二十五" (2, no picture of its
// own), 0 and -1 (which cannot be lists); entries 11 and 12 in 3, 13 in 25,
// 14 in 9 (no such category).
QByteArray writeOwnCache()
{
    std::unique_ptr<ZVModel::Message> categories(
        categoryReply({makeCategory(3, QStringLiteral("三"), 7), makeCategory(0, QStringLiteral("zero"), 100),
                       makeCategory(25, QStringLiteral("二十五"), 2), makeCategory(-1, QStringLiteral("minus"), 50)}));
    std::unique_ptr<ZVModel::Message> softwares(
        softwareReply({makeSoftware(12, 3, QStringLiteral("Own Twelve")), makeSoftware(11, 3, QStringLiteral("Own Eleven")),
                       makeSoftware(13, 25, QStringLiteral("Own Thirteen")), makeSoftware(14, 9, QStringLiteral("Own Fourteen"))}));
    writeCatalogueCache(categories.release(), softwares.release());
    return readFile(CatalogueCache::defaultPath());
}

// The framed bytes of a server message; takes the message over.
QByteArray framed(ZVModel::Message* message)
{
    std::unique_ptr<ZVModel::Message> owned(message);
    return ZVNet::frame(message->bytes());
}

QByteArray greeting()
{
    return framed(S2CMessage::Software::ready());
}

QByteArray categoriesOfServer()
{
    return framed(categoryReply({makeCategory(3, QStringLiteral("服务器"), 1)}));
}

QByteArray softwaresOfServer()
{
    return framed(softwareReply({makeSoftware(31, 3, QStringLiteral("From the server"))}));
}

// Plays the platform's server on loopback as a case tells it to, and reads
// the page's requests only when the case asks for them.
class ScriptedServer
{
public:
    ScriptedServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        useCatalogueServer(m_server.serverPort());
    }

    bool accept()
    {
        if (!QTest::qWaitFor([this] { return m_server.hasPendingConnections(); }, 10000))
            return false;
        m_peer = m_server.nextPendingConnection();
        return m_peer;
    }
    void send(const QByteArray& bytes) { m_peer->write(bytes); }

    // Sends bytes one at a time, the next after each interval.
    void trickle(const QByteArray& bytes, int interval)
    {
        m_trickled = bytes;
        m_trickleTimer.setInterval(interval);
        QObject::connect(&m_trickleTimer, &QTimer::timeout, [this] {
            if (!m_peer || m_peer->state() != QAbstractSocket::ConnectedState || m_trickled.isEmpty()) {
                m_trickleTimer.stop();
                return;
            }
            m_peer->write(m_trickled.left(1));
            m_trickled.remove(0, 1);
        });
        m_trickleTimer.start();
    }
    int trickleLeft() const { return m_trickled.size(); }

    // The requests of that type the page has sent so far.
    int requests(qint32 type)
    {
        if (m_peer)
            m_received += m_peer->readAll();
        ZVNet::FrameReader reader;
        reader.append(m_received);
        int count = 0;
        QByteArray message;
        while (reader.next(&message) == ZVNet::FrameReader::Complete)
            count += qFromBigEndian<qint32>(message.constData()) == type;
        return count;
    }
    bool waitForRequest(qint32 type)
    {
        return QTest::qWaitFor([this, type] { return requests(type) > 0; }, 10000);
    }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_received;
    QByteArray m_trickled;
    QTimer m_trickleTimer;
};

// A cache of 70 entries over categories 3 and 25 (and 9, which is not
// listed): two pages of all software. In order, or with ids out of order
// and three ids twice, the later entry then being the one listed: the first
// page then needs every id looked at.
void writeLargeCache(bool inOrder, int descriptionSize = 0)
{
    std::unique_ptr<ZVModel::Message> categories(
        categoryReply({makeCategory(3, QStringLiteral("三"), 40), makeCategory(25, QStringLiteral("二十五"), 30)}));
    QList<ZVModel::Software*> entries;
    for (int i = 0; i < 70; ++i) {
        const int id = inOrder ? 100 + i : 100 + (i * 37) % 70;
        entries << makeSoftware(id, i % 3 == 0 ? 3 : (i % 3 == 1 ? 25 : 9));
        entries.last()->setDescription(QString(descriptionSize, QLatin1Char('d')));
    }
    if (!inOrder) {
        for (int id : {100, 131, 169})
            entries << makeSoftware(id, 25, QStringLiteral("soft %1 again").arg(id));
    }
    writeCatalogueCache(categories.release(), softwareReply(entries));
}

// What the page shows: title, row names, page count.
QStringList shownView(const StorePage& store)
{
    return QStringList{store.title(), QString::number(store.pagination()->pageCount())} + store.shownNames();
}

} // namespace

class TestStoreCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartFillsThePage_data();
    void firstStartFillsThePage();
    void categoryRows();
    void categoryNamesShownAsSent();
    void cachedStartShowsTheCacheBeforeTheServer();
    void exchangeAfterCachedStartOnlyRenewsTheCache();
    void refreshWhileConnectedAsksAtOnce();
    void failedExchangeEndsTheLoadingLook_data();
    void failedExchangeEndsTheLoadingLook();
    void repeatedMessagesGetOneRequestEach();
    void answerTrickledInFailsInTime_data();
    void answerTrickledInFailsInTime();
    void firstPageBeforeTheFill_data();
    void firstPageBeforeTheFill();
    void actionBeforeTheFillSeesTheWholeCatalogue_data();
    void actionBeforeTheFillSeesTheWholeCatalogue();
    void damagedCacheCountsAsNoCache_data();
    void damagedCacheCountsAsNoCache();
    void unusableSettingIsNamed_data();
    void unusableSettingIsNamed();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_previousDir;
};

void TestStoreCatalogue::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    m_previousDir = QDir::currentPath();
}

void TestStoreCatalogue::init()
{
    // "cache/software" lies in the working directory: a fresh one per case.
    m_work.reset(new QTemporaryDir);
    QVERIFY(m_work->isValid());
    QVERIFY(QDir::setCurrent(m_work->path()));
    Catalogue::resetLists();
    Catalogue::resetSoftwares();
    SoftStoreTab::setReplyTimeout(30000);
}

void TestStoreCatalogue::cleanup()
{
    socketClient->abort();
    QDir::setCurrent(m_previousDir);
    m_work.reset();
}

void TestStoreCatalogue::firstStartFillsThePage_data()
{
    QTest::addColumn<QStringList>("serverArgs");
    QTest::newRow("plain") << QStringList();
    QTest::newRow("unknown message first") << QStringList{QStringLiteral("--unknown-first")};
}

void TestStoreCatalogue::firstStartFillsThePage()
{
    QFETCH(QStringList, serverArgs);
    const QString dump = m_work->filePath(QStringLiteral("dump"));
    PlatformServerProcess server;
    QVERIFY(server.start(serverArgs << QStringLiteral("--dump") << dump));
    useCatalogueServer(server.cataloguePort);

    StorePage store;
    // Nothing cached: the page waits for the server, with the folder made.
    QVERIFY(store.loadingShown());
    QVERIFY(QFileInfo(QStringLiteral("cache")).isDir());
    QVERIFY(!QFile::exists(CatalogueCache::defaultPath()));
    // Rows are built for entries only: none yet.
    QVERIFY(store.rows().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), upToDateText(), 10000);
    QVERIFY(store.settled());
    QCOMPARE(store.categoryRows().first(), QStringLiteral("0|全部软件|  全部软件(34)"));
    QCOMPARE(store.categoryRows().at(1), QStringLiteral("1|聊天工具|  聊天工具(5)"));
    QCOMPARE(store.categoryRows().size(), 8);
    QCOMPARE(store.categories()->currentIndex().row(), 0);
    QCOMPARE(store.title(), QStringLiteral("<b>全部软件</b> 软件共 <b style='color:#00ac08'>34</b> 款"));
    QCOMPARE(store.shownNames().size(), 30);
    QCOMPARE(store.rows().size(), 30);
    QCOMPARE(storeSoftwares.size(), 34);

    // The page hangs up after the list; the cache holds the two replies.
    QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);
    const QStringList sent = QDir(dump).entryList({QStringLiteral("*-600?.bin")}, QDir::Files, QDir::Name);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(readFile(CatalogueCache::defaultPath()),
             readFile(dump + QLatin1Char('/') + sent.at(0)) + readFile(dump + QLatin1Char('/') + sent.at(1)).mid(4));
}

void TestStoreCatalogue::categoryRows()
{
    writeOwnCache();
    useCatalogueServer(closedPort());
    StorePage store;

    // Reserved ids are no rows and add nothing to the sum; an id without a
    // picture still gets a (blank) icon so the names line up.
    QCOMPARE(store.categoryRows(), (QStringList{QStringLiteral("0|全部软件|  全部软件(9)"),
                                                 QStringLiteral("3|三|  三(7)"), QStringLiteral("25|二十五|  二十五(2)")}));
    QAbstractItemModel* model = store.categories()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        QVERIFY(!(model->flags(index) & Qt::ItemIsEditable));
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        const bool ownPicture = index.data(Qt::UserRole + 1).toInt() != 25;
        QCOMPARE(!icon.pixmap(16, 16, QIcon::Normal).isNull(), ownPicture);
        if (ownPicture) {
            QVERIFY(icon.pixmap(16, 16, QIcon::Selected).toImage() != icon.pixmap(16, 16, QIcon::Normal).toImage());
        }
    }

    // An entry of an unlisted category is under all software only.
    QCOMPARE(store.shownNames(), (QStringList{QStringLiteral("Own Eleven"), QStringLiteral("Own Twelve"),
                                              QStringLiteral("Own Thirteen"), QStringLiteral("Own Fourteen")}));
    store.categories()->setCurrentIndex(model->index(1, 0));
    QCOMPARE(store.title(), QStringLiteral("<b>三</b> 软件共 <b style='color:#00ac08'>2</b> 款"));
    QCOMPARE(store.shownNames(), (QStringList{QStringLiteral("Own Eleven"), QStringLiteral("Own Twelve")}));
}

// A name is the server's text, placeholders and all.
void TestStoreCatalogue::categoryNamesShownAsSent()
{
    writeCatalogueCache(categoryReply({makeCategory(3, QStringLiteral("C5工具%1"), 7),
                                       makeCategory(4, QStringLiteral("%2 折扣 100%"), 2)}),
                        softwareReply({makeSoftware(11, 3)}));
    useCatalogueServer(closedPort());
    StorePage store;
    QCOMPARE(store.categoryRows(), (QStringList{QStringLiteral("0|全部软件|  全部软件(9)"),
                                                 QStringLiteral("3|C5工具%1|  C5工具%1(7)"),
                                                 QStringLiteral("4|%2 折扣 100%|  %2 折扣 100%(2)")}));
}

void TestStoreCatalogue::cachedStartShowsTheCacheBeforeTheServer()
{
    const QByteArray cached = writeOwnCache();
    PlatformServerProcess server;
    QVERIFY(server.start({QStringLiteral("--never-answer")}));
    useCatalogueServer(server.cataloguePort);
    SoftStoreTab::setReplyTimeout(1500);

    StorePage store;
    // Before any event is handled, so before the server could say anything.
    QCOMPARE(store.statusText(), upToDateText());
    QCOMPARE(store.title(), QStringLiteral("<b>全部软件</b> 软件共 <b style='color:#00ac08'>4</b> 款"));
    QCOMPARE(store.shownNames().size(), 4);
    QVERIFY(!store.loadingShown());

    // The silent server: the page says so and keeps what it shows.
    QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), StorePage::catalogueFailedText(), 10000);
    QVERIFY(store.settled());
    QCOMPARE(store.shownNames().size(), 4);
    QCOMPARE(readFile(CatalogueCache::defaultPath()), cached);
    QCOMPARE(socketClient->state(), QAbstractSocket::UnconnectedState);
}

void TestStoreCatalogue::exchangeAfterCachedStartOnlyRenewsTheCache()
{
    const QByteArray cached = writeOwnCache();
    PlatformServerProcess server;
    QVERIFY(server.start());
    useCatalogueServer(server.cataloguePort);

    {
        StorePage store;
        const QStringList rows = store.categoryRows();
        const QStringList names = store.shownNames();
        QTRY_VERIFY_WITH_TIMEOUT(readFile(CatalogueCache::defaultPath()) != cached, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(store.statusText(), upToDateText());
        QCOMPARE(store.categoryRows(), rows);
        QCOMPARE(store.shownNames(), names);

        // A refresh shows what the server has.
        QTest::mouseClick(store.refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(store.categoryRows().size(), 8, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(store.settled(), 5000);
        QCOMPARE(store.title(), QStringLiteral("<b>全部软件</b> 软件共 <b style='color:#00ac08'>34</b> 款"));
    }

    // The next start shows the renewed cache.
    server.stop();
    useCatalogueServer(closedPort());
    StorePage next;
    QCOMPARE(next.categoryRows().size(), 8);
    QCOMPARE(next.title(), QStringLiteral("<b>全部软件</b> 软件共 <b style='color:#00ac08'>34</b> 款"));
}

void TestStoreCatalogue::refreshWhileConnectedAsksAtOnce()
{
    PlatformServerProcess server;
    QVERIFY(server.start({QStringLiteral("--never-answer")}));
    useCatalogueServer(server.cataloguePort);
    SoftStoreTab::setReplyTimeout(60000);

    StorePage store;
    QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::ConnectedState, 10000);
    QTest::qWait(200);
    QVERIFY(!server.log().contains(QStringLiteral("request")));

    // No 3003 ever came: the request goes out because the line is open.
    QTest::mouseClick(store.refreshButton(), Qt::LeftButton);
    QCOMPARE(store.loading->last().at(0).toBool(), true);
    QCOMPARE(store.statusText(), kFetchingText);
    QVERIFY(store.loadingShown());
    QVERIFY(!store.categories()->isEnabled());
    QVERIFY(!store.refreshButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QStringLiteral("request 5005")), 5000);
}

void TestStoreCatalogue::failedExchangeEndsTheLoadingLook_data()
{
    QTest::addColumn<QString>("server");     // "none" or the server's test switch
    QTest::addColumn<bool>("cached");

    QTest::newRow("nothing listening, nothing cached") << "none" << false;
    QTest::newRow("silent server, nothing cached") << "--never-answer" << false;
    QTest::newRow("nothing listening") << "none" << true;
    QTest::newRow("silent server") << "--never-answer" << true;
    QTest::newRow("closed after the categories") << "--close-after-categories" << true;
    QTest::newRow("damaged category list") << "--damage 6005" << true;
    QTest::newRow("damaged software list") << "--damage 6006" << true;
}

void TestStoreCatalogue::failedExchangeEndsTheLoadingLook()
{
    QFETCH(QString, server);
    QFETCH(bool, cached);
    const QByteArray cache = cached ? writeOwnCache() : QByteArray();
    PlatformServerProcess process;
    if (server == QLatin1String("none")) {
        useCatalogueServer(closedPort());
    } else {
        QVERIFY(process.start(server.split(QLatin1Char(' '))));
        useCatalogueServer(process.cataloguePort);
    }
    SoftStoreTab::setReplyTimeout(1500);

    StorePage store;
    const QStringList rows = store.categoryRows();
    const QStringList names = store.shownNames();
    QCOMPARE(names.isEmpty(), !cached);

    // The exchange at start, then a refresh: each fails and gives the page back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            store.page->on_titleLabel_refreshButtonClicked();
            QVERIFY(store.loadingShown());
        }
        QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), StorePage::catalogueFailedText(), 10000);
        QVERIFY2(store.settled(), qPrintable(QStringLiteral("attempt %1").arg(attempt)));
        QCOMPARE(store.noItemShown(), !cached);
        QCOMPARE(store.categoryRows(), rows);
        QCOMPARE(store.shownNames(), names);
        QCOMPARE(readFile(CatalogueCache::defaultPath()), cache);
        QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);
    }
}

// A server that repeats its greeting and its category reply without end
// (and never reads) gets one request of each kind: nothing piles up.
void TestStoreCatalogue::repeatedMessagesGetOneRequestEach()
{
    const int repeats = 5000;
    ScriptedServer server;
    SoftStoreTab::setReplyTimeout(20000);
    StorePage store;
    QVERIFY(server.accept());

    // The category reply comes after every greeting, so once the list is
    // asked for, the page has seen them all.
    server.send(greeting().repeated(repeats) + categoriesOfServer());
    QVERIFY(server.waitForRequest(ZVNet::SoftwareListRequest));
    QCOMPARE(server.requests(ZVNet::CategoryListRequest), 1);
    QVERIFY(store.loadingShown());

    server.send((categoriesOfServer() + greeting()).repeated(repeats) + softwaresOfServer());
    QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), upToDateText(), 10000);
    QVERIFY(store.settled());
    QCOMPARE(store.shownNames(), QStringList{QStringLiteral("From the server")});
    QCOMPARE(server.requests(ZVNet::CategoryListRequest), 1);
    QCOMPARE(server.requests(ZVNet::SoftwareListRequest), 1);
    QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);
}

void TestStoreCatalogue::answerTrickledInFailsInTime_data()
{
    QTest::addColumn<int>("step"); // the answer that trickles in: 0 greeting, 1 categories, 2 entries
    QTest::newRow("greeting") << 0;
    QTest::newRow("category list") << 1;
    QTest::newRow("software list") << 2;
}

// One byte now and then restarts nothing: the whole answer has to come
// within the time, and when it does not, the exchange fails as any other.
void TestStoreCatalogue::answerTrickledInFailsInTime()
{
    QFETCH(int, step);
    const QByteArray cache = writeOwnCache();
    ScriptedServer server;
    SoftStoreTab::setReplyTimeout(1000);
    StorePage store;
    const QStringList names = store.shownNames();
    QVERIFY(server.accept());

    const QByteArray answers[] = {greeting(), categoriesOfServer(), softwaresOfServer()};
    const qint32 requests[] = {ZVNet::CategoryListRequest, ZVNet::SoftwareListRequest};
    for (int i = 0; i < step; ++i) {
        server.send(answers[i]);
        QVERIFY(server.waitForRequest(requests[i]));
    }
    // Each byte comes well within the time; all of them would take several times it.
    QVERIFY(answers[step].size() >= 8);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("catalogue not fetched: no whole answer")));
    server.trickle(answers[step], 400);

    QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), StorePage::catalogueFailedText(), 10000);
    QVERIFY(server.trickleLeft() > 0);
    QVERIFY(store.settled());
    QCOMPARE(store.shownNames(), names);
    QCOMPARE(readFile(CatalogueCache::defaultPath()), cache);
    QTRY_COMPARE_WITH_TIMEOUT(socketClient->state(), QAbstractSocket::UnconnectedState, 5000);
    if (step < 2)
        QCOMPARE(server.requests(requests[step]), 0);
}

void TestStoreCatalogue::firstPageBeforeTheFill_data()
{
    QTest::addColumn<bool>("inOrder");
    QTest::newRow("ids in order") << true;
    QTest::newRow("ids out of order, some twice") << false;
}

void TestStoreCatalogue::firstPageBeforeTheFill()
{
    QFETCH(bool, inOrder);
    writeLargeCache(inOrder);
    useCatalogueServer(closedPort());

    StorePage store;
    // Shown, and no event handled since: the entries are not all in yet.
    QVERIFY(Catalogue::fillPending());
    QStringList expected{QStringLiteral("<b>全部软件</b> 软件共 <b style='color:#00ac08'>70</b> 款"), QStringLiteral("3")};
    for (int id = 100; id < 130; ++id) {
        const bool again = !inOrder && id == 100;
        expected << (again ? QStringLiteral("soft 100 again") : QStringLiteral("soft %1").arg(id));
    }
    QCOMPARE(shownView(store), expected);
    const QList<SoftItem*> rows = store.shownRows();

    // The fill keeps the entries the rows show, and changes nothing on screen.
    Catalogue::completeFill();
    QVERIFY(!Catalogue::fillPending());
    QCOMPARE(shownView(store), expected);
    QCOMPARE(softwareMaps.value(0).size(), 70);
    QCOMPARE(storeSoftwares.size(), inOrder ? 70 : 73);
    for (SoftItem* row : rows)
        QCOMPARE(row->software(), Catalogue::entry(row->software()->id));
}

void TestStoreCatalogue::actionBeforeTheFillSeesTheWholeCatalogue_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("inOrder");
    for (const char* action : {"search", "category", "next page", "entry lookup"}) {
        QTest::addRow("%s, ids in order", action) << QString::fromLatin1(action) << true;
        QTest::addRow("%s, ids out of order", action) << QString::fromLatin1(action) << false;
    }
}

// A search, a category, a page turn and a look-up made while the cached
// entries are still being read give what they give once all are in.
void TestStoreCatalogue::actionBeforeTheFillSeesTheWholeCatalogue()
{
    QFETCH(QString, action);
    QFETCH(bool, inOrder);
    writeLargeCache(inOrder);
    useCatalogueServer(closedPort());
    const auto act = [&](StorePage& store) {
        if (action == QLatin1String("search")) {
            store.page->on_searchSoft(QStringLiteral("SOFT 16"));
        } else if (action == QLatin1String("category")) {
            store.categories()->setCurrentIndex(store.categories()->model()->index(2, 0));
        } else if (action == QLatin1String("next page")) {
            QTest::mouseClick(store.pagination()->findChild<QPushButton*>(QStringLiteral("nextButton")), Qt::LeftButton);
        } else {
            ZVModel::Software* entry = Catalogue::entry(169);
            return QStringList{entry ? entry->name() : QString()};
        }
        return shownView(store);
    };

    QStringList before;
    {
        StorePage store;
        QVERIFY(Catalogue::fillPending());
        before = act(store);
        QVERIFY(!Catalogue::fillPending());
    }
    Catalogue::resetLists();
    Catalogue::resetSoftwares();
    StorePage store;
    Catalogue::completeFill();
    QCOMPARE(act(store), before);
    if (action == QLatin1String("search"))
        QCOMPARE(before.mid(2), (QStringList{QStringLiteral("soft 160"), QStringLiteral("soft 161"),
                                            QStringLiteral("soft 162"), QStringLiteral("soft 163"), QStringLiteral("soft 164"),
                                            QStringLiteral("soft 165"), QStringLiteral("soft 166"), QStringLiteral("soft 167"),
                                            QStringLiteral("soft 168"),
                                            inOrder ? QStringLiteral("soft 169") : QStringLiteral("soft 169 again")}));
    if (action == QLatin1String("next page"))
        QCOMPARE(before.size(), 2 + 30);
}

void TestStoreCatalogue::damagedCacheCountsAsNoCache_data()
{
    QTest::addColumn<bool>("cutWhileRead");
    QTest::newRow("an entry past the first page does not read") << false;
    QTest::newRow("cut short while read") << true;
}

// Entries that look whole but do not read (a text that is not UTF-8) after
// the first page was shown, or a file another program cuts short while it is
// read: the cache counts as none once that is known, and the page says so.
void TestStoreCatalogue::damagedCacheCountsAsNoCache()
{
    QFETCH(bool, cutWhileRead);
    const QString path = CatalogueCache::defaultPath();
    writeLargeCache(true, cutWhileRead ? 2000 : 0);
    QByteArray bytes = readFile(path);
    if (cutWhileRead) {
        QVERIFY(bytes.size() > 128 * 1024);
        bytes.truncate(64 * 1024); // at a page's end
        CatalogueCache::setReadHookForTest([&](qint64) { QFile::resize(path, bytes.size()); });
    } else {
        const int at = bytes.indexOf("soft 165");
        QVERIFY(at > 0);
        bytes[at + 5] = char(0xff);
        QVERIFY(writeFile(path, bytes));
    }
    useCatalogueServer(closedPort());
    const QString damaged = QStringLiteral("本地软件库缓存已损坏，");

    StorePage store;
    CatalogueCache::setReadHookForTest(nullptr);
    // The first page is shown unless the damage was found before.
    const int shown = store.shownNames().size();
    QVERIFY2(shown == (cutWhileRead ? 0 : 30) || shown == 0, qPrintable(QString::number(shown)));
    Catalogue::completeFill();
    QVERIFY(store.shownNames().isEmpty());
    QVERIFY(store.categoryRows().isEmpty());
    QVERIFY(softwareMaps.value(0).isEmpty());
    QVERIFY(storeSoftwares.isEmpty());
    QCOMPARE(readFile(path), bytes);
    // While the server is asked, and once that fails too.
    QCOMPARE(store.statusText(), damaged + kFetchingText);
    QVERIFY(store.loadingShown());
    QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), damaged + StorePage::catalogueFailedText(), 10000);
    QVERIFY(store.settled());
    QVERIFY(store.noItemShown());
}

void TestStoreCatalogue::unusableSettingIsNamed_data()
{
    QTest::addColumn<QByteArray>("settings"); // %port stands for a port where nothing listens
    QTest::addColumn<QString>("problem");     // %file stands for the settings file

    QTest::newRow("port not a number") << QByteArray("[server]\nhost=127.0.0.1\nport=18x81\ntls=false\n")
                                       << QStringLiteral("设置文件 %file 中 server/port 的值“18x81”无法使用");
    QTest::newRow("tls neither on nor off") << QByteArray("[server]\nhost=127.0.0.1\nport=%port\ntls=maybe\n")
                                            << QStringLiteral("设置文件 %file 中 server/tls 的值“maybe”无法使用");
    QTest::newRow("empty host") << QByteArray("[server]\nhost=\" \"\nport=%port\ntls=false\n")
                                << QStringLiteral("设置文件 %file 中 server/host 的值“ ”无法使用");
    QTest::newRow("CA file without a certificate")
        << QByteArray("[server]\nhost=127.0.0.1\nport=%port\ntls=true\ncaFile=%file\n")
        << QStringLiteral("设置文件 %file 中 server/caFile 的值“%file”无法使用");
    QTest::newRow("file damaged") << QByteArray(4, '\0') + QByteArray("\xff\xfe[server]\nport=18081\n")
                                  << QStringLiteral("设置文件 %file 已损坏，无法读取");
}

// A damaged settings file: the status bar names the setting, not the network.
void TestStoreCatalogue::unusableSettingIsNamed()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, problem);
    const QString file = m_work->filePath(QStringLiteral("damaged.ini"));
    settings.replace("%port", QByteArray::number(closedPort()));
    settings.replace("%file", QFile::encodeName(file));
    QVERIFY(writeFile(file, settings));
    const QByteArray previous = qgetenv("ZV_CONFIG_FILE");
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(file));
    SoftStoreTab::setReplyTimeout(1500);
    {
        StorePage store;
        const QString expected = QStringLiteral("获取最新软件库失败：") + QString(problem).replace(QStringLiteral("%file"), file);
        QTRY_COMPARE_WITH_TIMEOUT(store.statusText(), expected, 10000);
        QVERIFY(store.settled());
    }
    qputenv("ZV_CONFIG_FILE", previous);
}

QTEST_MAIN(TestStoreCatalogue)
#include "tst_storecatalogue.moc"
