/*
 * Tests Data, a disk-backed store of product icons, for byte-exact icon round trips and for when
 * pending writes get committed. ClockedData overrides the protected now(), so a test moves time by
 * assigning clock. commitTiming replays a script of writes and direct timer ticks against it and
 * checks hasUncommittedWrites after each tick.
 */
#include "data.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// The store on a clock the test moves.
class ClockedData : public Data
{
public:
    using Data::Data;
    // Script times are offsets added to this starting value.
    qint64 clock = 1000000;

protected:
    qint64 now() const override { return clock; }
};
} // namespace

class TestData : public QObject
{
    Q_OBJECT

private slots:
    void icons();
    void commitTiming_data();
    void commitTiming();
};

void TestData::icons()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data"));
    // Contains a zero byte and bytes above 0x7f, so the stored icon must survive as binary, not
    // text.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1, '\0') + QByteArray(300, '\xff');
    {
        Data data(path);
        QVERIFY(data.isOpen());
        QVERIFY(data.getProductIcon(7).isEmpty());
        data.setProudctIcon(7, png);
        // Storing twice under one id keeps only the later value.
        data.setProudctIcon(8, "old");
        data.setProudctIcon(8, "new");
        QCOMPARE(data.getProductIcon(7), png);
        QCOMPARE(data.getProductIcon(8), QByteArray("new"));
        // An id that shares a leading digit with a stored one still finds nothing, so lookup is by
        // exact id.
        QVERIFY(data.getProductIcon(70).isEmpty());
    }
    // Kept across a reopen, under the documented key as base64 text.
    Data again(path);
    QCOMPARE(again.getProductIcon(7), png);
    QUnQLite raw;
    QVERIFY(raw.open(path, QUnQLite::ReadOnly));
    QCOMPARE(raw.fetch(QStringLiteral("product_icon_7")), png.toBase64());
}

// A script of steps: "w<ms>" stores at that time, "t<ms>:<0|1>" ticks the
// commit timer at that time and expects whether writes are still uncommitted.
void TestData::commitTiming_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("quiet for more than 10 s commits once")
        << "w0 t1000:1 t10000:1 t10001:0 t30000:0";
    QTest::newRow("a write inside the wait starts it again")
        << "w0 t9000:1 w9000 t15000:1 t19001:0";
    QTest::newRow("steady writes commit within a minute")
        << "w0 t5000:1 w5000 t10000:1 w10000 t20000:1 w20000 t30000:1 w30000 t40000:1 w40000 t50000:1 w50000 "
           "t59999:1 t60000:0 w60000 t65000:1 w65000 t70000:1";
    QTest::newRow("at most once every 10 s")
        << "w0 t11000:0 w12000 t19000:1 w19000 t71000:0 w71001 t75000:1 t81002:0";
    QTest::newRow("a clock that went back commits")
        << "w50000 t20000:0";
    QTest::newRow("ticks without writes")
        << "t0:0 t50000:0";
}

void TestData::commitTiming()
{
    QFETCH(QString, script);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ClockedData data(dir.filePath(QStringLiteral("data")));
    const qint64 base = data.clock;
    for (const QString& step : script.split(QLatin1Char(' '))) {
        if (step.startsWith(QLatin1Char('w'))) {
            // Sets the time, then stores a small icon, which leaves a write pending.
            data.clock = base + step.mid(1).toLongLong();
            data.setProudctIcon(1, "icon");
        } else {
            // Uses the time before the colon and calls the timer slot directly, with no event
            // loop, so only the clock decides the outcome.
            data.clock = base + step.mid(1).section(QLatin1Char(':'), 0, 0).toLongLong();
            data.on_commitTimer_timeout();
            const bool pending = step.section(QLatin1Char(':'), 1) == QLatin1String("1");
            QVERIFY2(data.hasUncommittedWrites() == pending, qPrintable(step));
        }
    }
}

QTEST_GUILESS_MAIN(TestData)
#include "tst_data.moc"
