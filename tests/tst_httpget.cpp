#include "httpfixture.h"

#include "httpget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using ZvTest::HttpFixture;

namespace {

const int kTimeout = 20000;

// Bytes that differ at every offset, so a shifted or doubled part shows.
QByteArray pattern(int size, quint32 seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 12345u;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 23);
    }
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

class TestHttpGet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshDownloadAsksForIdentityWithoutRange();
    void leftoverFilesDecideResume_data();
    void leftoverFilesDecideResume();
    void pauseAndContinueTwice();
    void laterDownloaderResumesKeptPart_data();
    void laterDownloaderResumesKeptPart();
    void rangeAnswers_data();
    void rangeAnswers();
    void failedDownloadsAreNotFinished_data();
    void failedDownloadsAreNotFinished();
    void redirectIsFollowed();
    void unusableNamesAreRefused_data();
    void unusableNamesAreRefused();
    void finalFileMustBeAFile();
    void resumeAfterFailureUsesHeldUrl();
    void pauseAndResumeOutsideTheirStateDoNothing();
    void sameNameDownloadsDoNotShareFiles();
    void progressCountsKeptPart();
    void iconsOneAtATimeInAscendingId();
    void failedIconLeavesNoFile();

private:
    QString downloadPath(const QString& name) const { return m_programDir->path() + "/Download/" + name; }
    QString iconPath(const QString& name) const { return m_programDir->path() + "/cache/icon/" + name; }

    QTemporaryDir m_logDir;
    QScopedPointer<QTemporaryDir> m_programDir;
    QScopedPointer<HttpFixture> m_server;
};

void TestHttpGet::initTestCase()
{
    QVERIFY(m_logDir.isValid());
    // The log goes below the program folder: keep it in the test's own.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_logDir.path()));
}

void TestHttpGet::init()
{
    m_programDir.reset(new QTemporaryDir);
    QVERIFY(m_programDir->isValid());
    HttpGet::setProgramDirForTest(m_programDir->path());
    QVERIFY(QDir().mkpath(downloadPath(QString())));
    m_server.reset(new HttpFixture);
    QVERIFY(m_server->listen());
}

void TestHttpGet::cleanup()
{
    m_server.reset();
    HttpGet::setProgramDirForTest(QString());
    m_programDir.reset();
}

void TestHttpGet::freshDownloadAsksForIdentityWithoutRange()
{
    const QByteArray source = pattern(300000);
    m_server->setContent("/pkg/setup.exe", source);
    const QString url = m_server->url("/pkg/setup.exe");

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(11, url);
    QVERIFY(get.isDownloading());
    QVERIFY(done.wait(kTimeout));

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 11);
    QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup.exe"));
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv")));
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));
    QCOMPARE(get.progress(), 100);

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).header("Accept-Encoding"), QByteArray("identity"));
    QVERIFY(!requests.at(0).hasHeader("Range"));
}

void TestHttpGet::leftoverFilesDecideResume_data()
{
    QTest::addColumn<QString>("task"); // what the task file holds
    QTest::addColumn<int>("keptBytes"); // -1 for no data file
    QTest::addColumn<bool>("resumes");

    QTest::newRow("both files, same URL") << "same" << 1000 << true;
    QTest::newRow("task file holds another URL") << "other" << 1000 << false;
    QTest::newRow("URL differs in letter case") << "case" << 1000 << false;
    QTest::newRow("URL followed by a line end") << "line end" << 1000 << false;
    QTest::newRow("only the data file") << "none" << 1000 << false;
    QTest::newRow("only the task file") << "same" << -1 << false;
}

void TestHttpGet::leftoverFilesDecideResume()
{
    QFETCH(QString, task);
    QFETCH(int, keptBytes);
    QFETCH(bool, resumes);

    const QByteArray source = pattern(50000);
    m_server->setContent("/pkg/tool.exe", source);
    const QString url = m_server->url("/pkg/tool.exe?v=a");
    QString taskContent = url;
    if (task == "other")
        taskContent = m_server->url("/old/tool.exe");
    else if (task == "case")
        taskContent.replace("v=a", "v=A");
    else if (task == "line end")
        taskContent += "\n";
    if (task != "none")
        writeFile(downloadPath("tool.exe.zv.td"), taskContent.toUtf8());
    if (keptBytes >= 0)
        writeFile(downloadPath("tool.exe.zv"), source.left(keptBytes));

    m_server->setStallAfter(10);
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(2, url);

    const qint64 expectedKept = resumes ? keptBytes : 0;
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("tool.exe.zv")), expectedKept + 10, kTimeout);
    QCOMPARE(readAll(downloadPath("tool.exe.zv.td")), url.toUtf8());
    const HttpFixture::Request request = m_server->requests().value(0);
    if (resumes)
        QCOMPARE(request.header("Range"), "bytes=" + QByteArray::number(keptBytes) + "-");
    else
        QVERIFY(!request.hasHeader("Range"));

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("tool.exe")), source);
    QVERIFY(!QFile::exists(downloadPath("tool.exe.zv.td")));
}

void TestHttpGet::pauseAndContinueTwice()
{
    const QByteArray source = pattern(3 * 1024 * 1024 + 123);
    m_server->setContent("/pkg/setup.exe", source);
    const QString url = m_server->url("/pkg/setup.exe");
    const QString data = downloadPath("setup.exe.zv");

    m_server->setStallAfter(1000000);
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(7, url);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(data), qint64(1000000), kTimeout);

    get.pause();
    QVERIFY(!get.isDownloading());
    QCOMPARE(sizeOf(data), qint64(1000000));
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());

    get.resume();
    QVERIFY(get.isDownloading());
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(data), qint64(2000000), kTimeout);
    get.pause();
    QCOMPARE(sizeOf(data), qint64(2000000));

    m_server->setStallAfter(-1);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 7);
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    QVERIFY(!QFile::exists(data));
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    QVERIFY(!requests.at(0).hasHeader("Range"));
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=1000000-"));
    QCOMPARE(requests.at(2).header("Range"), QByteArray("bytes=2000000-"));
    for (const HttpFixture::Request& request : requests)
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
}

void TestHttpGet::laterDownloaderResumesKeptPart_data()
{
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("stopped, then started again") << true;
    QTest::newRow("program ended mid-transfer") << false;
}

void TestHttpGet::laterDownloaderResumesKeptPart()
{
    QFETCH(bool, stopFirst);
    const QByteArray source = pattern(400000);
    m_server->setContent("/files/app.msi", source);
    const QString url = m_server->url("/files/app.msi");

    m_server->setStallAfter(150000);
    {
        HttpGet first;
        QSignalSpy done(&first, &HttpGet::finished);
        first.download(3, url);
        QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("app.msi.zv")), qint64(150000), kTimeout);
        if (stopFirst) {
            first.stop();
            QVERIFY(!first.isDownloading());
        }
        QTest::qWait(50);
        QCOMPARE(done.count(), 0);
    }
    QCOMPARE(sizeOf(downloadPath("app.msi.zv")), qint64(150000));
    QCOMPARE(readAll(downloadPath("app.msi.zv.td")), url.toUtf8());

    m_server->setStallAfter(-1);
    HttpGet second;
    QSignalSpy done(&second, &HttpGet::finished);
    second.download(3, url);
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("app.msi")), source);

    const HttpFixture::Request resumed = m_server->requests().last();
    QCOMPARE(resumed.header("Range"), QByteArray("bytes=150000-"));
    QCOMPARE(resumed.bodyBytesSent, qint64(source.size() - 150000));
}

void TestHttpGet::rangeAnswers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("keptBytes");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("succeeds");

    const int honour = HttpFixture::HonourRange;
    QTest::newRow("206 from the kept size appends") << honour << 100000 << qint64(-1) << true << true;
    QTest::newRow("200 with the whole file starts over")
        << int(HttpFixture::IgnoreRange) << 100000 << qint64(-1) << true << true;
    QTest::newRow("206 from another byte fails")
        << int(HttpFixture::WrongRangeStart) << 100000 << qint64(-1) << true << false;
    QTest::newRow("416 fails") << honour << 300000 << qint64(-1) << true << false;
    QTest::newRow("206 cut short with Content-Length fails") << honour << 100000 << qint64(50000) << true << false;
    QTest::newRow("206 cut short without Content-Length fails") << honour << 100000 << qint64(50000) << false << false;
}

void TestHttpGet::rangeAnswers()
{
    QFETCH(int, mode);
    QFETCH(int, keptBytes);
    QFETCH(qint64, dropAfter);
    QFETCH(bool, withLength);
    QFETCH(bool, succeeds);

    const QByteArray source = pattern(300000);
    m_server->setContent("/pkg/setup.exe", source);
    m_server->setRangeMode(static_cast<HttpFixture::RangeMode>(mode));
    m_server->setDropAfter(dropAfter, withLength);
    const QString url = m_server->url("/pkg/setup.exe");
    writeFile(downloadPath("setup.exe.zv"), source.left(keptBytes));
    writeFile(downloadPath("setup.exe.zv.td"), url.toUtf8());

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    if (!succeeds)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 9 from .* failed"));
    get.download(9, url);
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);
    QCOMPARE(m_server->requests().value(0).header("Range"), "bytes=" + QByteArray::number(keptBytes) + "-");

    if (succeeds) {
        QCOMPARE(done.count(), 1);
        QCOMPARE(readAll(downloadPath("setup.exe")), source);
    } else {
        QCOMPARE(done.count(), 0);
        QVERIFY(!QFile::exists(downloadPath("setup.exe")));
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv")));
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));
    }
}

void TestHttpGet::failedDownloadsAreNotFinished_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("requestSent");

    QTest::newRow("404") << "404" << true;
    QTest::newRow("302 without Location") << "302" << true;
    QTest::newRow("300, not a redirect") << "300" << true;
    QTest::newRow("cut short with Content-Length") << "drop" << true;
    QTest::newRow("writes to the data file fail") << "full" << true;
    QTest::newRow("data file cannot be opened") << "unopenable" << false;
}

void TestHttpGet::failedDownloadsAreNotFinished()
{
    QFETCH(QString, failure);
    QFETCH(bool, requestSent);

    const QByteArray source = pattern(200000);
    m_server->setContent("/pkg/setup.exe", source);
    if (failure == "404" || failure == "302" || failure == "300")
        m_server->setStatus("/pkg/setup.exe", failure.toInt());
    else if (failure == "drop")
        m_server->setDropAfter(70000, true);
    else if (failure == "full")
        QVERIFY(QFile::link("/dev/full", downloadPath("setup.exe.zv")));
    else if (failure == "unopenable")
        QVERIFY(QDir().mkpath(downloadPath("setup.exe.zv")));

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(requestSent ? "download of 4 .* failed" : "download of 4 not started"));
    get.download(4, m_server->url("/pkg/setup.exe"));
    QCOMPARE(get.isDownloading(), requestSent);
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);

    QCOMPARE(done.count(), 0);
    QVERIFY(!QFile::exists(downloadPath("setup.exe")));
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));
    if (failure != "full" && failure != "unopenable")
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv")));
}

void TestHttpGet::redirectIsFollowed()
{
    const QByteArray source = pattern(120000);
    m_server->setContent("/mirror/real-name.bin", source);
    m_server->setStatus("/pkg/setup.exe", 302, m_server->url("/mirror/real-name.bin").toUtf8());

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(6, m_server->url("/pkg/setup.exe"));
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup.exe"));
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    QCOMPARE(m_server->requestCount(), 2);
}

void TestHttpGet::unusableNamesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("URL ends in /") << "/files/";
    QTest::newRow(".") << "/files/.";
    QTest::newRow("..") << "/files/..";
    QTest::newRow("encoded ..") << "/files/%2E%2E";
    QTest::newRow("backslash") << "/files/a%5C..%5Csetup.exe";
    QTest::newRow("colon") << "/files/c:setup.exe";
    QTest::newRow("control character") << "/files/a%01.exe";
    QTest::newRow("line end") << "/files/a%0A.exe";
    QTest::newRow("delete character") << "/files/a%7F.exe";
    QTest::newRow("&") << "/files/a%26calc.exe";
    QTest::newRow("|") << "/files/a%7Cb.exe";
    QTest::newRow("<") << "/files/a%3Cb.exe";
    QTest::newRow(">") << "/files/a%3Eb.exe";
    QTest::newRow("^") << "/files/a%5Eb.exe";
    QTest::newRow("%") << "/files/a%25PATH%25.exe";
    QTest::newRow("quote") << "/files/a%22b.exe";
}

void TestHttpGet::unusableNamesAreRefused()
{
    QFETCH(QString, path);
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 8 refused: the URL .* names no usable file"));
    get.download(8, m_server->url(path));

    QVERIFY(!get.isDownloading());
    QCOMPARE(done.count(), 0);
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(m_programDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({"Download", "cache"}));
}

void TestHttpGet::finalFileMustBeAFile()
{
    const QByteArray source = pattern(5000);
    m_server->setContent("/pkg/done.exe", source);
    m_server->setContent("/pkg/folder.exe", source);

    // A finished package: reported at once, leftovers untouched, no request.
    writeFile(downloadPath("done.exe"), "finished before");
    writeFile(downloadPath("done.exe.zv"), "kept");
    writeFile(downloadPath("done.exe.zv.td"), "other");
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(1, m_server->url("/pkg/done.exe"));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(1).toString(), downloadPath("done.exe"));
    QVERIFY(!get.isDownloading());
    QCOMPARE(readAll(downloadPath("done.exe.zv")), QByteArray("kept"));
    QCOMPARE(readAll(downloadPath("done.exe.zv.td")), QByteArray("other"));

    // A folder with the final name is no finished package.
    QVERIFY(QDir().mkpath(downloadPath("folder.exe")));
    HttpGet other;
    QSignalSpy otherDone(&other, &HttpGet::finished);
    other.download(2, m_server->url("/pkg/folder.exe"));
    QCOMPARE(otherDone.count(), 0);
    QVERIFY(other.isDownloading());
    QVERIFY(otherDone.wait(kTimeout));
    const QString file = otherDone.at(0).at(1).toString();
    QCOMPARE(file, downloadPath("folder.exe.zv"));
    QCOMPARE(readAll(file), source);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestHttpGet::resumeAfterFailureUsesHeldUrl()
{
    const QByteArray source = pattern(80000);
    m_server->setStatus("/pkg/setup.exe", 404);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 5 .* failed"));
    get.download(5, m_server->url("/pkg/setup.exe"));
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);
    QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));

    m_server->setContent("/pkg/setup.exe", source);
    get.resume();
    QVERIFY(get.isDownloading());
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.at(0).at(0).toInt(), 5);
    QCOMPARE(readAll(downloadPath("setup.exe")), source);

    // Nothing to go on with: nothing happens.
    HttpGet idle;
    idle.resume();
    QVERIFY(!idle.isDownloading());
    QCOMPARE(m_server->requestCount(), 2);
}

void TestHttpGet::pauseAndResumeOutsideTheirStateDoNothing()
{
    const QByteArray source = pattern(60000);
    m_server->setContent("/pkg/setup.exe", source);
    m_server->setStallAfter(1000);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(5, m_server->url("/pkg/setup.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    get.resume();
    QVERIFY(get.isDownloading());

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    get.pause();
    get.pause();
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
}

void TestHttpGet::sameNameDownloadsDoNotShareFiles()
{
    const QByteArray first = pattern(200000, 1);
    const QByteArray second = pattern(200000, 2);
    m_server->setContent("/a/setup.exe", first);
    m_server->setContent("/b/setup.exe", second);
    m_server->setStallAfter(50000);

    HttpGet a;
    HttpGet b;
    QSignalSpy aDone(&a, &HttpGet::finished);
    QSignalSpy bDone(&b, &HttpGet::finished);
    a.download(1, m_server->url("/a/setup.exe"));
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("setup.exe.zv")), qint64(50000), kTimeout);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 2 refused: .*setup.exe.zv is in use"));
    b.download(2, m_server->url("/b/setup.exe"));
    QVERIFY(!b.isDownloading());
    QCOMPARE(bDone.count(), 0);
    QCOMPARE(sizeOf(downloadPath("setup.exe.zv")), qint64(50000));
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), m_server->url("/a/setup.exe").toUtf8());

    m_server->setStallAfter(-1);
    m_server->releaseStalls();
    QVERIFY(aDone.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("setup.exe")), first);
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(bDone.count(), 0);
}

void TestHttpGet::progressCountsKeptPart()
{
    const int mb = 1024 * 1024;
    const QByteArray source = pattern(4 * mb);
    m_server->setContent("/pkg/big.exe", source);
    const QString url = m_server->url("/pkg/big.exe");
    writeFile(downloadPath("big.exe.zv"), source.left(mb));
    writeFile(downloadPath("big.exe.zv.td"), url.toUtf8());
    // The network library reports progress at most every 100 ms, and drops
    // reports that come sooner: hold the reply a few bytes short of half the
    // rest, then let single bytes through 150 ms apart until one is reported.
    const int held = 3 * mb / 2 - 8;
    m_server->setStallAfter(held);

    HttpGet get;
    QCOMPARE(get.progress(), -1);
    QSignalSpy progress(&get, &HttpGet::downloadProgress);
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(12, url);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    auto reportedAfterHold = [&] { return !progress.isEmpty() && progress.last().at(1).toLongLong() > mb + held; };
    for (int i = 0; i < 8 && !reportedAfterHold(); ++i) {
        QTest::qWait(150);
        m_server->releaseStalls(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
        QTest::qWait(50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(reportedAfterHold(), kTimeout);
    QVERIFY(progress.last().at(1).toLongLong() <= 5 * mb / 2);

    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(0).toInt(), 12);
    QCOMPARE(last.at(2).toLongLong(), qint64(4 * mb));
    QCOMPARE(get.progress(), 62);
    for (const QList<QVariant>& step : qAsConst(progress))
        QVERIFY(step.at(1).toLongLong() >= mb);

    m_server->releaseStalls();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("big.exe")), source);
    QCOMPARE(get.progress(), 100);
}

void TestHttpGet::iconsOneAtATimeInAscendingId()
{
    m_server->setContent("/icons/7.png", "seven");
    m_server->setContent("/icons/5.png", "five");
    m_server->setContent("/icons/old/3.png", "three, old");
    m_server->setContent("/icons/new/3.png", "three");
    m_server->setStallAfter(2);

    HttpGet icons;
    QList<int> order;
    QStringList contentsAtSignal;
    connect(&icons, &HttpGet::finished, this, [&](int id, const QString& file) {
        order << id;
        QVERIFY(file.endsWith(".zv"));
        contentsAtSignal << QString::fromUtf8(readAll(file));
    });

    icons.addIconTask(7, m_server->url("/icons/7.png"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
    QCOMPARE(icons.softID(), 7);
    icons.addIconTask(7, m_server->url("/icons/7.png")); // in flight and alone
    icons.addIconTask(5, m_server->url("/icons/5.png"));
    icons.addIconTask(3, m_server->url("/icons/old/3.png"));
    icons.addIconTask(3, m_server->url("/icons/new/3.png"));
    QTest::qWait(100);
    QCOMPARE(m_server->requestCount(), 1);

    m_server->setStallAfter(-1);
    m_server->releaseStalls();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, kTimeout);
    QCOMPARE(order, QList<int>({7, 3, 5}));
    QCOMPARE(contentsAtSignal, QStringList({"seven", "three", "five"}));
    QCOMPARE(icons.softID(), 0);

    QStringList paths;
    for (const HttpFixture::Request& request : m_server->requests())
        paths << QString::fromLatin1(request.path);
    QCOMPARE(paths, QStringList({"/icons/7.png", "/icons/new/3.png", "/icons/5.png"}));
    QCOMPARE(readAll(iconPath("7.png")), QByteArray("seven"));
    QCOMPARE(readAll(iconPath("3.png")), QByteArray("three"));
    QCOMPARE(readAll(iconPath("5.png")), QByteArray("five"));
    QCOMPARE(QDir(iconPath(QString())).entryList({"*.zv"}, QDir::Files), QStringList());
}

void TestHttpGet::failedIconLeavesNoFile()
{
    m_server->setStatus("/icons/9.png", 404);
    m_server->setContent("/icons/10.png", "ten");

    HttpGet icons;
    QSignalSpy done(&icons, &HttpGet::finished);
    icons.addIconTask(9, m_server->url("/icons/9.png"));
    icons.addIconTask(10, m_server->url("/icons/10.png"));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kTimeout);

    QCOMPARE(done.at(0).at(0).toInt(), 9);
    QCOMPARE(done.at(0).at(1).toString(), iconPath("9.png.zv"));
    QVERIFY(!QFile::exists(iconPath("9.png.zv")));
    QVERIFY(!QFile::exists(iconPath("9.png")));
    QCOMPARE(done.at(1).at(0).toInt(), 10);
    QCOMPARE(readAll(iconPath("10.png")), QByteArray("ten"));
}

QTEST_MAIN(TestHttpGet)
#include "tst_httpget.moc"
