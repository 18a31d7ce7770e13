// The stand-in platform server's content site (what the downloader and the
// icon queue talk to) and its refusal of a broken catalogue fixture.

#include "support/files.h"
#include "support/platformserverprocess.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Response
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One raw HTTP request; the server closes the connection after answering.
Response fetch(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& range,
               const QByteArray& ifRange = QByteArray())
{
    Response r;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return r;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!range.isEmpty())
        request += "Range: " + range + "\r\n";
    if (!ifRange.isEmpty())
        request += "If-Range: " + ifRange + "\r\n";
    socket.write(request + "\r\n");
    QByteArray data;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        data += socket.readAll();
    data += socket.readAll();

    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = data.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        r.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    r.body = data.mid(end + 4);
    return r;
}

} // namespace

class TestPlatformServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void content_data();
    void content();
    void ifRangeGivesTheRangeOnlyForTheSameFile_data();
    void ifRangeGivesTheRangeOnlyForTheSameFile();
    void pacedPackagesArriveWhole_data();
    void pacedPackagesArriveWhole();
    void brokenFixtureRefused_data();
    void brokenFixtureRefused();

private:
    QString contentDir() const { return m_dir.filePath(QStringLiteral("content")); }

    QTemporaryDir m_dir;
    PlatformServerProcess m_server;
    QByteArray m_package;
};

namespace {

// Bytes that differ from one offset to the next, so that a shifted range shows.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

void TestPlatformServer::initTestCase()
{
    // A content site of the test's own: the sample's packages are built
    // installers, not files in the source tree. A file next to the folder
    // shows that paths cannot leave it.
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("content/packages")));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("catalogue.json")), "{}"));
    m_package = pattern(129);
    QVERIFY(writeFile(contentDir() + QStringLiteral("/packages/docpad-setup.exe"), m_package));
    QVERIFY(writeFile(contentDir() + QStringLiteral("/packages/boxplayer-setup.exe"), pattern(800000)));
    QVERIFY(m_server.start({QStringLiteral("--content"), contentDir()}));
    QVERIFY(m_server.contentPort > 0);
}

void TestPlatformServer::content_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<int>("first"); // expected body: bytes first..last of the package, or none
    QTest::addColumn<int>("last");

    const QByteArray package = "/packages/docpad-setup.exe";
    const int size = 129; // the sample package's size
    const QByteArray total = '/' + QByteArray::number(size);
    QTest::newRow("whole file") << QByteArray("GET") << package << QByteArray() << 200 << QByteArray() << 0 << size - 1;
    QTest::newRow("closed range") << QByteArray("GET") << package << QByteArray("bytes=10-19") << 206
                                  << "bytes 10-19" + total << 10 << 19;
    QTest::newRow("open range (resume)") << QByteArray("GET") << package << QByteArray("bytes=100-") << 206
                                         << "bytes 100-128" + total << 100 << size - 1;
    QTest::newRow("suffix range") << QByteArray("GET") << package << QByteArray("bytes=-5") << 206
                                  << "bytes 124-128" + total << 124 << size - 1;
    QTest::newRow("range past the end clamped") << QByteArray("GET") << package << QByteArray("bytes=120-5000") << 206
                                                << "bytes 120-128" + total << 120 << size - 1;
    QTest::newRow("last byte") << QByteArray("GET") << package << QByteArray("bytes=128-") << 206
                               << "bytes 128-128" + total << 128 << 128;
    QTest::newRow("starting at the size") << QByteArray("GET") << package << QByteArray("bytes=129-") << 416
                                          << "bytes */" + QByteArray::number(size) << -1 << -1;
    QTest::newRow("starting past the size") << QByteArray("GET") << package << QByteArray("bytes=500-600") << 416
                                            << "bytes */" + QByteArray::number(size) << -1 << -1;
    QTest::newRow("HEAD") << QByteArray("HEAD") << package << QByteArray() << 200 << QByteArray() << -1 << -1;
    QTest::newRow("missing file") << QByteArray("GET") << QByteArray("/packages/none.exe") << QByteArray() << 404
                                  << QByteArray() << -1 << -1;
    QTest::newRow("outside the folder") << QByteArray("GET") << QByteArray("/../catalogue.json") << QByteArray() << 404
                                        << QByteArray() << -1 << -1;
    QTest::newRow("outside, percent-encoded") << QByteArray("GET") << QByteArray("/%2e%2e/catalogue.json")
                                              << QByteArray() << 404 << QByteArray() << -1 << -1;
    QTest::newRow("a folder") << QByteArray("GET") << QByteArray("/packages") << QByteArray() << 404 << QByteArray()
                              << -1 << -1;
    QTest::newRow("POST") << QByteArray("POST") << package << QByteArray() << 405 << QByteArray() << -1 << -1;
}

void TestPlatformServer::content()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, first);
    QFETCH(int, last);

    const Response r = fetch(m_server.contentPort, method, target, range);
    QCOMPARE(r.status, status);
    QCOMPARE(r.headers.value("content-range"), contentRange);
    if (first >= 0) {
        const QByteArray expected = m_package.mid(first, last - first + 1);
        QCOMPARE(r.body, expected);
        QCOMPARE(r.headers.value("content-length"), QByteArray::number(expected.size()));
    } else if (method == "HEAD") {
        QCOMPARE(r.headers.value("content-length"), QByteArray::number(m_package.size()));
        QVERIFY(r.body.isEmpty());
    }
}

void TestPlatformServer::ifRangeGivesTheRangeOnlyForTheSameFile_data()
{
    QTest::addColumn<QByteArray>("validator"); // "etag", "date" or a literal one
    QTest::addColumn<int>("status");
    QTest::newRow("its ETag") << QByteArray("etag") << 206;
    QTest::newRow("its Last-Modified") << QByteArray("date") << 206;
    QTest::newRow("another ETag") << QByteArray("\"0-0\"") << 200;
    QTest::newRow("another date") << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT") << 200;
}

void TestPlatformServer::ifRangeGivesTheRangeOnlyForTheSameFile()
{
    QFETCH(QByteArray, validator);
    QFETCH(int, status);
    const QByteArray package = "/packages/docpad-setup.exe";
    const Response whole = fetch(m_server.contentPort, "GET", package, QByteArray());
    QVERIFY(whole.headers.value("etag").startsWith('"'));
    QVERIFY(whole.headers.value("last-modified").endsWith(" GMT"));
    if (validator == "etag")
        validator = whole.headers.value("etag");
    else if (validator == "date")
        validator = whole.headers.value("last-modified");

    const Response r = fetch(m_server.contentPort, "GET", package, "bytes=100-", validator);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, status == 206 ? m_package.mid(100) : m_package);
    QCOMPARE(r.headers.value("etag"), whole.headers.value("etag"));
}

void TestPlatformServer::pacedPackagesArriveWhole_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("first");
    QTest::newRow("whole file") << QByteArray() << 0;
    QTest::newRow("resumed") << QByteArray("bytes=500001-") << 500001;
}

void TestPlatformServer::pacedPackagesArriveWhole()
{
    QFETCH(QByteArray, range);
    QFETCH(int, first);
    QFile file(contentDir() + QStringLiteral("/packages/boxplayer-setup.exe"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray package = file.readAll();
    QVERIFY(package.size() > 700000);

    // Slices of 100,001 bytes, which do not divide the file.
    PlatformServerProcess paced;
    QVERIFY(paced.start({QStringLiteral("--content"), contentDir(), QStringLiteral("--package-rate"), QStringLiteral("1000010")}));
    const Response r = fetch(paced.contentPort, "GET", "/packages/boxplayer-setup.exe", range);
    QCOMPARE(r.status, range.isEmpty() ? 200 : 206);
    QCOMPARE(r.body.size(), package.size() - first);
    QVERIFY(r.body == package.mid(first));
}

void TestPlatformServer::brokenFixtureRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("{");
    QTest::newRow("category without id") << QByteArray(R"({"categories":[{"name":"x"}]})");
    QTest::newRow("entry without category") << QByteArray(R"({"softwares":[{"id":1}]})");
    QTest::newRow("id as text") << QByteArray(R"({"softwares":[{"id":"1","categoryId":1}]})");
    QTest::newRow("id not whole") << QByteArray(R"({"softwares":[{"id":1.5,"categoryId":1}]})");
    QTest::newRow("name as number") << QByteArray(R"({"softwares":[{"id":1,"categoryId":1,"name":5}]})");
    QTest::newRow("negative size") << QByteArray(R"({"softwares":[{"id":1,"categoryId":1,"size":-1}]})");
}

void TestPlatformServer::brokenFixtureRefused()
{
    QFETCH(QByteArray, json);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();

    QProcess server;
    server.start(QStringLiteral(ZV_PLATFORMSERVER), {QStringLiteral("--catalogue"), file.fileName()});
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 2);
    QVERIFY(!server.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TestPlatformServer)
#include "tst_platformserver.moc"
