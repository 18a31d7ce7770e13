// SocketClient against the stand-in platform server over loopback: the
// conversation, broken servers, and TLS that refuses what it cannot trust.

#include "support/catalogueobjects.h"
#include "support/platformserverprocess.h"

#include "zvcore/core/configure.h"
#include "zvcore/net/c2smessage.h"
#include "zvcore/net/socketclient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Records what a client receives; in answering mode it talks like the store
// page: 3003 asks for the categories, 6005 for the list, 6006 hangs up.
class Recorder : public QObject
{
public:
    // Connections use the recorder as context, so they end when it is destroyed. In non-answering
    // mode it only records.
    explicit Recorder(SocketClient* client, bool answering = true)
        : m_client(client)
        , m_answering(answering)
    {
        connect(client, &SocketClient::messageReceived, this, [this](Message* m) { onMessage(m); });
        connect(client, &SocketClient::failed, this, [this](const QString& reason) { failures << reason; });
    }

    QList<int> types;
    QList<bool> encrypted; // whether the connection was encrypted at each message
    QStringList categories;
    QList<int> softwareIds;
    // QPointer turns null once its Message is deleted, which conversation() uses to check who
    // frees each message.
    QList<QPointer<Message>> received;
    // Requests this recorder built and passed to sendMessage().
    QList<QPointer<Message>> requests;
    // One entry per failed signal, holding its reason.
    QStringList failures;

private:
    void onMessage(Message* m)
    {
        types << m->type;
        received << m;
        encrypted << m_client->isEncrypted();
        // Only a message whose first parameter is a category list or a software list adds entries
        // here. conversation() compares describe() output against id|name|count strings.
        if (auto* c = m->parameters()->value<ZVModel::SoftwareCategories>(0))
            categories << describe(c->value());
        if (auto* s = m->parameters()->value<ZVModel::Softwares>(0)) {
            for (const ZVModel::Software* e : s->value())
                softwareIds << e->id;
        }
        // Recording happens before this check, so non-answering recorders still see every message.
        if (!m_answering)
            return;
        auto* client = qobject_cast<SocketClient*>(sender());
        // On failure QVERIFY ends only this handler; it checks that the signal came from the
        // recorded client.
        QVERIFY(client == m_client);
        if (m->type == 3003 || m->type == 6005) {
            // 3003 gets the category list request and 6005 the software list request; the server
            // logs them as requests 5005 and 5006.
            Message* request = m->type == 3003 ? C2SMessage::Software::categoryList() : C2SMessage::Software::list();
            requests << request;
            QVERIFY(client->sendMessage(request));
        } else if (m->type == 6006) {
            // Hanging up on 6006 ends the conversation, which the tests await as UnconnectedState.
            client->disconnectFromHost();
        }
    }

    SocketClient* m_client;
    bool m_answering;
};

// An unreadable file gives an empty object. That empty object then fails the size check in
// conversation() instead of passing with nothing compared.
QJsonObject sampleCatalogue()
{
    QFile file(PlatformServerProcess::samplePath(QStringLiteral("catalogue.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Plain TCP to the given host and port. All tests share one configuration file, so clearing the CA
// file keeps a tls() row's setting out of later tests.
void usePlainServer(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
{
    ZVCore::Configure::setServerHost(host);
    ZVCore::Configure::setServerPort(port);
    ZVCore::Configure::setServerTls(false);
    ZVCore::Configure::setServerCaFile(QString());
}

} // namespace

class TestSocketClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void conversation_data();
    void conversation();
    void severalConnectionsInARow();
    void brokenServer_data();
    void brokenServer();
    void oversizedFrame();
    void plainOnlyToLoopback_data();
    void plainOnlyToLoopback();
    void tls_data();
    void tls();

private:
    bool makeCertificate(const QString& name, const QString& subjectAltName);
    // Paths inside the temporary folder, where the certificates are written.
    QString dirPath(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestSocketClient::initTestCase()
{
    // As the program starts: the TLS library loads on a thread of its own
    // while the first clients are made.
    SocketClient::loadTlsAhead();
    QVERIFY(m_dir.isValid());
    // Set before any Configure call, so that settings are written inside the temporary folder.
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    // server and other both name the loopback address, so they differ only in who signed them.
    // named covers only zv.invalid and cannot match 127.0.0.1.
    QVERIFY(makeCertificate(QStringLiteral("server"), QStringLiteral("IP:127.0.0.1,DNS:localhost")));
    QVERIFY(makeCertificate(QStringLiteral("other"), QStringLiteral("IP:127.0.0.1,DNS:localhost")));
    QVERIFY(makeCertificate(QStringLiteral("named"), QStringLiteral("DNS:zv.invalid")));
}

// A throwaway self-signed certificate and its key: <name>.crt, <name>.key.
bool TestSocketClient::makeCertificate(const QString& name, const QString& subjectAltName)
{
    // A missing openssl, a time-out after 30 s, a crash or a non-zero exit all count as failure.
    // Keys are unencrypted EC keys on P-256, valid for two days.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + subjectAltName,
                   QStringLiteral("-keyout"), dirPath(name + QStringLiteral(".key")),
                   QStringLiteral("-out"), dirPath(name + QStringLiteral(".crt"))});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning() << "openssl:" << openssl.errorString() << openssl.readAllStandardError();
        return false;
    }
    return true;
}

void TestSocketClient::conversation_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("types");
    QTest::newRow("plain") << QStringList() << QList<int>{3003, 6005, 6006};
    // The server sends an unknown type 7001 first; the client passes it on, and the conversation
    // goes on as usual.
    QTest::newRow("unknown type first") << QStringList{QStringLiteral("--unknown-first")}
                                        << QList<int>{7001, 3003, 6005, 6006};
}

void TestSocketClient::conversation()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, types);
    PlatformServerProcess server;
    QVERIFY(server.start(args));
    usePlainServer(server.cataloguePort);

    SocketClient client;
    Recorder recorder(&client);
    // Messages arrive one by one as the Recorder answers, so the whole list is awaited first, then
    // the server's hang-up.
    client.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.types, types, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY(recorder.failures.isEmpty());

    const QJsonObject catalogue = sampleCatalogue();
    QStringList categories;
    // Expected category strings in file order, in the id|name|count form.
    for (const QJsonValue& c : catalogue.value(QLatin1String("categories")).toArray()) {
        const QJsonObject o = c.toObject();
        categories << QStringLiteral("%1|%2|%3").arg(o.value(QLatin1String("id")).toInt())
                          .arg(o.value(QLatin1String("name")).toString())
                          .arg(o.value(QLatin1String("count")).toInt());
    }
    QList<int> ids;
    for (const QJsonValue& s : catalogue.value(QLatin1String("softwares")).toArray())
        ids << s.toObject().value(QLatin1String("id")).toInt();
    // Guards against an empty or short sample making the comparisons trivial.
    QVERIFY(ids.size() >= 30);
    QCOMPARE(recorder.categories, categories);
    QCOMPARE(recorder.softwareIds, ids);

    // Received messages are freed by the client, requests by sendMessage.
    for (const QPointer<Message>& m : recorder.received + recorder.requests)
        QVERIFY(m.isNull());

    // The server's log may lag behind its replies, so the first check polls.
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QLatin1String("request 5006 (software list)")), 5000);
    QVERIFY(server.log().contains(QLatin1String("request 5005 (category list)")));
}

void TestSocketClient::severalConnectionsInARow()
{
    PlatformServerProcess server;
    QVERIFY(server.start());
    usePlainServer(server.cataloguePort);

    SocketClient client;
    Recorder recorder(&client);
    QList<int> expected;
    // The same client connects three times; expected grows by three types per round, to nine after
    // the last.
    for (int round = 0; round < 3; ++round) {
        client.connectToServer();
        expected << 3003 << 6005 << 6006;
        QTRY_COMPARE_WITH_TIMEOUT(recorder.types, expected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    }
    QVERIFY(recorder.failures.isEmpty());
}

void TestSocketClient::brokenServer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("types");
    // Each damaged reply ends the conversation with one failure and is not delivered itself. An
    // early close gives one failure after 6005.
    QTest::newRow("damaged category reply") << QStringList{QStringLiteral("--damage"), QStringLiteral("6005")}
                                            << QList<int>{3003};
    QTest::newRow("damaged software reply") << QStringList{QStringLiteral("--damage"), QStringLiteral("6006")}
                                            << QList<int>{3003, 6005};
    QTest::newRow("closed after the categories") << QStringList{QStringLiteral("--close-after-categories")}
                                                 << QList<int>{3003, 6005};
}

void TestSocketClient::brokenServer()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, types);
    PlatformServerProcess server;
    QVERIFY(server.start(args));
    usePlainServer(server.cataloguePort);

    SocketClient client;
    Recorder recorder(&client);
    client.connectToServer();
    // Exactly one failure is awaited, then the dropped connection.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.failures.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(recorder.types, types);
    // Waits a little more to see that no second failure follows, for instance from the disconnect.
    QTest::qWait(100);
    QCOMPARE(recorder.failures.size(), 1);
}

void TestSocketClient::oversizedFrame()
{
    // Announces a 4 GiB message: the client must give up on the header
    // rather than wait for (or buffer) the body.
    QTcpServer fake;
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
    // Every connection gets the oversized header and then 1000 bytes. The socket is a child of the
    // server and goes with it.
    connect(&fake, &QTcpServer::newConnection, &fake, [&fake] {
        QTcpSocket* s = fake.nextPendingConnection();
        s->write(QByteArray::fromHex("ffffffff") + QByteArray(1000, 'x'));
    });
    usePlainServer(fake.serverPort());

    SocketClient client;
    // Non-answering, so nothing is sent to this server.
    Recorder recorder(&client, false);
    client.connectToServer();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.failures.size(), 1, 10000);
    // Checked at once, not polled: by the time it reports failure, the client has already dropped
    // the connection.
    QCOMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(recorder.types.isEmpty());
}

void TestSocketClient::plainOnlyToLoopback_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("allowed");
    // Plain text is allowed only to loopback. The any address and every other host are refused.
    QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("localhost") << QStringLiteral("localhost") << true;
    QTest::newRow("documentation address") << QStringLiteral("192.0.2.1") << false;
    QTest::newRow("host name") << QStringLiteral("zv.invalid") << false;
    QTest::newRow("any address") << QStringLiteral("0.0.0.0") << false;
}

void TestSocketClient::plainOnlyToLoopback()
{
    QFETCH(QString, host);
    QFETCH(bool, allowed);
    PlatformServerProcess server;
    QVERIFY(server.start());
    usePlainServer(server.cataloguePort, host);

    SocketClient client;
    Recorder recorder(&client, false);
    client.connectToServer();
    if (allowed) {
        // Not answering, so only the first message arrives.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.types, QList<int>{3003}, 10000);
        QVERIFY(recorder.failures.isEmpty());
    } else {
        // Refused without even trying.
        QCOMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.failures.size(), 1, 5000);
        QVERIFY(recorder.types.isEmpty());
    }
}

void TestSocketClient::tls_data()
{
    QTest::addColumn<QString>("serverCertificate");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<bool>("trusted");
    // Rows vary the server certificate and the CA file the client gets; only the server's own
    // certificate given as CA is trusted.
    QTest::newRow("configured CA") << QStringLiteral("server") << QStringLiteral("server") << true;
    QTest::newRow("self-signed against the system CAs") << QStringLiteral("server") << QString() << false;
    QTest::newRow("another CA") << QStringLiteral("server") << QStringLiteral("other") << false;
    QTest::newRow("name does not match") << QStringLiteral("named") << QStringLiteral("named") << false;
}

void TestSocketClient::tls()
{
    QFETCH(QString, serverCertificate);
    QFETCH(QString, caFile);
    QFETCH(bool, trusted);
    PlatformServerProcess server;
    QVERIFY(server.start({QStringLiteral("--tls-cert"), dirPath(serverCertificate + QStringLiteral(".crt")),
                          QStringLiteral("--tls-key"), dirPath(serverCertificate + QStringLiteral(".key"))}));
    ZVCore::Configure::setServerHost(QStringLiteral("127.0.0.1"));
    ZVCore::Configure::setServerPort(server.cataloguePort);
    ZVCore::Configure::setServerTls(true);
    // An empty CA column means no configured CA, leaving only the system's CAs.
    ZVCore::Configure::setServerCaFile(caFile.isEmpty() ? QString() : dirPath(caFile + QStringLiteral(".crt")));

    SocketClient client;
    Recorder recorder(&client);
    client.connectToServer();
    if (trusted) {
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.types, (QList<int>{3003, 6005, 6006}), 10000);
        QVERIFY(recorder.failures.isEmpty());
        // Every message arrived over an encrypted connection.
        QCOMPARE(recorder.encrypted, (QList<bool>{true, true, true}));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.failures.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 5000);
        // No message is delivered when the handshake is refused.
        QVERIFY(recorder.types.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestSocketClient)
#include "tst_socketclient.moc"
