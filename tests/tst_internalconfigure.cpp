// The finished-download list: its record format, and the enciphered file
// it is kept in under the program folder.
#include "support/files.h"
#include "support/downloadlists.h"

#include "internalconfigure.h"
#include "processtools.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/qunqlite.h"
#include "zvcore/core/simplecrypt.h"
#include "zvcore/core/storekeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using SoftModel::DownloadedSoftware;

namespace {

// Joins id, name, completed date, size and path with '|' into one string, so whole records compare
// as plain text; every expected list in parse_data is written in this form.
QString describe(const DownloadedSoftware* r)
{
    return QStringList{QString::number(r->softID), r->name(), r->completedDate(), QString::number(r->fileSize),
                       r->filePath()}
        .join(QLatin1Char('|'));
}

// Describes and frees the records.
QStringList take(QList<DownloadedSoftware*> list)
{
    // Takes ownership of the parsed or loaded records: each one is described first, and then all
    // of them are deleted. Callers must not touch the list afterwards.
    QStringList out;
    for (DownloadedSoftware* r : list)
        out << describe(r);
    qDeleteAll(list);
    return out;
}

// The database entry key is not the plain name: it is "downloaded_software" passed through
// encryptString with the store key text. The damage cases use this key to fetch and overwrite the
// same entry that the saver writes.
QString storageKey()
{
    return ZVCore::CommonFunc::encryptString(QStringLiteral("downloaded_software"), ZVCore::storeKeyText());
}

} // namespace

// Each test runs against its own temporary program folder, set up by init and removed by cleanup,
// so no test sees another test's store or aside files.
class TestInternalConfigure : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serialize_data();
    void serialize();
    void twoRecordExample();
    void parse_data();
    void parse();

    void saveAndLoad();
    void folderIsCreated();
    void fileHoldsNoReadableText();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void failedSaveIsLogged();
    void saveKilledAtRandomPoints();

private:
    // Where the store should be under the temporary program folder; init checks that
    // InternalConfigure::configPath agrees with this path.
    QString configPath() const { return m_dir->filePath(QStringLiteral("cache/config")); }
    // Names of the files set aside beside the store under the "config.unreadable-" prefix. A save
    // puts an unreadable store there; a load does not.
    QStringList asideFiles() const
    {
        return QDir(m_dir->filePath(QStringLiteral("cache"))).entryList({QStringLiteral("config.unreadable-*")});
    }

    // Replaced in each init and released in cleanup, which deletes the folder and everything saved
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestInternalConfigure::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The store's location comes from this variable, so it must be set before anything calls
    // configPath. The next line checks that the path is the folder, a native separator, and then
    // "cache/config".
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    QCOMPARE(InternalConfigure::configPath(), m_dir->path() + QDir::separator() + QStringLiteral("cache/config"));
}

void TestInternalConfigure::cleanup()
{
    // The folder is deleted first, then the variable is cleared, so no later test can resolve a
    // path inside a folder that is already gone.
    m_dir.reset();
    qunsetenv("ZV_PROGRAM_DIR");
}

void TestInternalConfigure::serialize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    // Differs from name only where serializing loses a character, as in the NUL row.
    QTest::addColumn<QString>("readBack"); // the name as it reads back

    // ',' separates fields and ';' ends a record, so both are percent-coded: "a,b;c" becomes
    // "a%2Cb%3Bc".
    QTest::newRow("comma and semicolon in the name")
        << "a,b;c" << "D:/x.exe" << qint64(1) << "5,a%2Cb%3Bc,2014-03-05,1,D:/x.exe;" << "a,b;c";
    QTest::newRow("percent in the path")
        << "n" << "D:/100%/x.exe" << qint64(1) << "5,n,2014-03-05,1,D:/100%25/x.exe;" << "n";
    // '%' itself is coded as %25, so the literal text "%2C" is written as "%252C" and reads back
    // as "%2C", not as a comma.
    QTest::newRow("an encoded sequence as literal text")
        << "%2C" << "p" << qint64(0) << "5,%252C,2014-03-05,0,p;" << "%2C";
    QTest::newRow("NUL dropped, later text kept")
        << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << "p" << qint64(0) << "5,abcd,2014-03-05,0,p;"
        << "abcd";
    // Sizes are 64-bit all the way through: 3 GiB is 3221225472 bytes and is written whole, not
    // wrapped.
    QTest::newRow("3 GiB") << "big" << "p" << Q_INT64_C(3221225472) << "5,big,2014-03-05,3221225472,p;" << "big";
    QTest::newRow("largest 32-bit size") << "s" << "p" << qint64(2147483647) << "5,s,2014-03-05,2147483647,p;" << "s";
    QTest::newRow("negative size") << "s" << "p" << qint64(-7) << "5,s,2014-03-05,-7,p;" << "s";
    QTest::newRow("chinese") << "播放器" << "/下载/播放器.exe" << qint64(3) << "5,播放器,2014-03-05,3,/下载/播放器.exe;"
                             << "播放器";
}

void TestInternalConfigure::serialize()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QFETCH(QString, readBack);

    // In every row's text the record's completed date appears as 2014-03-05, so each expected
    // string carries that date.
    QList<DownloadedSoftware*> list{TestLists::record(5, name, size, path)};
    QCOMPARE(InternalConfigure::serializeDownloadedSoftware(list), text);
    const QStringList back = take(InternalConfigure::parseDownloadedSoftware(text));
    QCOMPARE(back, QStringList{QStringLiteral("5|") + readBack + QStringLiteral("|2014-03-05|") + QString::number(size)
                               + QLatin1Char('|') + path});
    qDeleteAll(list);
}

void TestInternalConfigure::twoRecordExample()
{
    QList<DownloadedSoftware*> list{
        TestLists::record(12, QStringLiteral("Editor"), 1048576, QStringLiteral("D:/Program/Download/editor_setup.exe")),
        TestLists::record(7, QStringLiteral("Player"), 52428800, QStringLiteral("D:/Program/Download/player.msi"))};
    // Gives the two records different dates as well, so a parser that mixed up fields between
    // records would be caught.
    list.at(1)->setCompletedDate(QStringLiteral("2014-03-06"));
    const QString text = QStringLiteral("12,Editor,2014-03-05,1048576,D:/Program/Download/editor_setup.exe;"
                                        "7,Player,2014-03-06,52428800,D:/Program/Download/player.msi;");
    QCOMPARE(InternalConfigure::serializeDownloadedSoftware(list), text);
    QCOMPARE(take(InternalConfigure::parseDownloadedSoftware(text)),
             (QStringList{describe(list.at(0)), describe(list.at(1))}));
    // An empty list gives an empty string, without even a ';'.
    QCOMPARE(InternalConfigure::serializeDownloadedSoftware({}), QString());
    qDeleteAll(list);
}

void TestInternalConfigure::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records");

    const QString one = QStringLiteral("12|Editor|2014-03-05|1048576|D:/a.exe");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("no final semicolon") << "12,Editor,2014-03-05,1048576,D:/a.exe" << QStringList{one};
    QTest::newRow("two semicolons") << "12,Editor,2014-03-05,1048576,D:/a.exe;;" << QStringList{one};
    // A field that is not a number reads as 0 and the record is still kept: "x" and a 20-digit
    // size both become 0.
    QTest::newRow("bad numbers read as 0")
        << "x,n,d,99999999999999999999,p;" << QStringList{QStringLiteral("0|n|d|0|p")};
    QTest::newRow("sizes past 32 bits read whole")
        << "1,n,d,2147483648,p;" << QStringList{QStringLiteral("1|n|d|2147483648|p")};
    // Only records with exactly five fields survive. "1,a,d,1" has four and "3,c,d,3,p,extra" has
    // six, so both are dropped while their neighbours are kept.
    QTest::newRow("four and six fields skipped")
        << "1,a,d,1;2,b,d,2,p;3,c,d,3,p,extra;4,e,d,4,q;"
        << QStringList{QStringLiteral("2|b|d|2|p"), QStringLiteral("4|e|d|4|q")};
    // The three codes are recognised in either letter case.
    QTest::newRow("lower-case codes") << "1,a%2cb%3bc%25,d,1,p;" << QStringList{QStringLiteral("1|a,b;c%|d|1|p")};
    // Only %2C, %3B and %25 are decoded; any other '%' sequence, or a '%' at the end of a field,
    // is left as it is.
    QTest::newRow("other percent signs stay")
        << "1,50% off %41 %,d,1,p%;" << QStringList{QStringLiteral("1|50% off %41 %|d|1|p%")};
    // Decoding is a single pass: "%2541" turns into "%41", and that result is not decoded again.
    QTest::newRow("one pass") << "1,%2541,d,1,p;" << QStringList{QStringLiteral("1|%41|d|1|p")};
    QTest::newRow("fields are not trimmed") << "1, a ,d,1,p ;" << QStringList{QStringLiteral("1| a |d|1|p ")};
    // Only digits, after a "-" for a negative number, are a number.
    QTest::newRow("negative numbers") << "-12,n,d,-5,p;" << QStringList{QStringLiteral("-12|n|d|-5|p")};
    QTest::newRow("blank before a number") << " 12,n,d, 5,p;" << QStringList{QStringLiteral("0|n|d|0|p")};
    QTest::newRow("blank after a number") << "12 ,n,d,5 ,p;" << QStringList{QStringLiteral("0|n|d|0|p")};
    QTest::newRow("plus sign") << "+12,n,d,+5,p;" << QStringList{QStringLiteral("0|n|d|0|p")};
    QTest::newRow("sign alone, empty") << "-,n,d,,p;" << QStringList{QStringLiteral("0|n|d|0|p")};
    // The id must fit in an int, so 2147483648 reads as 0. The size field accepts the same value,
    // as the row "sizes past 32 bits read whole" shows.
    QTest::newRow("id past the int range") << "2147483648,n,d,1,p;-2147483649,n,d,1,p;"
                                           << QStringList{QStringLiteral("0|n|d|1|p"), QStringLiteral("0|n|d|1|p")};
    // Only ASCII digits count, so Arabic-Indic and full-width digits give 0.
    QTest::newRow("digits of another script") << QStringLiteral("\u0661\u0662,n,d,\uff15,p;")
                                              << QStringList{QStringLiteral("0|n|d|0|p")};
}

void TestInternalConfigure::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, records);
    QCOMPARE(take(InternalConfigure::parseDownloadedSoftware(text)), records);
}

void TestInternalConfigure::saveAndLoad()
{
    // Starts as true so the test shows that a load with no file at all clears the flag: a missing
    // store is not treated as damage.
    bool unreadable = true;
    QCOMPARE(take(InternalConfigure::loadDownloadedSoftware(&unreadable)), QStringList());
    QVERIFY(!unreadable);

    const QList<DownloadedSoftware*> b = TestLists::listB();
    QVERIFY(InternalConfigure::saveDownloadedSoftware(b));
    QStringList expected;
    for (DownloadedSoftware* r : b)
        expected << describe(r);
    QCOMPARE(take(InternalConfigure::loadDownloadedSoftware()), expected);
    qDeleteAll(b);

    // Saving an empty list replaces the stored list rather than being skipped, so the next load is
    // empty.
    InternalConfigure::saveDownloadedSoftware({});
    QCOMPARE(take(InternalConfigure::loadDownloadedSoftware()), QStringList());
}

void TestInternalConfigure::folderIsCreated()
{
    // The program folder itself is missing too.
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("new/program"))));
    const QList<DownloadedSoftware*> a = TestLists::listA();
    InternalConfigure::saveDownloadedSoftware(a);
    // The save creates every missing folder in the path, here three levels: new, program and
    // cache.
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("new/program/cache/config"))));
    QCOMPARE(take(InternalConfigure::loadDownloadedSoftware()).size(), a.size());
    qDeleteAll(a);
}

void TestInternalConfigure::fileHoldsNoReadableText()
{
    QList<DownloadedSoftware*> list{TestLists::record(4242, QStringLiteral("SecretEditorName"), 31337,
                                                      QStringLiteral("/home/someone/Download/hidden_setup.exe"))};
    InternalConfigure::saveDownloadedSoftware(list);
    qDeleteAll(list);

    const QByteArray bytes = readFile(configPath());
    QVERIFY(bytes.size() > 0);
    // None of the record's fields, the entry name or the store key text may appear in the file's
    // bytes, either raw or as plain Base64.
    for (const QByteArray& text : {QByteArray("downloaded_software"), QByteArray("SecretEditorName"),
                                   QByteArray("hidden_setup"), QByteArray("/home/someone"), QByteArray("31337"),
                                   QByteArray("4242,"), ZVCore::storeKeyText().toLatin1()}) {
        QVERIFY2(!bytes.contains(text), text.constData());
        QVERIFY2(!bytes.contains(text.toBase64()), text.constData());
    }
}

void TestInternalConfigure::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("flipped byte") << "flip";
    QTest::newRow("another cipher key") << "key";
    QTest::newRow("not a store") << "garbage";
}

void TestInternalConfigure::unreadableFileIsKeptAside()
{
    QFETCH(QString, damage);
    const QList<DownloadedSoftware*> a = TestLists::listA();
    InternalConfigure::saveDownloadedSoftware(a);

    if (damage == QLatin1String("flip")) {
        // Reads the stored value through the database, finds those same bytes in the raw file and
        // changes the middle byte. The store still opens, but its one value is damaged. For
        // example, a 100-byte value at offset 300 has byte 350 changed; swapping 'A' and 'B'
        // guarantees the byte really changes.
        QByteArray stored;
        {
            QUnQLite db;
            QVERIFY(db.open(configPath(), QUnQLite::ReadOnly));
            stored = db.fetch(storageKey());
        }
        QByteArray bytes = readFile(configPath());
        const int at = bytes.indexOf(stored);
        QVERIFY(at >= 0);
        const int middle = at + stored.size() / 2;
        bytes[middle] = bytes.at(middle) == 'A' ? 'B' : 'A';
        QVERIFY(writeFile(configPath(), bytes));
    } else if (damage == QLatin1String("key")) {
        QUnQLite db;
        QVERIFY(db.open(configPath(), QUnQLite::Create));
        // Same list under the same entry key, but enciphered with a key differing only in its
        // lowest bit, so the stored value cannot be read with the real key.
        ZVCore::SimpleCrypt other(ZVCore::storeCipherKey() ^ 1);
        QVERIFY(db.store(storageKey(),
                         other.encryptToString(InternalConfigure::serializeDownloadedSoftware(a), storageKey().toUtf8())));
    } else {
        // Replaces the whole file with 8192 copies of one byte, which is not a database at all.
        QVERIFY(writeFile(configPath(), QByteArray(8192, '\x5a')));
    }
    // Kept so the aside copy can later be compared byte for byte with the damaged file.
    const QByteArray damaged = readFile(configPath());

    bool unreadable = false;
    // Loading reports the damage through the flag and returns an empty list, but moves nothing;
    // the file stays in place until the next save.
    QCOMPARE(take(InternalConfigure::loadDownloadedSoftware(&unreadable)), QStringList());
    QVERIFY(unreadable);
    QCOMPARE(asideFiles(), QStringList());

    // The next save keeps the unreadable file beside the new one.
    QList<DownloadedSoftware*> one{TestLists::record(9, QStringLiteral("nine"), 9, QStringLiteral("/n.exe"))};
    InternalConfigure::saveDownloadedSoftware(one);
    QCOMPARE(asideFiles().size(), 1);
    // The aside copy holds the damaged bytes unchanged, and the new store next to it reads back
    // the new list.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("cache/") + asideFiles().first())), damaged);
    QCOMPARE(take(InternalConfigure::loadDownloadedSoftware()), QStringList{describe(one.first())});

    // Only the first overwrite: the file is readable again.
    InternalConfigure::saveDownloadedSoftware(a);
    QCOMPARE(asideFiles().size(), 1);
    qDeleteAll(one);
    qDeleteAll(a);
}

void TestInternalConfigure::failedSaveIsLogged()
{
    // A file where the folder "cache" should be: nothing can be saved.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("cache")), "x"));
    // Each pattern must appear as a warning during the save; if one of them is not emitted, the
    // test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot create")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot open")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("finished downloads not saved")));
    const QList<DownloadedSoftware*> a = TestLists::listA();
    QString error;
    // With a plain file where the cache folder should be, the save returns false and fills the
    // error text.
    QVERIFY(!InternalConfigure::saveDownloadedSoftware(a, &error));
    QVERIFY(!error.isEmpty());
    qDeleteAll(a);
}

void TestInternalConfigure::saveKilledAtRandomPoints()
{
    // Expected described forms of lists A and B, built once and freed before any child process
    // runs.
    QStringList lists[2];
    for (int i = 0; i < 2; ++i) {
        const QList<DownloadedSoftware*> list = i == 0 ? TestLists::listA() : TestLists::listB();
        for (DownloadedSoftware* r : list)
            lists[i] << describe(r);
        qDeleteAll(list);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits this environment, so it saves into this test's temporary store.
    env.insert(QStringLiteral("ZV_PROGRAM_DIR"), m_dir->path());
    int seenA = 0;
    int seenB = 0;
    for (int round = 0; round < 50; ++round) {
        QProcess saver;
        saver.setProcessEnvironment(env);
        saver.setProcessChannelMode(QProcess::SeparateChannels);
        saver.start(QStringLiteral(CONFIGSAVER_PATH), QStringList());
        QVERIFY(saver.waitForStarted(20000));
        QVERIFY(TestTools::waitForOutput(saver, "ready"));
        // The child is killed 1 to 40 ms after it prints "ready", because bounded(40) yields 0 to
        // 39.
        QTest::qSleep(1 + QRandomGenerator::global()->bounded(40));
        saver.kill(); // SIGKILL
        QVERIFY(saver.waitForFinished(20000));

        const QStringList read = take(InternalConfigure::loadDownloadedSoftware());
        // After each kill the store must read back as exactly one whole list, A or B, never a
        // partial or mixed list. The counts record how often each list was seen.
        QVERIFY2(read == lists[0] || read == lists[1], qPrintable(QStringLiteral("round %1: %2 records").arg(round).arg(read.size())));
        (read == lists[0] ? seenA : seenB)++;
    }
    qInfo() << "read back" << seenA << "times the short list and" << seenB << "times the long one";
    // Across all 50 rounds no aside copy appears, so no killed save left a store that a later save
    // in the child had to set aside.
    QCOMPARE(asideFiles(), QStringList());
}

// Runs the tests with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestInternalConfigure)
#include "tst_internalconfigure.moc"
