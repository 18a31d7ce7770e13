// Programs written out to be run: only into plain files of our own, never
// through a link, a FIFO or another name of a file, and never into a folder.

#include "platform/ownprogram.h"
#include "support/fifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A shell script, so the written file can be started directly and its output compared with "own
// program\n".
const QByteArray kProgram = "#!/bin/sh\necho own program\n";
// Stands for a user's file; the tests check afterwards that these bytes are unchanged.
const QByteArray kUsers = "the user's own bytes\n";

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // False if the file cannot be opened or fewer bytes were written than given.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, which differs from every expected
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray runProgram(const QString& path)
{
    QProcess process;
    process.start(path, QStringList());
    // A process still running after ten seconds gives empty output, so the comparison against the
    // expected line fails instead of the test hanging.
    if (!process.waitForFinished(10000))
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

class TestOwnProgram : public QObject
{
    Q_OBJECT

private slots:
    void writesOnlyOwnFiles_data();
    void writesOnlyOwnFiles();
    void keepsTheSameProgram();
    void folderGivesAnotherName();
    void takenPartNameGetsAnother_data();
    void takenPartNameGetsAnother();
    void usersFileUnderAnotherNameIsKept();
    void removesPartsOfDeadWriters();
    void unwritableFolderFails();
};

void TestOwnProgram::writesOnlyOwnFiles_data()
{
    QTest::addColumn<QString>("occupant");
    // Each row names what sits under the target name before the write.
    QTest::newRow("nothing") << "none";
    QTest::newRow("an older program") << "older";
    QTest::newRow("a link to a user's file") << "link";
    QTest::newRow("a dangling link") << "dangling";
    QTest::newRow("a link to a user's folder") << "folderlink";
    QTest::newRow("a user's file with a second name") << "hardlink";
    QTest::newRow("a FIFO") << "fifo";
}

// Whatever sat under the name, the program ends up in a fresh plain file
// there, it runs, and the user's file is byte for byte what it was.
void TestOwnProgram::writesOnlyOwnFiles()
{
    QFETCH(QString, occupant);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("helper.exe"));
    const QString users = dir.filePath(QStringLiteral("users.txt"));
    const QString usersFolder = dir.filePath(QStringLiteral("documents"));
    QVERIFY(writeFile(users, kUsers));
    QVERIFY(QDir().mkpath(usersFolder));
    QVERIFY(writeFile(usersFolder + QStringLiteral("/kept"), kUsers));

    // Only the FIFO row sets this. A true result from disarm means the write blocked on the FIFO.
    std::unique_ptr<FifoWatchdog> watchdog;
    if (occupant == QLatin1String("older")) {
        QVERIFY(writeFile(path, "an older program"));
    } else if (occupant == QLatin1String("link")) {
        QVERIFY(QFile::link(users, path));
    } else if (occupant == QLatin1String("dangling")) {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
    } else if (occupant == QLatin1String("folderlink")) {
        QVERIFY(QFile::link(usersFolder, path));
    } else if (occupant == QLatin1String("hardlink")) {
        // A hard link, so the user's file also has the name path and a link count of 2 until the
        // write replaces that name.
        QCOMPARE(::link(QFile::encodeName(users).constData(), QFile::encodeName(path).constData()), 0);
    } else if (occupant == QLatin1String("fifo")) {
        QVERIFY(makeFifo(path));
        watchdog.reset(new FifoWatchdog(path));
    }

    QString error;
    // writeOwnProgram returns the path it wrote. Here it must be the requested path, with the
    // error string left empty.
    QCOMPARE(Platform::writeOwnProgram(path, kProgram, &error), path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "waited on the FIFO");

    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    // A link count of 1 shows that path is now its own file, not the user's file reached through
    // its second name.
    QCOMPARE(int(info.st_nlink), 1);
    QCOMPARE(readFile(path), kProgram);
    QCOMPARE(runProgram(path), QByteArray("own program\n"));
    QCOMPARE(readFile(users), kUsers);
    QCOMPARE(readFile(usersFolder + QStringLiteral("/kept")), kUsers);
    // Writing through the dangling link must not create the file it points to.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
             3);
}

void TestOwnProgram::keepsTheSameProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("helper.exe"));
    // First write into an empty folder; its inode is kept for comparison.
    QCOMPARE(Platform::writeOwnProgram(path, kProgram), path);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QCOMPARE(Platform::writeOwnProgram(path, kProgram), path);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode after the second write shows that an identical program already in place is
    // left as it is rather than replaced.
    QCOMPARE(after.st_ino, before.st_ino);

    // Without its run right it is written again, and runs.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // With only read and write rights for the owner, the same content no longer counts as
    // finished, and the file must be executable afterwards.
    QCOMPARE(Platform::writeOwnProgram(path, kProgram), path);
    QCOMPARE(runProgram(path), QByteArray("own program\n"));
}

void TestOwnProgram::folderGivesAnotherName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("helper.exe"));
    // A folder holds the name and another holds "helper (2).exe", so the first free name is
    // "helper (3).exe". The folder's contents must survive.
    QVERIFY(QDir().mkpath(path));
    QVERIFY(writeFile(path + QStringLiteral("/inside"), kUsers));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("helper (2).exe"))));

    const QString written = Platform::writeOwnProgram(path, kProgram);
    QCOMPARE(written, dir.filePath(QStringLiteral("helper (3).exe")));
    QCOMPARE(runProgram(written), QByteArray("own program\n"));
    QCOMPARE(readFile(path + QStringLiteral("/inside")), kUsers);
    // The next time finds it there.
    QCOMPARE(Platform::writeOwnProgram(path, kProgram), written);
}

void TestOwnProgram::takenPartNameGetsAnother_data()
{
    QTest::addColumn<QString>("occupant");
    QTest::newRow("a link to a user's file") << "link";
    QTest::newRow("a user's file") << "file";
    QTest::newRow("a folder") << "folder";
}

// The part name the write would use is taken: the write takes another part
// name, for the same name, and neither what holds the part name nor a
// user's file under the next name loses a byte.
void TestOwnProgram::takenPartNameGetsAnother()
{
    QFETCH(QString, occupant);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("helper.exe"));
    // The first part name the writer uses for this target: a hidden name built from the target and
    // this process's id, so the test can occupy it before the call.
    const QString part = dir.filePath(QStringLiteral(".helper.exe.%1.part").arg(::getpid()));
    const QString users = dir.filePath(QStringLiteral("users.txt"));
    // A user's file under the next program name checks that a taken part name does not push the
    // program itself onto another name.
    const QString next = dir.filePath(QStringLiteral("helper (2).exe"));
    QVERIFY(writeFile(users, kUsers));
    QVERIFY(writeFile(next, kUsers));
    if (occupant == QLatin1String("link"))
        QVERIFY(QFile::link(users, part));
    else if (occupant == QLatin1String("file"))
        QVERIFY(writeFile(part, kUsers));
    else
        QVERIFY(QDir().mkpath(part));

    QString error;
    // Despite the occupied part name, the program lands under the requested name.
    QCOMPARE(Platform::writeOwnProgram(path, kProgram, &error), path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(runProgram(path), QByteArray("own program\n"));
    QCOMPARE(readFile(users), kUsers);
    QCOMPARE(readFile(next), kUsers);
    // A folder has no bytes to compare, so it is checked only for still being a folder.
    if (occupant == QLatin1String("folder"))
        QVERIFY(QFileInfo(part).isDir());
    else
        QCOMPARE(readFile(part), kUsers);
}

// Where a folder holds the name, a plain file of the user's under the next
// name is passed over, and so is another user's file under the name itself.
void TestOwnProgram::usersFileUnderAnotherNameIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("helper.exe"));
    const QString next = dir.filePath(QStringLiteral("helper (2).exe"));
    // A folder under the name and a plain user file under "(2)": both are passed over, so the
    // write goes to "(3)".
    QVERIFY(QDir().mkpath(path));
    QVERIFY(writeFile(next, kUsers));

    const QString written = Platform::writeOwnProgram(path, kProgram);
    QCOMPARE(written, dir.filePath(QStringLiteral("helper (3).exe")));
    QCOMPARE(runProgram(written), QByteArray("own program\n"));
    QCOMPARE(readFile(next), kUsers);
    // A repeated call with the original path finds "(3)" and returns it rather than taking a
    // fourth name.
    QCOMPARE(Platform::writeOwnProgram(path, kProgram), written);

    // An older program of ours under the next name is ours to write.
    QVERIFY(QFile::remove(written));
    // "(3)" and the user's "(2)" are removed. The new file under "(2)" differs from the user's
    // file only in its content and in carrying the owner's execute right, and it is expected to be
    // overwritten.
    QVERIFY(QFile::remove(next));
    QVERIFY(writeFile(next, "an older program"));
    QVERIFY(QFile::setPermissions(next, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(Platform::writeOwnProgram(path, kProgram), next);
    QCOMPARE(runProgram(next), QByteArray("own program\n"));
}

void TestOwnProgram::removesPartsOfDeadWriters()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("helper.exe"));
    QProcess running;
    // A running process whose id names a part file that must be kept.
    running.start(QStringLiteral("sleep"), QStringList{QStringLiteral("30")});
    QVERIFY(running.waitForStarted(10000));

    // processId() is 0 once a process ended: its id is taken from the start.
    QProcess ended;
    // The id is captured in the started signal, while the process is still running.
    qint64 endedPid = 0;
    connect(&ended, &QProcess::started, this, [&ended, &endedPid] { endedPid = ended.processId(); });
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForFinished(10000));
    QVERIFY(endedPid > 0);

    const QString dead = dir.filePath(QStringLiteral(".helper.exe.%1.part").arg(endedPid));
    // A second form of part name, with an extra number before ".part", for the same ended id; it
    // must also be removed.
    const QString deadSecond = dir.filePath(QStringLiteral(".helper.exe.%1.2.part").arg(endedPid));
    const QString live = dir.filePath(QStringLiteral(".helper.exe.%1.part").arg(running.processId()));
    // Named like a part file but a symbolic link to the user's file. The link must remain and the
    // user's bytes stay unchanged.
    const QString deadLink = dir.filePath(QStringLiteral(".helper.exe.%1.part").arg(endedPid + 1000000));
    const QString users = dir.filePath(QStringLiteral("users.txt"));
    QVERIFY(writeFile(dead, "half"));
    QVERIFY(writeFile(deadSecond, "half"));
    QVERIFY(writeFile(live, "half"));
    QVERIFY(writeFile(users, kUsers));
    QVERIFY(QFile::link(users, deadLink));

    QCOMPARE(Platform::writeOwnProgram(path, kProgram), path);
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(!QFileInfo::exists(deadSecond));
    QVERIFY(QFileInfo::exists(live));
    QVERIFY(QFileInfo(deadLink).isSymLink()); // not ours: left alone
    QCOMPARE(readFile(users), kUsers);
    // Kills the sleep process and waits for it, so it does not outlive the test.
    running.kill();
    running.waitForFinished(10000);
}

void TestOwnProgram::unwritableFolderFails()
{
    // For root the missing write right has no effect, so the failure cannot be produced.
    if (::geteuid() == 0)
        QSKIP("root writes into any folder");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    // Read and enter only: nothing can be created inside.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QString error;
    // On failure an empty path is returned and the error text is filled in.
    QCOMPARE(Platform::writeOwnProgram(folder + QStringLiteral("/helper.exe"), kProgram, &error), QString());
    QVERIFY(!error.isEmpty());
    // The write right is given back so QTemporaryDir can delete the folder.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QTEST_GUILESS_MAIN(TestOwnProgram)
#include "tst_ownprogram.moc"
