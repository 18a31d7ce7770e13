#include "httpfixture.h"

#include "httpget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QRandomGenerator>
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
    void changedFileIsNotSpliced_data();
    void changedFileIsNotSpliced();
    void hundredDropsLoseNoKeptBytes();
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
    void iconsLeaveNoTemporaryFiles();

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
    QTest::addColumn<QString>("outcome"); // finished, kept (for a resume) or dropped

    const int honour = HttpFixture::HonourRange;
    QTest::newRow("206 from the kept size appends") << honour << 100000 << qint64(-1) << true << "finished";
    QTest::newRow("200 with the whole file starts over")
        << int(HttpFixture::IgnoreRange) << 100000 << qint64(-1) << true << "finished";
    QTest::newRow("206 from another byte drops the kept part")
        << int(HttpFixture::WrongRangeStart) << 100000 << qint64(-1) << true << "dropped";
    QTest::newRow("416 when the kept part is the whole file finishes") << honour << 300000 << qint64(-1) << true
                                                                        << "finished";
    QTest::newRow("416 when the kept part is longer than the file drops it")
        << honour << 300001 << qint64(-1) << true << "dropped";
    QTest::newRow("206 cut short with Content-Length keeps both parts")
        << honour << 100000 << qint64(50000) << true << "kept";
    QTest::newRow("206 cut short without Content-Length keeps both parts")
        << honour << 100000 << qint64(50000) << false << "kept";
}

void TestHttpGet::rangeAnswers()
{
    QFETCH(int, mode);
    QFETCH(int, keptBytes);
    QFETCH(qint64, dropAfter);
    QFETCH(bool, withLength);
    QFETCH(QString, outcome);

    const QByteArray source = pattern(300000);
    m_server->setContent("/pkg/setup.exe", source);
    m_server->setRangeMode(static_cast<HttpFixture::RangeMode>(mode));
    m_server->setDropAfter(dropAfter, withLength);
    const QString url = m_server->url("/pkg/setup.exe");
    writeFile(downloadPath("setup.exe.zv"), (source + "x").left(keptBytes));
    writeFile(downloadPath("setup.exe.zv.td"), url.toUtf8());

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    if (outcome != "finished")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 9 from .* failed"));
    get.download(9, url);
    QTRY_VERIFY_WITH_TIMEOUT(!get.isDownloading(), kTimeout);
    QCOMPARE(m_server->requests().value(0).header("Range"), "bytes=" + QByteArray::number(keptBytes) + "-");

    if (outcome == "finished") {
        QCOMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(done.at(0).at(1).toString(), downloadPath("setup.exe"));
        QCOMPARE(readAll(downloadPath("setup.exe")), source);
        QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files), QStringList{"setup.exe"});
        return;
    }
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toInt(), 9);
    QVERIFY(failed.at(0).at(2).toBool());
    QVERIFY(!QFile::exists(downloadPath("setup.exe")));
    if (outcome == "kept") {
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("与下载服务器的连接中断"));
        QCOMPARE(readAll(downloadPath("setup.exe.zv")), source.left(keptBytes + int(dropAfter)));
        QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());
    } else {
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv")));
        QVERIFY(!QFile::exists(downloadPath("setup.exe.zv.td")));
    }

    // Continue: from the kept bytes, or from the start when they were dropped.
    m_server->setRangeMode(HttpFixture::HonourRange);
    m_server->setDropAfter(-1, true);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("setup.exe")), source);
    const HttpFixture::Request again = m_server->requests().last();
    if (outcome == "kept")
        QCOMPARE(again.header("Range"), "bytes=" + QByteArray::number(keptBytes + dropAfter) + "-");
    else
        QVERIFY(!again.hasHeader("Range"));
}

void TestHttpGet::changedFileIsNotSpliced_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("ifRange"); // null: none sent

    const QByteArray date = "Mon, 14 Dec 2026 10:00:00 GMT";
    QTest::newRow("ETag, file unchanged: goes on") << QByteArray("\"v1\"") << date << false << QByteArray("\"v1\"");
    QTest::newRow("ETag, file changed: starts over") << QByteArray("\"v1\"") << date << true << QByteArray("\"v1\"");
    QTest::newRow("Last-Modified only, file changed") << QByteArray() << date << true << date;
    QTest::newRow("weak ETag: Last-Modified instead") << QByteArray("W/\"v1\"") << date << false << date;
    QTest::newRow("no validator: plain resume") << QByteArray() << QByteArray() << false << QByteArray();
}

// Pause, the file changes on the server (same size), continue: the result
// is the new file, never the old bytes followed by new ones.
void TestHttpGet::changedFileIsNotSpliced()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, changed);
    QFETCH(QByteArray, ifRange);

    const QByteArray oldFile = pattern(300000, 1);
    const QByteArray newFile = pattern(300000, 2);
    m_server->setContent("/pkg/setup.exe", oldFile);
    m_server->setValidators("/pkg/setup.exe", etag, lastModified);
    m_server->setStallAfter(100000);
    const QString url = m_server->url("/pkg/setup.exe");

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    get.download(3, url);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf(downloadPath("setup.exe.zv")), qint64(100000), kTimeout);
    get.pause();
    // The validator waits beside the task file, which still holds the URL alone.
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());
    QCOMPARE(QFile::exists(downloadPath("setup.exe.zv.tag")), !ifRange.isNull());
    if (!ifRange.isNull())
        QCOMPARE(readAll(downloadPath("setup.exe.zv.tag")), ifRange);

    if (changed) {
        m_server->setContent("/pkg/setup.exe", newFile);
        m_server->setValidators("/pkg/setup.exe", etag.isEmpty() ? QByteArray() : QByteArray("\"v2\""),
                                "Tue, 15 Dec 2026 10:00:00 GMT");
    }
    m_server->setStallAfter(-1);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(readAll(downloadPath("setup.exe")), changed ? newFile : oldFile);
    QCOMPARE(QDir(downloadPath(QString())).entryList(QDir::Files), QStringList{"setup.exe"});

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=100000-"));
    QCOMPARE(requests.at(1).header("If-Range"), ifRange);
    QCOMPARE(requests.at(1).status, changed ? 200 : 206);
}

// A download of tens of MB cut at 100 random points, half by an orderly
// close and half by a reset, each followed by continue.
void TestHttpGet::hundredDropsLoseNoKeptBytes()
{
    const qint64 size = 24 * 1024 * 1024 + 4321;
    QTemporaryDir sourceDir;
    QVERIFY(sourceDir.isValid());
    const QString sourcePath = sourceDir.filePath("source.bin");
    QCryptographicHash sourceHash(QCryptographicHash::Sha256);
    {
        QFile source(sourcePath);
        QVERIFY(source.open(QIODevice::WriteOnly));
        for (int i = 0; i < 24; ++i) {
            const QByteArray block = pattern(1024 * 1024, quint32(i + 1));
            sourceHash.addData(block);
            QCOMPARE(source.write(block), qint64(block.size()));
        }
        const QByteArray tail = pattern(4321, 99);
        sourceHash.addData(tail);
        QCOMPARE(source.write(tail), qint64(tail.size()));
    }
    m_server->setContentFile("/pkg/big.exe", sourcePath);
    m_server->setValidators("/pkg/big.exe", "\"big-1\"", QByteArray());

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("drop points from seed %u", seed);
    QRandomGenerator random(seed);
    QList<qint64> points;
    while (points.size() < 100) {
        const qint64 point = 1 + qint64(random.generateDouble() * double(size - 2));
        if (!points.contains(point))
            points << point;
    }
    std::sort(points.begin(), points.end());

    const QString data = downloadPath("big.exe.zv");
    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    QList<qint64> keptBefore;
    for (int i = 0; i < points.size(); ++i) {
        const qint64 kept = sizeOf(data);
        keptBefore << kept;
        m_server->setDropAfter(qMax<qint64>(1, points.at(i) - kept), true,
                               i % 2 ? HttpFixture::ResetConnection : HttpFixture::CloseConnection);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 12 from .* failed"));
        if (i == 0)
            get.download(12, m_server->url("/pkg/big.exe"));
        else
            get.resume();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), i + 1, kTimeout);
        QVERIFY(failed.last().at(2).toBool());
    }
    m_server->setDropAfter(-1, true);
    keptBefore << sizeOf(data);
    get.resume();
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(done.count(), 1);

    QFile result(downloadPath("big.exe"));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.size(), size);
    QCryptographicHash resultHash(QCryptographicHash::Sha256);
    QVERIFY(resultHash.addData(&result));
    QCOMPARE(resultHash.result(), sourceHash.result());

    const QList<HttpFixture::Request> requests = m_server->requests();
    QCOMPARE(requests.size(), points.size() + 1);
    for (int i = 1; i < requests.size(); ++i)
        QCOMPARE(requests.at(i).header("Range"), "bytes=" + QByteArray::number(keptBefore.at(i)) + "-");
    const qint64 served = m_server->bodyBytesSent();
    qInfo("served %lld bytes for a file of %lld (%.3fx)", served, size, double(served) / double(size));
    QVERIFY2(served <= size * 105 / 100, qPrintable(QString::number(served)));
}

void TestHttpGet::failedDownloadsAreNotFinished_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("requestSent");
    QTest::addColumn<QString>("reason");

    QTest::newRow("404") << "404" << true << QStringLiteral("下载服务器返回错误（HTTP 404）");
    QTest::newRow("302 without Location") << "302" << true << QStringLiteral("下载服务器返回错误（HTTP 302）");
    QTest::newRow("300, not a redirect") << "300" << true << QStringLiteral("下载服务器返回错误（HTTP 300）");
    QTest::newRow("cut short with Content-Length") << "drop" << true << QStringLiteral("与下载服务器的连接中断");
    QTest::newRow("connection reset") << "reset" << true << QStringLiteral("与下载服务器的连接中断");
    QTest::newRow("server silent past the time-out") << "stall" << true << QStringLiteral("下载服务器响应超时");
    QTest::newRow("nothing listens") << "refused" << true << QStringLiteral("无法连接下载服务器");
    QTest::newRow("disk full") << "full" << true << QStringLiteral("磁盘空间不足");
    QTest::newRow("data file cannot be opened") << "unopenable" << false << QStringLiteral("无法写入");
}

void TestHttpGet::failedDownloadsAreNotFinished()
{
    QFETCH(QString, failure);
    QFETCH(bool, requestSent);
    QFETCH(QString, reason);

    const QByteArray source = pattern(200000);
    m_server->setContent("/pkg/setup.exe", source);
    const QString url = m_server->url("/pkg/setup.exe");
    if (failure == "404" || failure == "302" || failure == "300")
        m_server->setStatus("/pkg/setup.exe", failure.toInt());
    else if (failure == "drop")
        m_server->setDropAfter(70000, true);
    else if (failure == "reset")
        m_server->setDropAfter(70000, true, HttpFixture::ResetConnection);
    else if (failure == "stall")
        m_server->setStallAfter(70000);
    else if (failure == "refused")
        m_server->close();
    else if (failure == "full")
        QVERIFY(QFile::link("/dev/full", downloadPath("setup.exe.zv")));
    else if (failure == "unopenable")
        QVERIFY(QDir().mkpath(downloadPath("setup.exe.zv")));
    const int timeout = HttpGet::transferTimeout();
    if (failure == "stall")
        HttpGet::setTransferTimeout(3000);

    HttpGet get;
    QSignalSpy done(&get, &HttpGet::finished);
    QSignalSpy failed(&get, &HttpGet::failed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(requestSent ? "download of 4 .* failed" : "download of 4 not started"));
    get.download(4, url);
    HttpGet::setTransferTimeout(timeout);
    QCOMPARE(get.isDownloading(), requestSent);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kTimeout);
    QVERIFY(!get.isDownloading());

    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.at(0).at(0).toInt(), 4);
    const QString text = failed.at(0).at(1).toString();
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(failed.at(0).at(2).toBool(), requestSent);
    if (failure == "full" || failure == "unopenable")
        QVERIFY2(text.contains(QDir::toNativeSeparators(downloadPath("setup.exe.zv"))), qPrintable(text));
    QVERIFY(!QFile::exists(downloadPath("setup.exe")));
    if (!requestSent)
        return;
    // What arrived stays for the next try, with the URL.
    QCOMPARE(readAll(downloadPath("setup.exe.zv.td")), url.toUtf8());
    const qint64 kept = (failure == "drop" || failure == "reset" || failure == "stall") ? 70000 : 0;
    if (failure != "full")
        QCOMPARE(sizeOf(downloadPath("setup.exe.zv")), kept);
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
    QSignalSpy failed(&get, &HttpGet::failed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 8 not started: the URL .* names no usable file"));
    get.download(8, m_server->url(path));

    QVERIFY(!get.isDownloading());
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0), (QVariantList{8, QStringLiteral("下载地址无效"), false}));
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
    // The task file went astray meanwhile: the downloader still knows the URL.
    QVERIFY(QFile::remove(downloadPath("setup.exe.zv.td")));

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

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("download of 2 not started: .*setup.exe.zv is in use"));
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

void TestHttpGet::iconsLeaveNoTemporaryFiles()
{
    m_server->setContent("/icons/1.png", "one, new");
    m_server->setContent("/icons/2.png", "two");
    QVERIFY(QDir().mkpath(iconPath(QString())));
    writeFile(iconPath("1.png"), "one, from the last run");

    {
        HttpGet icons;
        QSignalSpy done(&icons, &HttpGet::finished);
        // An icon already there from an earlier run is replaced.
        icons.addIconTask(1, m_server->url("/icons/1.png"));
        QVERIFY(done.wait(kTimeout));
        QCOMPARE(readAll(iconPath("1.png")), QByteArray("one, new"));

        // The queue ends while an icon is in flight.
        m_server->setStallAfter(1);
        icons.addIconTask(2, m_server->url("/icons/2.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stalledCount(), 1, kTimeout);
        QVERIFY(QFile::exists(iconPath("2.png.zv")));
    }
    QCOMPARE(QDir(iconPath(QString())).entryList(QDir::Files), QStringList{"1.png"});
}

QTEST_MAIN(TestHttpGet)
#include "tst_httpget.moc"
