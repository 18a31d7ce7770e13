/*
 * Tests the logger's file output: each write call gives one formatted line, and the log is never
 * written through whatever occupies its path or its folder's path. initTestCase sets
 * ZV_PROGRAM_DIR and the application name, which put the file at log/zvtest.log under a temporary
 * folder, so they are set before the first write. The second test's rows come from
 * addOccupantRows, and placeOccupant puts each kind of occupant at the log path, pointing at a
 * user's file in another folder.
 */
#include "zvcore/core/logger.h"
#include "support/files.h"
#include "support/occupant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneLinePerWrite();
    void neverWritesThroughALink_data();
    void neverWritesThroughALink();

private:
    QTemporaryDir m_dir;
};

void TestLogger::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    QCoreApplication::setApplicationName(QStringLiteral("zvtest"));
}

void TestLogger::oneLinePerWrite()
{
    // write returns a stream; the values streamed after it form the text of one line, which
    // carries the level, the file, the line number and the function.
    loggerInstance()->write(Logger::Info, "windows\\mainwindow", 36, "void MainWindow::InitUI()") << QStringLiteral("正在获取最新软件库");
    // A level given as a plain 2 is expected to print as INFO, and streamed values are joined by a
    // space, giving "two 2".
    loggerInstance()->write(2, "a.cpp", 7, "f()") << "two" << 2;
    loggerInstance()->write(Logger::Error, "b.cpp", 9, "g()") << QStringLiteral("multi\nline");

    QFile file(m_dir.filePath(QStringLiteral("log/zvtest.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three writes but four lines, since the third text holds a newline that is written as it
    // stands.
    QCOMPARE(lines.size(), 4); // the multi-line text keeps its own line break
    QVERIFY(lines.at(0).contains(QStringLiteral("[INFO] windows\\mainwindow:36 void MainWindow::InitUI() - 正在获取最新软件库")));
    QVERIFY(!lines.at(0).contains(QLatin1Char('"'))); // texts are not quoted
    QVERIFY(lines.at(1).endsWith(QStringLiteral("[INFO] a.cpp:7 f() - two 2")));
    QVERIFY(lines.at(2).contains(QStringLiteral("[ERROR] b.cpp:9 g() - multi")));
}

void TestLogger::neverWritesThroughALink_data()
{
    addOccupantRows();
}

// The log is a file of ours: what stood under its name (or its folder's)
// is replaced, and the user's file it named keeps every byte.
void TestLogger::neverWritesThroughALink()
{
    QFETCH(QString, occupant);
    const QString folder = m_dir.filePath(QStringLiteral("log"));
    const QString path = folder + QStringLiteral("/zvtest.log");
    // Clears what the previous row left at the folder's name: a link is removed on its own so its
    // target is never touched, while a real folder is removed with its contents.
    if (QFileInfo(folder).isSymLink())
        QVERIFY(QFile::remove(folder));
    else
        QVERIFY(QDir(folder).removeRecursively());
    QTemporaryDir users;
    QVERIFY(users.isValid());
    const QString usersFile = users.filePath(QStringLiteral("zvtest.log"));
    const QByteArray userBytes = "the user's own bytes";
    QVERIFY(writeFile(usersFile, userBytes));
    // Set by placeOccupant only for the occupants that need one; disarm returning true means the
    // logger blocked while opening a FIFO.
    std::unique_ptr<FifoWatchdog> watchdog;
    QVERIFY(placeOccupant(occupant, path, usersFile, &watchdog));

    loggerInstance()->write(Logger::Info, "c.cpp", 3, "h()") << "line";
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "waited on the FIFO");

    QCOMPARE(readFile(usersFile), userBytes);
    // The user's folder must still hold only its one file: nothing was created beside it.
    QCOMPARE(QDir(users.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("zvtest.log")});
    QVERIFY(!QFileInfo(folder).isSymLink());
    QVERIFY(!QFileInfo(path).isSymLink());
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The new line sits at the end of a real file at the log's own path.
    QVERIFY(log.readAll().endsWith("[INFO] c.cpp:3 h() - line\n"));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
