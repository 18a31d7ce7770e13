// The registry over a Wine prefix's registry files: Wine's text format, the
// views, HKEY_CLASSES_ROOT, re-reading changed files, damaged files and the
// mapper from Windows paths into the prefix.

#include "platform/registry.h"
#include "platform/winereg.h"
#include "platform/winhelper.h"
#include "support/wineboot.h"
#include "zvcore/core/commonfunc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using ZVCore::CommonFunc;

namespace {

// Machine hive text in Wine's format. Software\Test holds one value of each kind that values()
// reads, and its subkeys check case-blind sorting. Vendor\App has a Wow6432Node twin for the
// 32-bit view, and an Installer\Products key is shared with userReg so that HKEY_CLASSES_ROOT can
// merge them. The "#arch=win64" line is the one views() rewrites, and it is what makes isWow64()
// report true.
const char systemReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Classes\\\\Installer\\\\Products\\\\ABC] 1700000000\n"
    "#time=1da0e3c5b9c2e4a\n"
    "\"ProductIcon\"=\"C:\\\\machine.ico\"\n"
    "\"MachineOnly\"=\"m\"\n"
    "\n"
    "[Software\\\\Classes\\\\Installer\\\\Products\\\\MachineKey] 1700000000\n"
    "\n"
    "[Software\\\\Test] 1700000000\n"
    "#time=1da0e3c5b9c2e4a\n"
    "@=\"default text\"\n"
    "\"Plain\"=\"hello\"\n"
    "\"Escapes\"=\"a\\\\b \\\"q\\\" tab\\tline\\nend\"\n"
    "\"Chinese\"=\"\\x4e2d\\x6587 ok\"\n"
    "\"HexRunOn\"=\"\\x4e2d0\"\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\App\"\n"
    "\"Multi\"=str(7):\"one\\0two\\0\\0\"\n"
    "\"Dword\"=dword:0000012c\n"
    "\"DwordMax\"=dword:ffffffff\n"
    "\"Empty\"=\"\"\n"
    "\"HexExpand\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,\\\n"
    "  6f,00,74,00,25,00,00,00\n"
    "\"Qword\"=hex(b):00,01,00,00,00,00,00,00\n"
    "\"Binary\"=hex:de,ad,be,ef\n"
    "\"NumberText\"=\"42\"\n"
    "\"EmptyHex\"=hex:\n"
    "\"WineProperty\"=hex(ffff0007):03,00,00,00\n"
    "\"AfterProperty\"=\"read\"\n"
    "\n"
    "[Software\\\\Test\\\\zeta] 1700000000\n"
    "[Software\\\\Test\\\\Alpha] 1700000000\n"
    "[Software\\\\Test\\\\_under] 1700000000\n"
    "[Software\\\\Test\\\\beta\\\\deep\\\\deeper] 1700000000\n"
    "\"Leaf\"=\"1\"\n"
    "\n"
    "[Software\\\\Vendor\\\\App] 1700000000\n"
    "\"Bits\"=\"64\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Vendor\\\\App] 1700000000\n"
    "\"Bits\"=\"32\"\n";

// User hive text. ABC repeats the machine's key with a different ProductIcon, userKey exists only
// here, and Vendor\App gives "user" so that HKEY_CURRENT_USER reads can be told apart from
// HKEY_LOCAL_MACHINE ones.
const char userReg[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Classes\\\\Installer\\\\Products\\\\ABC] 1700000000\n"
    "\"ProductIcon\"=\"C:\\\\user.ico\"\n"
    "\n"
    "[Software\\\\Classes\\\\Installer\\\\Products\\\\userKey] 1700000000\n"
    "\n"
    "[Software\\\\Vendor\\\\App] 1700000000\n"
    "\"Bits\"=\"user\"\n";

// The control sets as Wine keeps them (CurrentControlSet a key of its own)
// with a numbered set written beside it; "%SELECT%" is replaced.
const char controlSets[] =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "%SELECT%"
    "\n"
    "[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\{A}] 1700000000\n"
    "\"ClassDesc\"=\"current A\"\n"
    "\"Class\"=\"Display\"\n"
    "[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\{A}\\\\0000] 1700000000\n"
    "\"DriverDesc\"=\"current driver\"\n"
    "\"ProviderName\"=\"Current Vendor\"\n"
    "[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\{B}\\\\0000] 1700000000\n"
    "\"DriverDesc\"=\"only current\"\n"
    "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{a}] 1700000000\n"
    "\"ClassDesc\"=\"set 1 A\"\n"
    "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{A}\\\\0000] 1700000000\n"
    "\"DriverDesc\"=\"set 1 driver\"\n"
    "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{C}\\\\0001] 1700000000\n"
    "\"DriverDesc\"=\"only set 1\"\n"
    "[System\\\\ControlSet002\\\\Control\\\\Class\\\\{D}] 1700000000\n"
    "\"ClassDesc\"=\"set 2 D\"\n";

// Truncate matters because the same file is rewritten with shorter texts, and a longer old tail
// would otherwise stay after the new end. The function is false when open fails or fewer bytes are
// written than given; QFile closes the file when it goes out of scope.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

// Each slot runs after init(), so every test starts from the two hive texts in a new temporary
// prefix. The slots ending in _data give rows to the slot of the same name.
class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void values_data();
    void values();
    void subkeysSortedWithoutRegardToCase();
    void subkeysInTheOrderOfTheirUpperCase();
    void keysWithTheirValuesReadAsOne_data();
    void keysWithTheirValuesReadAsOne();
    void views_data();
    void views();
    void classesRootMergesUserOverMachine();
    void changedFileIsReadAgain();
    void newerLiveCopyIsRead();
    void damagedFileIsReadUpToTheDamage_data();
    void damagedFileIsReadUpToTheDamage();
    void hostPath_data();
    void hostPath();
    void hostPathsInAScopeMapAsAlone();
    void controlSetWithoutNumberedSet();
    void controlSetsReadAsOneTree_data();
    void controlSetsReadAsOneTree();
    void controlSetsOnAPrefixMadeByWineboot();

private:
    // system.reg backs HKEY_LOCAL_MACHINE and user.reg backs HKEY_CURRENT_USER; both sit directly
    // in the prefix folder.
    QString machineFile() const { return m_prefix->path() + QStringLiteral("/system.reg"); }
    QString userFile() const { return m_prefix->path() + QStringLiteral("/user.reg"); }

    // Owned here and replaced by init(); reset() destroys the previous QTemporaryDir, which
    // removes its folder with the hive files in it.
    std::unique_ptr<QTemporaryDir> m_prefix;
};

void TestRegistry::init()
{
    // A fresh prefix per test: the reader's cache is keyed by file path.
    m_prefix.reset(new QTemporaryDir);
    // A failed temporary folder would give an empty path, and the files below would then be
    // written relative to the working folder.
    QVERIFY(m_prefix->isValid());
    // WINEPREFIX is what the registry helpers and hostPath resolve against. It is set before the
    // files are written, so the first read in a test already sees this prefix.
    qputenv("WINEPREFIX", QFile::encodeName(m_prefix->path()));
    QVERIFY(writeFile(machineFile(), systemReg));
    QVERIFY(writeFile(userFile(), userReg));
}

// Columns: the value name to read, the text expected back, and whether that text must be a null
// QString rather than an empty one.
void TestRegistry::values_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("null");

    QTest::newRow("plain") << "Plain" << "hello" << false;
    QTest::newRow("name without regard to case") << "pLAIN" << "hello" << false;
    QTest::newRow("escapes") << "Escapes" << "a\\b \"q\" tab\tline\nend" << false;
    QTest::newRow("UTF-16 escapes") << "Chinese" << QString::fromUtf8("中文 ok") << false;
    // An escape takes at most four hex digits, so "\x4e2d0" gives one character followed by a
    // literal '0' and not a five-digit code.
    QTest::newRow("four hex digits at most") << "HexRunOn" << QString::fromUtf8("中0") << false;
    QTest::newRow("expand string as stored") << "Expand" << "%ProgramFiles%\\App" << false;
    // str(7) is the multi-string type; the stored "one\0two\0\0" comes back as the two strings
    // joined by a single null, with the trailing terminators dropped.
    QTest::newRow("multi string") << "Multi" << QStringLiteral("one") + QChar(0) + QStringLiteral("two") << false;
    // dword:0000012c is hex 12c, read as decimal 1*256 + 2*16 + 12 = 300.
    QTest::newRow("dword as decimal") << "Dword" << "300" << false;
    QTest::newRow("dword unsigned") << "DwordMax" << "4294967295" << false;
    QTest::newRow("empty, not null") << "Empty" << "" << false;
    QTest::newRow("hex(2) over two lines") << "HexExpand" << "%SystemRoot%" << false;
    // hex(b) bytes are little-endian: 00,01 then zeros is 0x0100, which is 256.
    QTest::newRow("qword") << "Qword" << "256" << false;
    QTest::newRow("binary as hex") << "Binary" << "deadbeef" << false;
    // "hex:" with no bytes still gives an empty, non-null string, just like "Empty".
    QTest::newRow("empty binary") << "EmptyHex" << "" << false;
    QTest::newRow("Wine's property type") << "WineProperty" << "03000000" << false;
    QTest::newRow("after Wine's property type") << "AfterProperty" << "read" << false;
    QTest::newRow("default value by @") << "@" << "default text" << false;
    // An empty name and "@" both address the key's default value.
    QTest::newRow("default value by empty name") << "" << "default text" << false;
    // A missing value is the only row that expects a null QString.
    QTest::newRow("missing value is null") << "Nope" << QString() << true;
}

void TestRegistry::values()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, null);

    // The key path is given in another case to show that lookups ignore case. The last argument
    // true reads the view as given; views() shows false redirecting HKEY_LOCAL_MACHINE\Software
    // into Wow6432Node.
    const QString value = CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("software\\TEST"), name, true);
    QCOMPARE(value, expected);
    QCOMPARE(value.isNull(), null);
    // All of the key's values at once, by upper-case name, read the same.
    const QHash<QString, QString> all = CommonFunc::getRegKeyValues(HKEY_LOCAL_MACHINE, QStringLiteral("software\\TEST"), true);
    // getRegKeyValues keys its hash by upper-case name, with the default value under "". "@" is
    // therefore mapped to "", and "".toUpper() is "" as well.
    const QString key = name == QLatin1String("@") ? QStringLiteral("") : name.toUpper();
    // For "Nope", QHash::value returns a default-constructed QString, which is null, so the
    // missing-value row holds here too.
    QCOMPARE(all.value(key), expected);
    QCOMPARE(all.value(key).isNull(), null);
    // A key that is not in the file gives an empty hash rather than an error.
    QVERIFY(CommonFunc::getRegKeyValues(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Missing"), true).isEmpty());

    QVERIFY(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Missing"), QStringLiteral("Plain"), true).isNull());
    // getRegKeyIntValue reads a dword (300) and also a string that holds a number (42). 0xffffffff
    // comes back as -1, its 32-bit signed reading, and a missing value gives 0.
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test"), QStringLiteral("Dword"), true), 300);
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test"), QStringLiteral("NumberText"), true), 42);
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test"), QStringLiteral("DwordMax"), true), -1);
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test"), QStringLiteral("Nope"), true), 0);
}

void TestRegistry::subkeysSortedWithoutRegardToCase()
{
    // "beta" exists only as the parent of a deeper key; "_" sorts after the
    // letters, as upper-case comparison puts it.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test"), true),
             QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("zeta"), QStringLiteral("_under")}));
    // The deep path is spelled with capitals that differ from the file's keys. This shows that the
    // intermediate keys, which have no section of their own, are still found ignoring case.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test\\Beta\\Deep\\Deeper"), QStringLiteral("Leaf"), true),
             QStringLiteral("1"));
    QVERIFY(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Missing"), true).isEmpty());
    // Alpha has a section but no keys below it, so it lists nothing.
    QVERIFY(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Test\\Alpha"), true).isEmpty());
}

void TestRegistry::subkeysInTheOrderOfTheirUpperCase()
{
    // Names where ASCII and full case mapping meet: "_" and "`" between the
    // upper and lower letters, prefixes, and letters whose upper case is
    // ASCII ("\u0131" is "I") or longer ("\u00df" is "SS").
    const QStringList names = {QStringLiteral("b"), QStringLiteral("A_"), QStringLiteral("a"), QStringLiteral("aB"),
                               QStringLiteral("Ab1"), QStringLiteral("_"), QStringLiteral("`x"), QStringLiteral("[y"),
                               QStringLiteral("Z"), QStringLiteral("z1"), QString::fromUtf8("\u0131x"), QString::fromUtf8("Ia"),
                               QString::fromUtf8("\u00dfa"), QString::fromUtf8("SSb"), QString::fromUtf8("ss"),
                               QString::fromUtf8("\u00e9"), QString::fromUtf8("E\u0301"), QString::fromUtf8("\u4e2d"),
                               QString::fromUtf8("App10"), QString::fromUtf8("app9"), QString::fromUtf8("APP1")};
    // Only the header line is given, with no "relative to" or arch line; parse() is called
    // directly on the text, and no file is involved.
    QByteArray text("WINE REGISTRY Version 2\n");
    for (const QString& name : names)
        text += "\n[Software\\\\Order\\\\" + name.toUtf8() + "] 1700000000\n";
    QStringList expected = names;
    // No two of these names share an upper case, so the expected order is fully fixed. For
    // example, "ßa" becomes "SSA", which falls between "ss" ("SS") and "SSb" ("SSB"), and "App10"
    // ("APP10") sorts before "app9" ("APP9") because '1' is less than '9'.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    QCOMPARE(Platform::WineRegistryTree::parse(text).subkeys(QStringLiteral("Software\\Order")), expected);
}

void TestRegistry::keysWithTheirValuesReadAsOne_data()
{
    QTest::addColumn<QString>("hiveName");
    QTest::addColumn<QString>("path");
    // The flag is the view flag passed to every helper; false on Software\Vendor reads the 32-bit
    // view, which is Wow6432Node\Vendor.
    QTest::addColumn<bool>("flag");

    QTest::newRow("machine") << "HKLM" << "Software\\Test" << true;
    QTest::newRow("32-bit view") << "HKLM" << "Software\\Vendor" << false;
    QTest::newRow("classes, user over machine") << "HKCR" << "Installer\\Products" << true;
    QTest::newRow("missing key") << "HKLM" << "Software\\Missing" << true;
}

void TestRegistry::keysWithTheirValuesReadAsOne()
{
    QFETCH(QString, hiveName);
    QFETCH(QString, path);
    QFETCH(bool, flag);

    const HKEY hive = hiveName == QLatin1String("HKLM") ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT;
    QVector<QPair<QString, QHash<QString, QString>>> expected;
    // The expected result is built from the single-key helpers: each subkey in enumRegKeys order,
    // paired with all of its values.
    for (const QString& name : CommonFunc::enumRegKeys(hive, path, flag))
        expected.append(qMakePair(name, CommonFunc::getRegKeyValues(hive, path + QLatin1Char('\\') + name, flag)));
    // enumRegKeyValues must give exactly that list, in the same order, for each hive and view.
    QCOMPARE(CommonFunc::enumRegKeyValues(hive, path, flag), expected);
    // This also checks that the rows other than the missing key really have subkeys, so the
    // comparison above is not trivially equal.
    QCOMPARE(expected.isEmpty(), path.endsWith(QLatin1String("Missing")));
}

void TestRegistry::views_data()
{
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("hiveName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("expected");
    // wow64 is what isWow64() must report for the arch written into the machine file.
    QTest::addColumn<bool>("wow64");

    QTest::newRow("64-bit view as given") << "win64" << "HKLM" << "Software\\Vendor\\App" << true << "64" << true;
    QTest::newRow("32-bit view redirected") << "win64" << "HKLM" << "Software\\Vendor\\App" << false << "32" << true;
    // The path already names WOW6432Node, in another case, so it is read as given and not sent to
    // Wow6432Node\Wow6432Node.
    QTest::newRow("Wow6432Node not redirected twice") << "win64" << "HKLM" << "Software\\WOW6432Node\\Vendor\\App" << false << "32" << true;
    QTest::newRow("HKCU not redirected") << "win64" << "HKCU" << "Software\\Vendor\\App" << false << "user" << true;
    // In a win32 prefix there is no redirection, so even flag false reads the plain key's "64".
    QTest::newRow("32-bit prefix has one view") << "win32" << "HKLM" << "Software\\Vendor\\App" << false << "64" << false;
}

void TestRegistry::views()
{
    QFETCH(QString, arch);
    QFETCH(QString, hiveName);
    QFETCH(QString, path);
    QFETCH(bool, flag);
    QFETCH(QString, expected);
    QFETCH(bool, wow64);

    QByteArray text(systemReg);
    // Only the arch line is changed before the machine file is written again; the rest of the hive
    // stays as in init().
    text.replace("#arch=win64", "#arch=" + arch.toLatin1());
    QVERIFY(writeFile(machineFile(), text));
    const HKEY hive = hiveName == QLatin1String("HKLM") ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    QCOMPARE(CommonFunc::getRegKeyValue(hive, path, QStringLiteral("Bits"), flag), expected);
    QCOMPARE(CommonFunc::isWow64(), wow64);
}

void TestRegistry::classesRootMergesUserOverMachine()
{
    // Subkeys are the union of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE Software\Classes, listed
    // once each and sorted ignoring case: ABC, MACHINEKEY, USERKEY.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_CLASSES_ROOT, QStringLiteral("Installer\\Products"), true),
             QStringList({QStringLiteral("ABC"), QStringLiteral("MachineKey"), QStringLiteral("userKey")}));
    // ABC exists in both hives, and the user's ProductIcon replaces the machine's.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CLASSES_ROOT, QStringLiteral("Installer\\Products\\ABC"), QStringLiteral("ProductIcon"), true),
             QStringLiteral("C:\\user.ico"));
    // Values the user key lacks are still read from the machine key, so the merge is per value,
    // not per key.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CLASSES_ROOT, QStringLiteral("Installer\\Products\\ABC"), QStringLiteral("MachineOnly"), true),
             QStringLiteral("m"));
}

// The copy of the hive the running server holds is read while it is newer
// than the prefix's file, for both hives, and the file again once Wine has
// written it; a read scope keeps its first choice.
void TestRegistry::newerLiveCopyIsRead()
{
    const QString path = QStringLiteral("Software\\Vendor\\App");
    // true gives the path of the machine hive's copy and false the path of the user hive's copy.
    const QString live = Platform::liveRegistryCopyPath(true);
    const QString liveUser = Platform::liveRegistryCopyPath(false);
    QVERIFY(!live.isEmpty());
    // The folder made for the copies must be the one that holds the machine copy, so writing the
    // copies below can succeed.
    QCOMPARE(Platform::makeLiveRegistryCopyFolder(), QFileInfo(live).path());
    const QDateTime now = QDateTime::currentDateTime();
    auto setTime = [](const QString& file, const QDateTime& time) {
        QFile f(file);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
    };
    // The prefix files are set 60 seconds back and the copies 30 seconds back, so each copy is
    // newer than its file and is the one read.
    QVERIFY(setTime(machineFile(), now.addSecs(-60)));
    QVERIFY(setTime(userFile(), now.addSecs(-60)));
    QByteArray machine(systemReg);
    machine.replace("\"Bits\"=\"64\"", "\"Bits\"=\"live\"");
    QByteArray user(userReg);
    user.replace("\"Bits\"=\"user\"", "\"Bits\"=\"live user\"");
    QVERIFY(writeFile(live, machine));
    QVERIFY(writeFile(liveUser, user));
    QVERIFY(setTime(live, now.addSecs(-30)));
    QVERIFY(setTime(liveUser, now.addSecs(-30)));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("live"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, path, QStringLiteral("Bits"), true), QStringLiteral("live user"));

    {
        // While the scope lives, a hive keeps the source it chose first. Touching the machine file
        // to now, which would make the file newer, does not change what is read.
        Platform::RegistryReadScope scope;
        QCOMPARE(Platform::registryValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("live"));
        QVERIFY(setTime(machineFile(), now));
        QCOMPARE(Platform::registryValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("live"));
    }
    // Wine wrote its file after the copy was made: the file holds.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("64"));
    // The user file is still older than its copy, so the user hive still reads the copy.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, path, QStringLiteral("Bits"), true), QStringLiteral("live user"));
    // The copies and their folder are removed so that no copy outlives this test; rmdir succeeds
    // only once the folder is empty.
    QFile::remove(live);
    QFile::remove(liveUser);
    QDir().rmdir(QFileInfo(live).path());
}

void TestRegistry::changedFileIsReadAgain()
{
    const QString path = QStringLiteral("Software\\Vendor\\App");
    // A whole-second time, which the file can be given back exactly.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    {
        // The file is opened only to set its time; ReadWrite leaves its contents as they are.
        QFile file(machineFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // This first read parses the file and records its path, size and time.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("64"));

    // Same file, size and time: taken as unchanged, not parsed again.
    {
        QByteArray text(systemReg);
        // "64" and "46" have the same length, so the rewrite keeps the file's size.
        text.replace("\"Bits\"=\"64\"", "\"Bits\"=\"46\"");
        QFile file(machineFile());
        // ReadWrite without Truncate overwrites the bytes in place and keeps the same file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(text), qint64(text.size()));
        QVERIFY(file.flush());
        // The time is put back after the write, so size and time both match what was recorded, and
        // the stale "64" shows that content is not compared.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("64"));

    // Written anew, as Wine does (a new file renamed over the old one).
    QByteArray text(systemReg);
    text.replace("\"Bits\"=\"64\"", "\"Bits\"=\"written again\"");
    // The new text is longer, so the file that replaces the old one differs in size as well.
    QVERIFY(writeFile(machineFile() + QStringLiteral(".new"), text));
    QVERIFY(::rename(QFile::encodeName(machineFile() + QStringLiteral(".new")).constData(),
                     QFile::encodeName(machineFile()).constData()) == 0);
    // After the rename, the path names a different file, and the read parses it again.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true), QStringLiteral("written again"));

    QVERIFY(QFile::remove(machineFile()));
    // With the file removed, the value is null rather than the cached one.
    QVERIFY(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("Bits"), true).isNull());
    // With no machine file, there is no arch line to read, so isWow64() is false.
    QVERIFY(!CommonFunc::isWow64());
}

void TestRegistry::damagedFileIsReadUpToTheDamage_data()
{
    // Each tail is appended after a good Software\Tail key whose "Before" value must survive.
    QTest::addColumn<QByteArray>("tail");

    QTest::newRow("cut in a string") << QByteArray("\"Late\"=\"half a str");
    QTest::newRow("cut in a key line") << QByteArray("[Software\\\\Late");
    QTest::newRow("cut after a continued hex line") << QByteArray("\"Late\"=hex:01,02,\\\n");
    // The bad dword and garbage rows put a good "After" line past the damage; the checks below
    // show it is not read, so parsing stops at the damage and does not skip over it.
    QTest::newRow("bad dword") << QByteArray("\"Late\"=dword:zz\n\"After\"=\"x\"\n");
    QTest::newRow("garbage line") << QByteArray("\x01\x02garbage\n\"After\"=\"x\"\n");
    QTest::newRow("cut in an escape") << QByteArray("\"Late\"=\"ab\\");
}

void TestRegistry::damagedFileIsReadUpToTheDamage()
{
    QFETCH(QByteArray, tail);

    QByteArray text(systemReg);
    text += "\n[Software\\\\Tail] 1700000000\n\"Before\"=\"kept\"\n";
    text += tail;
    // parse() reports the damage through this out-parameter; only its being non-empty is checked.
    QString problem;
    const Platform::WineRegistryTree tree = Platform::WineRegistryTree::parse(text, &problem);
    // Every row's tail is damaged, so each must report a problem.
    QVERIFY(!problem.isEmpty());
    QCOMPARE(tree.value(QStringLiteral("Software\\Tail"), QStringLiteral("Before")), QStringLiteral("kept"));
    QVERIFY(tree.value(QStringLiteral("Software\\Tail"), QStringLiteral("Late")).isNull());
    QVERIFY(tree.value(QStringLiteral("Software\\Tail"), QStringLiteral("After")).isNull());
    // Keys before the appended part, here from the start of the hive, are all kept.
    QCOMPARE(tree.value(QStringLiteral("Software\\Test"), QStringLiteral("Plain")), QStringLiteral("hello"));

    // Through the helpers too: what parsed before the damage.
    QVERIFY(writeFile(machineFile(), text));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tail"), QStringLiteral("Before"), true),
             QStringLiteral("kept"));
    // The arch line comes before the damage, so the prefix still reads as win64.
    QVERIFY(CommonFunc::isWow64());

    // Every proper cut of the whole file parses without a crash or a hang.
    for (int cut = 0; cut < text.size(); cut += 7)
        Platform::WineRegistryTree::parse(text.left(cut));
}

void TestRegistry::hostPath_data()
{
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("inPrefix"); // relative to the prefix; "=" for unchanged
    // The expected value of the out-flag that hostPath sets.
    QTest::addColumn<bool>("missing");     // a part of the drive path is not there

    QTest::newRow("drive path") << "C:\\Program Files\\App\\app.exe" << "dosdevices/c:/Program Files/App/app.exe" << false;
    QTest::newRow("other case") << "c:\\PROGRAM FILES\\APP\\APP.EXE" << "dosdevices/c:/Program Files/App/app.exe" << false;
    // Both "App" and "app" exist under Program Files. A part that matches a folder exactly is
    // taken over a case-blind match.
    QTest::newRow("exact spelling wins") << "C:\\Program Files\\app\\other.exe" << "dosdevices/c:/Program Files/app/other.exe" << false;
    QTest::newRow("forward slashes") << "C:/Program Files/App/app.exe" << "dosdevices/c:/Program Files/App/app.exe" << false;
    // "program files" takes the folder's spelling because that folder exists, while the parts from
    // "New Dir" on have nothing to match and keep the given case.
    QTest::newRow("missing file keeps its spelling") << "C:\\program files\\App\\New Dir\\x.dll" << "dosdevices/c:/Program Files/App/New Dir/x.dll" << true;
    QTest::newRow("missing file in a folder that is there") << "C:\\Program Files\\App\\gone.exe" << "dosdevices/c:/Program Files/App/gone.exe" << true;
    // ".." at the drive root stays at the root, so the path cannot leave drive_c.
    QTest::newRow("dot dot stays on the drive") << "C:\\..\\..\\Program Files\\App" << "dosdevices/c:/Program Files/App" << false;
    // A drive alone maps to its dosdevices entry and is not reported missing, even though no d:
    // entry is made.
    QTest::newRow("drive alone") << "D:\\" << "dosdevices/d:" << false;
    QTest::newRow("drive without separator") << "C:" << "dosdevices/c:" << false;
    QTest::newRow("trailing separator") << "C:\\Program Files\\App\\" << "dosdevices/c:/Program Files/App" << false;
    QTest::newRow("doubled separators and dots") << "C:\\\\Program Files\\.\\App\\/app.exe" << "dosdevices/c:/Program Files/App/app.exe" << false;
    QTest::newRow("file taken for a folder") << "C:\\Program Files\\App\\app.exe\\x" << "dosdevices/c:/Program Files/App/app.exe/x" << true;
    // A drive with a path under it, but with no dosdevices entry, is reported missing.
    QTest::newRow("drive that is not there") << "Q:\\Dir\\x.exe" << "dosdevices/q:/Dir/x.exe" << true;
    QTest::newRow("unix path unchanged") << "/usr/bin/true" << "=" << false;
    QTest::newRow("relative unchanged") << "app.exe" << "=" << false;
    // A quoted string with an icon index is not taken as a Windows path and comes back unchanged.
    QTest::newRow("quoted unchanged") << "\"C:\\App\\a.exe\",0" << "=" << false;
}

void TestRegistry::hostPath()
{
    QFETCH(QString, windowsPath);
    QFETCH(QString, inPrefix);

    QDir prefix(m_prefix->path());
    QVERIFY(prefix.mkpath(QStringLiteral("drive_c/Program Files/App")));
    QVERIFY(prefix.mkpath(QStringLiteral("dosdevices")));
    // c: is a relative link, as Wine makes it, so paths resolve through dosdevices/c: to drive_c.
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), m_prefix->path() + QStringLiteral("/dosdevices/c:")));
    QVERIFY(writeFile(m_prefix->path() + QStringLiteral("/drive_c/Program Files/App/app.exe"), "MZ"));
    // Two folders differing only in case need a case-sensitive file system.
    QVERIFY(prefix.mkpath(QStringLiteral("drive_c/Program Files/app")));
    QVERIFY(writeFile(m_prefix->path() + QStringLiteral("/drive_c/Program Files/app/other.exe"), "MZ"));

    QFETCH(bool, missing);
    // "=" rows expect the input back; the others expect an absolute path under the prefix.
    const QString expected = inPrefix == QLatin1String("=") ? windowsPath : m_prefix->path() + QLatin1Char('/') + inPrefix;
    // The flag starts as the opposite of the expected value, so hostPath must set it in either
    // case.
    bool gone = !missing;
    QCOMPARE(CommonFunc::hostPath(windowsPath, &gone), expected);
    QCOMPARE(gone, missing);
    {
        // A scan maps each folder once: after other paths in the same
        // folders, the path maps as it does alone.
        const Platform::FolderReadScope scope;
        // A file that is not there, first in its folder, leaves the folder
        // found for the others in it.
        for (const char* other : {"C:\\Program Files\\App\\gone.exe", "C:\\Program Files\\App\\app.exe", "C:\\Program Files\\app\\other.exe",
                                  "C:\\Program Files\\App\\New Dir\\y.dll", "c:\\program files\\APP\\x.exe",
                                  "C:\\PROGRAM FILES\\app\\OTHER.EXE", "C:\\Program Files\\App\\app.exe\\y", "q:\\Dir\\y.exe"})
            CommonFunc::hostPath(QLatin1String(other));
        // The second pass reads only folders the scope has already mapped.
        for (int twice = 0; twice < 2; ++twice) {
            gone = !missing;
            QCOMPARE(CommonFunc::hostPath(windowsPath, &gone), expected);
            QCOMPARE(gone, missing);
        }
    }
    // winePrefix() returns WINEPREFIX in cleaned form.
    QCOMPARE(CommonFunc::winePrefix(), QDir::cleanPath(m_prefix->path()));
}

void TestRegistry::hostPathsInAScopeMapAsAlone()
{
    // Paths made of parts in several letter cases, present and missing,
    // with "." and ".." and both separators: inside a scan, where folders
    // are mapped once, each maps as it does alone, whatever came before it.
    QDir prefix(m_prefix->path());
    QVERIFY(prefix.mkpath(QStringLiteral("drive_c/Program Files/App")));
    QVERIFY(prefix.mkpath(QStringLiteral("drive_c/Program Files/app")));
    QVERIFY(prefix.mkpath(QStringLiteral("drive_c/windows/inf")));
    QVERIFY(prefix.mkpath(QStringLiteral("dosdevices")));
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), m_prefix->path() + QStringLiteral("/dosdevices/c:")));
    QVERIFY(writeFile(m_prefix->path() + QStringLiteral("/drive_c/Program Files/App/app.exe"), "MZ"));
    QVERIFY(writeFile(m_prefix->path() + QStringLiteral("/drive_c/Program Files/app/other.exe"), "MZ"));
    QVERIFY(writeFile(m_prefix->path() + QStringLiteral("/drive_c/windows/inf/x.inf"), "x"));

    // Every path of up to four parts from these, on drives C: and d:.
    const char* const parts[] = {"Program Files", "PROGRAM FILES", "App", "APP", "app", "app.exe",
                                 "OTHER.EXE", "windows", "INF", "missing", "..", "."};
    // There are 12 parts.
    const int count = sizeof(parts) / sizeof(parts[0]);
    QStringList paths;
    // total is 12^depth: 12, 144, 1728 and 20736 paths, 22620 in all.
    for (int depth = 1, total = count; depth <= 4; ++depth, total *= count) {
        for (int n = 0; n < total; ++n) {
            // Every seventh path is on d:, which has no dosdevices entry.
            QString path = QLatin1String(n % 7 == 0 ? "d:" : "C:");
            // The base-12 digits of n pick the parts, and the separator varies with (n + i) % 3.
            // For example, n = 13 at depth 2 is on C: (13 % 7 is 6); digit 1 then digit 1 give
            // "C:\PROGRAM FILES\PROGRAM FILES", with '\' both times since 13 % 3 = 1 and 14 % 3 =
            // 2.
            for (int i = 0, rest = n; i < depth; ++i, rest /= count)
                path += QLatin1Char((n + i) % 3 == 0 ? '/' : '\\') + QLatin1String(parts[rest % count]);
            paths << path;
        }
    }
    QStringList alone;
    QList<bool> aloneMissing;
    // Reference results are taken with no scope, each path mapped on its own.
    for (const QString& path : paths) {
        bool missing = false;
        alone << Platform::hostPathForWindowsPath(path, &missing);
        aloneMissing << missing;
    }
    // One scope spans both rounds, so the second round maps every path from folders the first
    // round already read.
    const Platform::FolderReadScope scope;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < paths.size(); ++i) {
            // The flag starts opposite to the reference so that a call that leaves it unset is
            // caught; QVERIFY2 names the path that differs.
            bool missing = !aloneMissing.at(i);
            QCOMPARE(Platform::hostPathForWindowsPath(paths.at(i), &missing), alone.at(i));
            QVERIFY2(missing == aloneMissing.at(i), qPrintable(paths.at(i)));
        }
    }
}

// Wine 8 before any program writes a numbered set: ControlSet001 reads
// CurrentControlSet.
void TestRegistry::controlSetWithoutNumberedSet()
{
    QByteArray text(controlSets);
    // The text is cut before the first numbered-set section, so the file holds only
    // CurrentControlSet's keys and, below, Select.
    text.truncate(text.indexOf("[System\\\\ControlSet001"));
    // Select names set 1 as current, so ControlSet001 is read from CurrentControlSet.
    text.replace("%SELECT%", "\n[System\\\\Select] 1700000000\n\"Current\"=dword:00000001\n");
    QVERIFY(writeFile(machineFile(), text));
    const QString root = QStringLiteral("SYSTEM\\ControlSet001\\Control\\Class");
    // ControlSet001 has no keys of its own here, yet it lists CurrentControlSet's classes.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, root, true), (QStringList{"{A}", "{B}"}));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, root + QStringLiteral("\\{A}\\0000"), QStringLiteral("DriverDesc"), true),
             QStringLiteral("current driver"));
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\ControlSet001\\Control"), true),
             QStringList{"Class"});
    // SYSTEM lists only the keys the file holds; no ControlSet001 entry is added for it.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM"), true),
             (QStringList{"CurrentControlSet", "Select"}));
}

void TestRegistry::controlSetsReadAsOneTree_data()
{
    // The Select text is written in place of "%SELECT%"; an empty array leaves SYSTEM without
    // Select.
    QTest::addColumn<QByteArray>("select"); // the "SYSTEM\Select" key, if any
    QTest::addColumn<QString>("path");      // below SYSTEM
    QTest::addColumn<QString>("name");      // a value; empty: the subkeys, joined by "|"
    QTest::addColumn<QString>("expected");  // "<null>" for none

    const QByteArray one = "\n[System\\\\Select] 1700000000\n\"Current\"=dword:00000001\n";
    const QByteArray two = "\n[System\\\\Select] 1700000000\n\"Current\"=dword:00000002\n";
    const QString cls = QStringLiteral("ControlSet001\\Control\\Class");
    // {A} is in both sets, and the spelling listed is the numbered set's "{a}".
    QTest::newRow("subkeys of both, once each") << one << cls << "" << "{a}|{B}|{C}";
    QTest::newRow("value in both: the numbered set's") << one << cls + "\\{A}" << "ClassDesc" << "set 1 A";
    QTest::newRow("value only in CurrentControlSet") << one << cls + "\\{A}" << "Class" << "Display";
    QTest::newRow("driver key in both") << one << cls + "\\{A}\\0000" << "DriverDesc" << "set 1 driver";
    QTest::newRow("its value only in CurrentControlSet") << one << cls + "\\{A}\\0000" << "ProviderName" << "Current Vendor";
    // The path's "{b}" is matched ignoring case against CurrentControlSet's "{B}".
    QTest::newRow("key only in CurrentControlSet") << one << cls + "\\{b}\\0000" << "DriverDesc" << "only current";
    QTest::newRow("CurrentControlSet reads the numbered set")
        << one << "CurrentControlSet\\Control\\Class\\{C}\\0001" << "DriverDesc" << "only set 1";
    QTest::newRow("CurrentControlSet's subkeys")
        << one << "currentcontrolset\\Control\\Class" << "" << "{a}|{B}|{C}";
    QTest::newRow("another numbered set stays apart") << one << "ControlSet002\\Control\\Class" << "" << "{D}";
    // With no Select key, ControlSet001 is still merged with CurrentControlSet.
    QTest::newRow("no Select: set 1 is current") << QByteArray() << cls + "\\{B}\\0000" << "DriverDesc" << "only current";
    // With Select naming set 2, ControlSet002 takes CurrentControlSet's keys, while ControlSet001
    // keeps only its own.
    QTest::newRow("Select names set 2") << two << "ControlSet002\\Control\\Class" << "" << "{A}|{B}|{D}";
    QTest::newRow("Select names set 2: set 1 apart") << two << cls << "" << "{a}|{C}";
    QTest::newRow("Select names set 2: its value wins")
        << two << "CurrentControlSet\\Control\\Class\\{D}" << "ClassDesc" << "set 2 D";
}

void TestRegistry::controlSetsReadAsOneTree()
{
    QFETCH(QByteArray, select);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QByteArray text(controlSets);
    // The Select text is put in before the hive is written.
    text.replace("%SELECT%", select);
    QVERIFY(writeFile(machineFile(), text));
    const QString full = QStringLiteral("SYSTEM\\") + path;
    // An empty name means the row checks the subkey list, joined by '|'.
    if (name.isEmpty()) {
        QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, full, true).join(QLatin1Char('|')), expected);
        return;
    }
    const QString value = CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, full, name, true);
    if (expected == QLatin1String("<null>"))
        QVERIFY(value.isNull());
    else
        QCOMPARE(value, expected);
}

// The device classes Wine writes, found under ControlSet001 as the driver
// tool reads them.
void TestRegistry::controlSetsOnAPrefixMadeByWineboot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    QString why;
    bool wineMissing = false;
    // make() fails either because Wine is absent, in which case the test is skipped, or for
    // another reason given in why, in which case it fails.
    if (!TestSupport::WinebootPrefix::make(prefix, &why, &wineMissing)) {
        if (wineMissing)
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    // The new prefix replaces the one init() set, so the reads go to the hive wineboot wrote.
    qputenv("WINEPREFIX", QFile::encodeName(prefix));
    const QString numbered = QStringLiteral("SYSTEM\\ControlSet001\\Control\\Class");
    const QString current = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Class");
    const QStringList classes = CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, numbered, true);
    QVERIFY(!classes.isEmpty());
    // The numbered set and CurrentControlSet must list the same classes.
    QCOMPARE(classes, CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, current, true));
    bool display = false;
    // At least one class key must have its Class value equal to "Display".
    for (const QString& key : classes) {
        display = display || CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, numbered + QLatin1Char('\\') + key,
                                                         QStringLiteral("Class"), true) == QLatin1String("Display");
    }
    QVERIFY(display);
}

// The test runs on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
