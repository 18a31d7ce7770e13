#include "zvcore/core/logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneLinePerWrite();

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
    loggerInstance()->write(Logger::Info, "windows\\mainwindow", 36, "void MainWindow::InitUI()") << QStringLiteral("正在获取最新软件库");
    loggerInstance()->write(2, "a.cpp", 7, "f()") << "two" << 2;
    loggerInstance()->write(Logger::Error, "b.cpp", 9, "g()") << QStringLiteral("multi\nline");

    QFile file(m_dir.filePath(QStringLiteral("log/zvtest.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // the multi-line text keeps its own line break
    QVERIFY(lines.at(0).contains(QStringLiteral("[INFO] windows\\mainwindow:36 void MainWindow::InitUI() - 正在获取最新软件库")));
    QVERIFY(!lines.at(0).contains(QLatin1Char('"'))); // texts are not quoted
    QVERIFY(lines.at(1).endsWith(QStringLiteral("[INFO] a.cpp:7 f() - two 2")));
    QVERIFY(lines.at(2).contains(QStringLiteral("[ERROR] b.cpp:9 g() - multi")));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
