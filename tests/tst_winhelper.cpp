// The Windows helper as it is written out: the build for the prefix's
// architecture, only into a plain file of our own, and the leftovers of
// registry copies cleared at its next use.

#include "platform/peresources.h"
#include "platform/registry.h"
#include "platform/winhelper.h"
#include "support/fifo.h"
#include "support/registryfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QByteArray kUsers = "the user's own bytes\n";

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool age(const QString& path, qint64 seconds)
{
    QFile file(path);
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-seconds);
    return file.open(QIODevice::ReadOnly) && file.setFileTime(then, QFileDevice::FileModificationTime);
}

} // namespace

class TestWinHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void programForThePrefixArchitecture_data();
    void programForThePrefixArchitecture();
    void neverWrittenThroughWhatSitsUnderItsName_data();
    void neverWrittenThroughWhatSitsUnderItsName();
    void staleRegistryCopiesGo();
    void registryCopyOnlyInAPrivateFolderOfOurs_data();
    void registryCopyOnlyInAPrivateFolderOfOurs();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<RegistryFixture> m_registry;
};

void TestWinHelper::init()
{
    // A private runtime folder of this test's own, as the session's is.
    m_runtime.reset(new QTemporaryDir);
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    m_registry.reset(new RegistryFixture);
    QVERIFY(m_registry->write("win64"));
}

void TestWinHelper::cleanup()
{
    m_registry.reset();
    m_runtime.reset();
}

void TestWinHelper::programForThePrefixArchitecture_data()
{
    QTest::addColumn<QByteArray>("arch");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("machine");

    QTest::newRow("win64") << QByteArray("win64") << "zvwinhelper.exe" << int(Platform::PeMachine::X64);
    QTest::newRow("win32") << QByteArray("win32") << "zvwinhelper32.exe" << int(Platform::PeMachine::X86);
}

void TestWinHelper::programForThePrefixArchitecture()
{
    QFETCH(QByteArray, arch);
    QFETCH(QString, name);
    QFETCH(int, machine);

    QVERIFY(m_registry->write(arch));
    const QString path = Platform::windowsHelperPath();
    if (path.isEmpty())
        QSKIP("this build carries no Windows helper (MinGW-w64 is missing)");
    QCOMPARE(path, m_runtime->filePath(name));
    QCOMPARE(int(Platform::peMachine(path)), machine);
    QVERIFY(QFileInfo(path).isExecutable());
}

void TestWinHelper::neverWrittenThroughWhatSitsUnderItsName_data()
{
    QTest::addColumn<QString>("occupant");
    QTest::newRow("a link to a user's file") << "link";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a folder") << "folder";
}

// A link, FIFO or folder under the helper's name: the user's file stays
// byte for byte, nothing waits, and a helper of ours is there to run.
void TestWinHelper::neverWrittenThroughWhatSitsUnderItsName()
{
    QFETCH(QString, occupant);

    const QString name = m_runtime->filePath(QStringLiteral("zvwinhelper.exe"));
    const QString users = m_registry->prefix() + QStringLiteral("/drive_c/users.txt");
    QVERIFY(writeFile(users, kUsers));
    std::unique_ptr<FifoWatchdog> watchdog;
    if (occupant == QLatin1String("link")) {
        QVERIFY(QFile::link(users, name));
    } else if (occupant == QLatin1String("fifo")) {
        QVERIFY(makeFifo(name));
        watchdog.reset(new FifoWatchdog(name));
    } else {
        QVERIFY(QDir().mkpath(name));
        QVERIFY(writeFile(name + QStringLiteral("/kept"), kUsers));
    }

    const QString path = Platform::windowsHelperPath();
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "waited on the FIFO");
    if (path.isEmpty())
        QSKIP("this build carries no Windows helper (MinGW-w64 is missing)");
    QCOMPARE(readFile(users), kUsers);
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(int(Platform::peMachine(path)), int(Platform::PeMachine::X64));
    if (occupant == QLatin1String("folder")) {
        QCOMPARE(path, m_runtime->filePath(QStringLiteral("zvwinhelper (2).exe")));
        QCOMPARE(readFile(name + QStringLiteral("/kept")), kUsers);
    } else {
        QCOMPARE(path, name);
    }
    // The next use finds it and keeps it.
    QCOMPARE(Platform::windowsHelperPath(), path);
}

void TestWinHelper::staleRegistryCopiesGo()
{
    const qint64 dayAndMore = 25 * 3600;
    const QString current = QFileInfo(Platform::liveRegistryCopyPath(true)).path();
    const QString old = m_runtime->filePath(QStringLiteral("wine-registry-00000000000000aa"));
    const QString recent = m_runtime->filePath(QStringLiteral("wine-registry-00000000000000bb"));
    const QString shared = m_runtime->filePath(QStringLiteral("wine-registry-00000000000000cc"));
    const QString linked = m_runtime->filePath(QStringLiteral("wine-registry-00000000000000dd"));
    const QString users = m_registry->prefix() + QStringLiteral("/drive_c/users");
    for (const QString& folder : {current, old, recent, shared, users})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(users, linked));
    QVERIFY(writeFile(users + QStringLiteral("/system.reg"), kUsers));
    QVERIFY(age(users + QStringLiteral("/system.reg"), dayAndMore));
    for (const QString& folder : {current, old, recent, shared}) {
        for (const char* file : {"system.reg", "user.reg", "system.reg.40.part"})
            QVERIFY(writeFile(folder + QLatin1Char('/') + QLatin1String(file), "copy"));
    }
    QVERIFY(writeFile(shared + QStringLiteral("/notes.txt"), kUsers));
    QVERIFY(writeFile(current + QStringLiteral("/user.reg.41.part"), "copy")); // a helper at work
    for (const QString& folder : {old, shared}) {
        for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(age(folder + QLatin1Char('/') + file, dayAndMore));
    }
    QVERIFY(age(current + QStringLiteral("/system.reg"), dayAndMore));
    QVERIFY(age(current + QStringLiteral("/system.reg.40.part"), 3600));

    if (Platform::windowsHelperPath().isEmpty())
        QSKIP("this build carries no Windows helper (MinGW-w64 is missing)");

    // Another prefix's copy untouched for a day goes whole.
    QVERIFY(!QFileInfo::exists(old));
    // The current prefix's copy stays, less the part a helper that died left.
    QVERIFY(QFileInfo::exists(current + QStringLiteral("/system.reg")));
    QVERIFY(!QFileInfo::exists(current + QStringLiteral("/system.reg.40.part")));
    QVERIFY(QFileInfo::exists(current + QStringLiteral("/user.reg.41.part")));
    // A copy in use elsewhere stays, part files included.
    for (const char* file : {"system.reg", "user.reg", "system.reg.40.part"})
        QVERIFY(QFileInfo::exists(recent + QLatin1Char('/') + QLatin1String(file)));
    // Our files go from an old folder; the user's file and the folder stay.
    QCOMPARE(QDir(shared).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(readFile(shared + QStringLiteral("/notes.txt")), kUsers);
    // A link under such a name is not ours: neither it nor its target changes.
    QVERIFY(QFileInfo(linked).isSymLink());
    QCOMPARE(readFile(users + QStringLiteral("/system.reg")), kUsers);
}

void TestWinHelper::registryCopyOnlyInAPrivateFolderOfOurs_data()
{
    QTest::addColumn<QString>("occupant"); // what stands under the copy's folder's name
    QTest::addColumn<bool>("movedAside");
    QTest::newRow("a link to a user's folder") << "link" << false;
    QTest::newRow("a folder others may read") << "open folder" << true;
    QTest::newRow("a user's file") << "file" << true;
    QTest::newRow("a private folder of ours") << "private folder" << false;
}

// The helper writes the live copy only into a real folder of ours, mode 700,
// and the scan reads a copy only from there: a user's folder that a link
// under the folder's name points to keeps its files byte for byte and is
// never read as the registry.
void TestWinHelper::registryCopyOnlyInAPrivateFolderOfOurs()
{
    QFETCH(QString, occupant);
    QFETCH(bool, movedAside);

    m_registry->addKey(true, QStringLiteral("Software\\Zevra"), {{QStringLiteral("From"), RegistryFixture::str(QStringLiteral("prefix"))}});
    QVERIFY(m_registry->write("win64"));
    QVERIFY(age(m_registry->prefix() + QStringLiteral("/system.reg"), 3600));
    const QByteArray copy = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n"
                            "\n[Software\\\\Zevra] 1700000000\n\"From\"=\"copy\"\n";

    const QString folder = QFileInfo(Platform::liveRegistryCopyPath(true)).path();
    const QString users = m_registry->prefix() + QStringLiteral("/drive_c/users");
    QVERIFY(QDir().mkpath(users));
    QVERIFY(writeFile(users + QStringLiteral("/system.reg"), copy));
    QVERIFY(writeFile(users + QStringLiteral("/user.reg"), kUsers));
    if (occupant == QLatin1String("link")) {
        QVERIFY(QFile::link(users, folder));
    } else if (occupant == QLatin1String("file")) {
        QVERIFY(writeFile(folder, kUsers));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/system.reg"), copy));
        const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QVERIFY(QFile::setPermissions(folder, occupant == QLatin1String("open folder")
                                                  ? own | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                  : own));
    }
    const bool ours = occupant == QLatin1String("private folder");

    // The scan reads the copy only from a private folder of ours.
    const QString read = Platform::registryValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Zevra"),
                                                 QStringLiteral("From"), true);
    QCOMPARE(read, ours ? QStringLiteral("copy") : QStringLiteral("prefix"));

    // Before the helper's save: that folder, made anew where it was not one.
    QCOMPARE(Platform::makeLiveRegistryCopyFolder(), folder);
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(int(info.st_mode & 07777), 0700);
    QCOMPARE(readFile(users + QStringLiteral("/system.reg")), copy);
    QCOMPARE(readFile(users + QStringLiteral("/user.reg")), kUsers);
    QCOMPARE(QDir(users).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    const QString aside = folder + QStringLiteral(".aside-1");
    QCOMPARE(QFileInfo::exists(aside), movedAside);
    if (occupant == QLatin1String("file"))
        QCOMPARE(readFile(aside), kUsers);
    else if (movedAside)
        QCOMPARE(readFile(aside + QStringLiteral("/system.reg")), copy);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), ours ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestWinHelper)
#include "tst_winhelper.moc"
