// The stand-in platform server's content site (what the downloader and the
// icon queue talk to) and its refusal of a broken catalogue fixture.

#include "processtools.h"
#include "support/files.h"
#include "support/platformserverprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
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
    void runTakesFreePortsWhenTheUsualOnesAreTaken();
    void runStopsWhenTheServerCannotStart();
    void runDropsACatalogueCacheOfAnotherServer_data();
    void runDropsACatalogueCacheOfAnotherServer();
    void runKeepsItsCatalogueCacheWhileItsServerStays();
    void secondRunNeverTalksToTheFirstRunsPorts();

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

namespace {

struct RunStart
{
    int exitCode = -1;
    QByteArray errors;
    QString settings;
    qint64 serverPid = 0;
};

// Sources the run's starter as scripts/run does, the Wine steps left out:
// sampleRoot stands for the source tree's root where the sample lives.
RunStart startForRun(const QString& work, const QString& sampleRoot)
{
    RunStart result;
    const QString build = work + QStringLiteral("/build");
    QDir().mkpath(build + QStringLiteral("/peers/platformserver"));
    QFile::link(QStringLiteral(ZV_PLATFORMSERVER), build + QStringLiteral("/peers/platformserver/zvplatformserver"));
    const QString state = work + QStringLiteral("/run");
    QDir().mkpath(state + QStringLiteral("/prefix"));
    writeFile(state + QStringLiteral("/prefix/.zv-boxplayer"), QByteArray());
    result.settings = state + QStringLiteral("/zvcore.ini");
    const QString script = QStringLiteral(
        "set -euo pipefail\n"
        "root=\"$1\"; build=\"$2\"; state=\"$3\"\n"
        "export ZV_CONFIG_FILE=\"$state/zvcore.ini\" WINEPREFIX=\"$state/prefix\"\n"
        "make_prefix() { :; }\n"
        "pids=()\n"
        "source \"$4\"\n"
        "echo \"server-pid=${pids[-1]}\"\n");
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), sampleRoot, build, state,
                                        QStringLiteral(ZV_SOURCE_DIR "/peers/platformserver/start-for-run.sh")});
    if (!bash.waitForFinished(60000))
        return result;
    result.exitCode = bash.exitCode();
    result.errors = bash.readAllStandardError();
    const QByteArray output = bash.readAllStandardOutput();
    const int at = output.indexOf("server-pid=");
    if (at >= 0)
        result.serverPid = output.mid(at + 11).trimmed().toLongLong();
    return result;
}

// Ends the run's server when the test is done with it.
struct ServerStop
{
    qint64 pid;
    ~ServerStop()
    {
        if (pid > 0)
            QProcess::execute(QStringLiteral("kill"), {QString::number(pid)});
    }
};

// The ports a run's settings name.
struct RunPorts
{
    int catalogue = 0;
    int content = 0;
};

RunPorts portsOf(const QString& settingsFile)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    return {settings.value(QStringLiteral("server/port")).toInt(),
            QUrl(settings.value(QStringLiteral("content/siteUrl")).toString()).port()};
}

} // namespace

// Another program on the usual ports must not become the software
// manager's server: the run takes free ports and its settings name them.
void TestPlatformServer::runTakesFreePortsWhenTheUsualOnesAreTaken()
{
    QTcpServer catalogueHolder;
    QTcpServer contentHolder;
    // Held here, or by someone else already: taken either way.
    catalogueHolder.listen(QHostAddress::LocalHost, 18081);
    contentHolder.listen(QHostAddress::LocalHost, 18080);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const RunStart run = startForRun(work.path(), QStringLiteral(ZV_SOURCE_DIR));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.serverPid > 0);
    const ServerStop stop{run.serverPid};

    QSettings settings(run.settings, QSettings::IniFormat);
    const int cataloguePort = settings.value(QStringLiteral("server/port")).toInt();
    const QUrl site(settings.value(QStringLiteral("content/siteUrl")).toString());
    QVERIFY(cataloguePort > 0 && cataloguePort != 18081);
    QCOMPARE(site.host(), QStringLiteral("127.0.0.1"));
    QVERIFY(site.port() > 0 && site.port() != 18080);
    QCOMPARE(settings.value(QStringLiteral("installer/windowsRunner")).toString(), QStringLiteral("wine"));

    // Both ports are the run's server: packages come from the sample, and
    // the catalogue conversation opens with the server's first message.
    const QString package = QStringLiteral(ZV_SOURCE_DIR "/peers/platformserver/sample/content/packages/pixelpaint-portable-152.zip");
    const Response r = fetch(quint16(site.port()), "GET", "/packages/pixelpaint-portable-152.zip", QByteArray());
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, readFile(package));
    QTcpSocket catalogue;
    catalogue.connectToHost(QHostAddress::LocalHost, quint16(cataloguePort));
    QVERIFY(catalogue.waitForConnected(5000));
    QVERIFY(catalogue.waitForReadyRead(5000));
}

void TestPlatformServer::runStopsWhenTheServerCannotStart()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString sample = work.filePath(QStringLiteral("tree/peers/platformserver/sample"));
    QVERIFY(QDir().mkpath(sample + QStringLiteral("/content/packages")));
    QVERIFY(writeFile(sample + QStringLiteral("/catalogue.json"), "{ not json"));
    const RunStart run = startForRun(work.path(), work.filePath(QStringLiteral("tree")));
    QVERIFY(run.exitCode != 0 && run.exitCode != -1);
    QCOMPARE(run.serverPid, 0);
    QVERIFY2(run.errors.contains("platform server did not start; stopping"), run.errors.constData());
}

// The software manager shows its cached catalogue until the server answers,
// and the cache's addresses name the server that sent it: a cache sent by
// another server than the run's goes before the program starts. Only a plain
// file of the program's own goes; anything else under its name stops the run
// and is left as it is, with what it points to.
void TestPlatformServer::runDropsACatalogueCacheOfAnotherServer_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("kind"); // what stands under the cache's name
    QTest::addColumn<bool>("runGoesOn");

    // Ports the run never takes: it tries the usual ones, then free ones.
    const QByteArray otherPorts = "[server]\nhost=127.0.0.1\nport=1\n\n[content]\nsiteUrl=http://127.0.0.1:2\n";
    QTest::newRow("other ports") << otherPorts << "file" << true;
    QTest::newRow("another host") << QByteArray("[server]\nhost=192.0.2.1\nport=18081\n") << "file" << true;
    QTest::newRow("no settings yet") << QByteArray() << "file" << true;
    QTest::newRow("a link to a user's file") << otherPorts << "link" << false;
    QTest::newRow("a user's file's second name") << otherPorts << "hard link" << false;
    QTest::newRow("its folder a link to a user's folder") << otherPorts << "folder link" << false;
}

void TestPlatformServer::runDropsACatalogueCacheOfAnotherServer()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, kind);
    QFETCH(bool, runGoesOn);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString state = work.filePath(QStringLiteral("run"));
    const QString cache = state + QStringLiteral("/cache/software");
    QVERIFY(QDir().mkpath(state + QStringLiteral("/cache")));
    if (!settings.isEmpty())
        QVERIFY(writeFile(state + QStringLiteral("/zvcore.ini"), settings));
    const QByteArray userBytes = "a file of the user's own";
    QString userFile = work.filePath(QStringLiteral("mine.txt"));
    if (kind == QLatin1String("folder link")) {
        // A user's folder holding a file under the cache's name.
        const QString usersFolder = work.filePath(QStringLiteral("documents"));
        QVERIFY(QDir().mkpath(usersFolder));
        userFile = usersFolder + QStringLiteral("/software");
        QVERIFY(QDir(state).rmdir(QStringLiteral("cache")));
        QVERIFY(QFile::link(usersFolder, state + QStringLiteral("/cache")));
    }
    QVERIFY(writeFile(userFile, userBytes));
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(cache, "catalogue of another server"));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(userFile, cache));
    else if (kind == QLatin1String("hard link"))
        QCOMPARE(QProcess::execute(QStringLiteral("ln"), {userFile, cache}), 0);

    const RunStart run = startForRun(work.path(), QStringLiteral(ZV_SOURCE_DIR));
    const ServerStop stop{run.serverPid};
    QCOMPARE(readFile(userFile), userBytes);
    if (runGoesOn) {
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(cache));
        QVERIFY(portsOf(run.settings).catalogue > 0);
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("left as it is"), run.errors.constData());
        QVERIFY(QFileInfo(cache).isSymLink() || QFileInfo(cache).isFile());
        // Nothing written that names the run's server next to that cache.
        QCOMPARE(portsOf(state + QStringLiteral("/zvcore.ini")).catalogue, 1);
    }
}

// Run after run on the same ports, the cache stays: the store shows it at
// once, as it does outside a run.
void TestPlatformServer::runKeepsItsCatalogueCacheWhileItsServerStays()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const RunStart first = startForRun(work.path(), QStringLiteral(ZV_SOURCE_DIR));
    QCOMPARE(first.exitCode, 0);
    const RunPorts ports = portsOf(first.settings);
    QProcess::execute(QStringLiteral("kill"), {QString::number(first.serverPid)});
    if (ports.catalogue != 18081 || ports.content != 18080)
        QSKIP("another program holds the usual ports: no run can keep its ports here");
    const QString cache = work.filePath(QStringLiteral("run/cache/software"));
    QVERIFY(QDir().mkpath(QFileInfo(cache).path()));
    QVERIFY(writeFile(cache, "the run's own catalogue"));

    // The first server's ports come free once it has ended.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QTcpServer catalogue;
        QTcpServer content;
        if (catalogue.listen(QHostAddress::LocalHost, 18081) && content.listen(QHostAddress::LocalHost, 18080))
            break;
        if (timer.elapsed() > 10000)
            QSKIP("another program took the usual ports between the runs");
        QTest::qWait(100);
    }
    const RunStart second = startForRun(work.path(), QStringLiteral(ZV_SOURCE_DIR));
    const ServerStop stop{second.serverPid};
    QCOMPARE(second.exitCode, 0);
    if (portsOf(second.settings).catalogue != ports.catalogue)
        QSKIP("another program took the usual ports between the runs");
    QCOMPARE(readFile(cache), QByteArray("the run's own catalogue"));
}

namespace {

// The software manager as the run starts it: in the run's folder, with the
// run's settings, offscreen, in a private runtime folder and a program
// folder of the test's own.
struct SoftwareManager
{
    QProcess process;
    ~SoftwareManager()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    void start(const QString& work)
    {
        const QString runtime = work + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = TestTools::childEnvironment(runtime);
        env.insert(QStringLiteral("ZV_CONFIG_FILE"), work + QStringLiteral("/run/zvcore.ini"));
        env.insert(QStringLiteral("ZV_PROGRAM_DIR"), work + QStringLiteral("/program"));
        env.insert(QStringLiteral("WINEPREFIX"), work + QStringLiteral("/run/prefix"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work + QStringLiteral("/run"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(work + QStringLiteral("/zvnotify.out"), QIODevice::Append);
        process.start(QStringLiteral(ZVNOTIFY_PATH), QStringList());
    }
};

// Waits, serving the event loop, until the file holds text.
bool waitForText(const QString& path, const QByteArray& text, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (readFile(path).contains(text))
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

// A first run fills the cache from its server; then another program takes
// that server's ports. The second run moves to free ports, and its software
// manager must never reach the other program: not for the catalogue, not
// for an icon, not for a package.
void TestPlatformServer::secondRunNeverTalksToTheFirstRunsPorts()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString cache = work.filePath(QStringLiteral("run/cache/software"));
    // The first run on free ports: programs of other parties on this machine
    // talk to the usual ones.
    RunStart first;
    {
        QTcpServer catalogueHolder;
        QTcpServer contentHolder;
        catalogueHolder.listen(QHostAddress::LocalHost, 18081);
        contentHolder.listen(QHostAddress::LocalHost, 18080);
        first = startForRun(work.path(), QStringLiteral(ZV_SOURCE_DIR));
    }
    QCOMPARE(first.exitCode, 0);
    {
        const ServerStop stop{first.serverPid};
        SoftwareManager manager;
        manager.start(work.path());
        QVERIFY(manager.process.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(cache) && timer.elapsed() < 30000)
            QTest::qWait(100);
        QVERIFY2(QFileInfo::exists(cache), readFile(work.filePath(QStringLiteral("zvnotify.out"))).constData());
    }
    const RunPorts firstPorts = portsOf(first.settings);

    // The other program: it accepts and never answers, and counts.
    QTcpServer catalogueHolder;
    QTcpServer contentHolder;
    int reached = 0;
    for (QTcpServer* holder : {&catalogueHolder, &contentHolder})
        connect(holder, &QTcpServer::newConnection, holder, [holder, &reached] {
            while (QTcpSocket* socket = holder->nextPendingConnection()) {
                ++reached;
                socket->setParent(holder);
            }
        });
    QElapsedTimer timer;
    timer.start();
    while (!(catalogueHolder.isListening() || catalogueHolder.listen(QHostAddress::LocalHost, quint16(firstPorts.catalogue)))
           || !(contentHolder.isListening() || contentHolder.listen(QHostAddress::LocalHost, quint16(firstPorts.content)))) {
        QVERIFY2(timer.elapsed() < 10000, "the first run's ports did not come free");
        QTest::qWait(100);
    }

    const RunStart second = startForRun(work.path(), QStringLiteral(ZV_SOURCE_DIR));
    QCOMPARE(second.exitCode, 0);
    const ServerStop stop{second.serverPid};
    const RunPorts secondPorts = portsOf(second.settings);
    QVERIFY(secondPorts.catalogue != firstPorts.catalogue && secondPorts.content != firstPorts.content);

    SoftwareManager manager;
    manager.start(work.path());
    QVERIFY(manager.process.waitForStarted(10000));
    // The store's first page asks for its icons: they come from the run's
    // server, and nothing reaches the other program meanwhile.
    const bool iconsFromTheRun = waitForText(work.filePath(QStringLiteral("run/platformserver.log")),
                                             "GET /images/softicon/", 30000);
    QTest::qWait(1000);
    QCOMPARE(reached, 0);
    QVERIFY2(iconsFromTheRun, readFile(work.filePath(QStringLiteral("zvnotify.out"))).constData());
}

QTEST_GUILESS_MAIN(TestPlatformServer)
#include "tst_platformserver.moc"
