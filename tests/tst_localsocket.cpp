/*
 * Drives LocalSocket, the reader of newline-ended base64 JSON frames, against a
 * LocalServiceProcess fixture started with --one-connection. Each chunk is passed to the fixture
 * as base64 text and written out in one write, while the tests watch messageReceived, pendingBytes
 * and the reader's socket. They cover frames split or joined across writes, malformed lines, an
 * over-long line that must drop the connection, reconnecting on a service status change, and a
 * reconnect started from inside a message handler. initTestCase points ZV_PROGRAM_DIR at a
 * temporary folder, so the tests can also check the log file written there.
 */
#include "localsocket.h"

#include "plugin/servicefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// The software manager's pipe reader against the stand-in local service,
// which here serves each client on one connection.
class TestLocalSocket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lines_data();
    void lines();
    void endlessLineDropsConnection();
    void serviceStatus_data();
    void serviceStatus();
    void reconnectFromHandlerDropsOldLines();

private:
    // Frames one message the way the reader expects it: the JSON encoded as base64, then a newline
    // that ends the line.
    static QByteArray frame(const QByteArray& json) { return json.toBase64() + '\n'; }
    // The service must have started before the reader is connected; false if either step fails.
    bool start(LocalServiceProcess& service, LocalSocket& reader);
    static bool connectReader(LocalSocket& reader);
    QString log() const;

    PrivateRuntimeDir m_runtime;
    QTemporaryDir m_programDir;
};

using Message = QPair<int, QVariantMap>;
Q_DECLARE_METATYPE(QList<QByteArray>)

void TestLocalSocket::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    QCoreApplication::setApplicationName(QStringLiteral("zvtest"));
}

QString TestLocalSocket::log() const
{
    QFile file(m_programDir.filePath(QStringLiteral("log/zvtest.log")));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

bool TestLocalSocket::start(LocalServiceProcess& service, LocalSocket& reader)
{
    return service.started() && connectReader(reader);
}

// The connection completes from the event loop, so this polls with processEvents for up to 10
// seconds and returns whether the socket ended up connected.
bool TestLocalSocket::connectReader(LocalSocket& reader)
{
    reader.connect();
    QElapsedTimer timer;
    timer.start();
    while (reader.socket()->state() != QLocalSocket::ConnectedState && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return reader.socket()->state() == QLocalSocket::ConnectedState;
}

// Each chunk goes out in one write; after it, the messages so far.
void TestLocalSocket::lines_data()
{
    // countAfterChunk[i] is the running total of messages expected once chunk i has been written;
    // types and infos list each message in order of arrival, and a null info means that message's
    // map must be empty.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("countAfterChunk");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QStringList>("infos");

    const QByteArray a = frame(R"({"message":{"info":"a"},"type":1})");
    const QByteArray b = frame(R"({"message":{"info":"b"},"type":2})");
    const QByteArray c = frame(R"({"message":{"info":"c"},"type":3})");
    // The third frame is cut after 7 bytes, so only two complete lines arrive after the first
    // write and the second write completes the third: the totals go 2, then 3.
    QTest::newRow("two and a half lines, then the rest")
        << QList<QByteArray>{a + b + c.left(7), c.mid(7)} << QList<int>{2, 3} << QList<int>{1, 2, 3}
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // A zero byte between two frames must not harm either of them: both still arrive.
    QTest::newRow("zero byte between lines")
        << QList<QByteArray>{a + QByteArray(1, '\0') + b} << QList<int>{2} << QList<int>{1, 2}
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // A line that does not decode to JSON still yields one message, with type 0 and an empty map.
    QTest::newRow("not base64 JSON")
        << QList<QByteArray>{"!!!\n"} << QList<int>{1} << QList<int>{0} << QStringList{QString()};
    // A JSON array gives type 0 and an empty map; an object with only a type still carries that
    // type, here 7.
    QTest::newRow("JSON but not an object")
        << QList<QByteArray>{frame("[1,2]") + frame(R"({"type":7})")} << QList<int>{2} << QList<int>{0, 7}
        << QStringList{QString(), QString()};
    // A UTF-8 sequence split across two writes.
    const QByteArray zh = frame(QStringLiteral(R"({"message":{"info":"安装完成"},"type":6})").toUtf8());
    // Cut 5 bytes in, before any newline, so nothing arrives after the first write, and the text
    // must come through whole after the second.
    QTest::newRow("Chinese text split mid-line")
        << QList<QByteArray>{zh.left(5), zh.mid(5)} << QList<int>{0, 1} << QList<int>{6}
        << QStringList{QStringLiteral("安装完成")};
}

void TestLocalSocket::lines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, countAfterChunk);
    QFETCH(QList<int>, types);
    QFETCH(QStringList, infos);

    LocalServiceProcess service({QStringLiteral("--one-connection")});
    LocalSocket reader;
    QList<Message> got;
    connect(&reader, &LocalSocket::messageReceived, this,
            [&got](Enums::IPCMessageType type, const QVariantMap& message) { got.append({int(type), message}); });
    QVERIFY(start(service, reader));

    for (int i = 0; i < chunks.size(); ++i) {
        // The chunk goes to the fixture as base64 so that its exact bytes, the zero byte included,
        // reach the wire.
        QVERIFY(service.run(QStringLiteral("raw ") + QString::fromLatin1(chunks.at(i).toBase64())));
        // Waits for the expected running total, then waits 50 ms more to show the chunk brought no
        // extra message.
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), countAfterChunk.at(i), 10000);
        // Nothing more trickles in for the chunk.
        QTest::qWait(50);
        QCOMPARE(got.size(), countAfterChunk.at(i));
    }
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).first, types.at(i));
        // A null info marks a row whose message map must be empty.
        if (infos.at(i).isNull())
            QVERIFY(got.at(i).second.isEmpty());
        else
            QCOMPARE(got.at(i).second.value(QStringLiteral("info")).toString(), infos.at(i));
    }
    // Every case ends its input with a newline, so no partial line may stay buffered.
    QCOMPARE(reader.pendingBytes(), 0);
    // The reader logs each received message, so the log under the temporary program folder must
    // hold the line.
    QVERIFY(log().contains(QStringLiteral("receive IPC message { message:")));
}

void TestLocalSocket::endlessLineDropsConnection()
{
    LocalServiceProcess service({QStringLiteral("--one-connection")});
    LocalSocket reader;
    QSignalSpy messages(&reader, &LocalSocket::messageReceived);
    QVERIFY(start(service, reader));
    // The QPointer turns null once the socket object is deleted, which shows below that the
    // dropped socket was freed.
    QPointer<QLocalSocket> socket = reader.socket();

    int peak = 0;
    QTimer sampler;
    // A zero-interval timer samples the buffer size on every turn of the event loop while the data
    // streams in, keeping the highest value seen.
    connect(&sampler, &QTimer::timeout, this, [&]() { peak = qMax(peak, reader.pendingBytes()); });
    sampler.start(0);

    // 2 MiB of base64 letters and no line end.
    const QByteArray endless(2 * 1024 * 1024, 'A');
    // 2 MiB of letters with no newline: the reader must give up on the line rather than buffer all
    // of it.
    service.command(QStringLiteral("raw ") + QString::fromLatin1(endless.toBase64()));
    // The reader is expected to drop the connection by itself and clear its socket pointer.
    QTRY_VERIFY_WITH_TIMEOUT(reader.socket() == nullptr, 20000);
    QVERIFY(service.waitForLine(QStringLiteral("disconnected writer 1"), nullptr, 20000,
                                [] { QCoreApplication::processEvents(); }));
    QTRY_VERIFY(socket.isNull()); // the dropped socket is deleted
    sampler.stop();

    QCOMPARE(messages.count(), 0);
    QCOMPARE(reader.pendingBytes(), 0);
    // The buffer may pass MaxPendingBytes by at most 64 KiB before the drop; on failure the
    // message shows the peak.
    QVERIFY2(peak <= LocalSocket::MaxPendingBytes + 64 * 1024, qPrintable(QString::number(peak)));
    QVERIFY(log().contains(QStringLiteral("connection dropped")));

    // A later connect() starts afresh.
    QVERIFY(connectReader(reader));
    QVERIFY(service.run(QStringLiteral("raw ") + QString::fromLatin1(frame(R"({"type":9})").toBase64())));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
}

void TestLocalSocket::serviceStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("reconnects");
    // Only a change to running is expected to reconnect the reader; stopped and start pending keep
    // the current socket.
    QTest::newRow("running") << 4 << true;
    QTest::newRow("stopped") << 1 << false;
    QTest::newRow("start pending") << 2 << false;
}

void TestLocalSocket::serviceStatus()
{
    QFETCH(int, status);
    QFETCH(bool, reconnects);

    LocalServiceProcess service({QStringLiteral("--one-connection")});
    LocalSocket reader;
    QVERIFY(start(service, reader));
    QPointer<QLocalSocket> first = reader.socket();

    // Calls the slot by name, as if the controller had reported a change from stopped to the row's
    // status; with the reader on this thread the call runs before invokeMethod returns.
    QVERIFY(QMetaObject::invokeMethod(&reader, "on_zvServiceController_statusChanged",
                                      Q_ARG(Enums::ServiceStatus, Enums::ServiceStopped),
                                      Q_ARG(Enums::ServiceStatus, Enums::ServiceStatus(status))));
    if (reconnects) {
        // A reconnect replaces the socket object at once, and the old one is deleted only once the
        // event loop runs.
        QVERIFY(reader.socket() != first);
        QTRY_VERIFY(first.isNull()); // the old socket is gone once control is back
        QVERIFY(service.waitForLine(QStringLiteral("disconnected writer 1"), nullptr, 10000,
                                    [] { QCoreApplication::processEvents(); }));
        QTRY_COMPARE_WITH_TIMEOUT(reader.socket()->state(), QLocalSocket::ConnectedState, 10000);
        QVERIFY(service.run(QStringLiteral("raw ") + QString::fromLatin1(frame(R"({"type":3})").toBase64())));
        QSignalSpy messages(&reader, &LocalSocket::messageReceived);
        QVERIFY(messages.wait(10000));
        QCOMPARE(messages.count(), 1); // one connection, one copy
    } else {
        QCOMPARE(reader.socket(), first.data());
        QCOMPARE(first->state(), QLocalSocket::ConnectedState);
    }
    // The log file grows over every test in this run, so only the presence of the lines is
    // checked.
    QCOMPARE(log().count(QStringLiteral("connect to IPC server.")) >= 1, true);
    QVERIFY(log().contains(QStringLiteral("IPC is connected.")));
}

// The handler reconnects on the first message, while the second frame of the same write may still
// be buffered; that frame belongs to the old connection and must never be delivered.
void TestLocalSocket::reconnectFromHandlerDropsOldLines()
{
    LocalServiceProcess service({QStringLiteral("--one-connection")});
    LocalSocket reader;
    QList<int> types;
    connect(&reader, &LocalSocket::messageReceived, this, [&](Enums::IPCMessageType type, const QVariantMap&) {
        types << int(type);
        if (types.size() == 1)
            reader.connect();
    });
    QVERIFY(start(service, reader));
    // Two frames in one write, so both can arrive in a single read.
    const QByteArray two = frame(R"({"type":1})") + frame(R"({"type":2})");
    QVERIFY(service.run(QStringLiteral("raw ") + QString::fromLatin1(two.toBase64())));
    QTRY_COMPARE_WITH_TIMEOUT(types.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(reader.socket()->state(), QLocalSocket::ConnectedState, 10000);
    // Leaves time for a stray second message before checking that only type 1 arrived and the
    // buffer is empty.
    QTest::qWait(100);
    QCOMPARE(types, QList<int>{1});
    QCOMPARE(reader.pendingBytes(), 0);
}

QTEST_GUILESS_MAIN(TestLocalSocket)
#include "tst_localsocket.moc"
