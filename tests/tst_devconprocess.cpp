// How the driver tool starts devcon: a Windows program through the
// Windows-program runner, anything else as it is.
#include "devconprocess.h"
#include "zvcore/core/configure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeProgram(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

class TestDevconProcess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsDevcon_data();
    void startsDevcon();

private:
    QTemporaryDir m_dir;
};

void TestDevconProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    // A runner that prints the arguments it was given, one a line.
    QVERIFY(writeProgram(m_dir.filePath(QStringLiteral("runner")), "#!/bin/sh\nprintf 'runner:%s\\r\\n' \"$@\"\nexit 5\n"));
}

void TestDevconProcess::startsDevcon_data()
{
    QTest::addColumn<QByteArray>("program"); // devcon.exe's content
    QTest::addColumn<QString>("runner");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");

    const QString runner = m_dir.filePath(QStringLiteral("runner"));
    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QTest::newRow("Windows program through the runner")
        << QByteArray("MZ\x90\0\3\0\0\0", 8) << runner << true << 5
        << QStringList({QStringLiteral("runner:") + devcon, QStringLiteral("runner:driverfiles"),
                        QStringLiteral("runner:ROOT\\NET & more"), QString()});
    QTest::newRow("native program as it is")
        << QByteArray("#!/bin/sh\nprintf 'native:%s\\r\\n' \"$@\"\n") << runner << true << 0
        << QStringList({QStringLiteral("native:driverfiles"), QStringLiteral("native:ROOT\\NET & more"), QString()});
    QTest::newRow("runner missing") << QByteArray("MZ\x90\0", 4) << m_dir.filePath(QStringLiteral("no-such-runner"))
                                    << false << -2 << QStringList(QString());
}

void TestDevconProcess::startsDevcon()
{
    QFETCH(QByteArray, program);
    QFETCH(QString, runner);
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);

    const QString devcon = m_dir.filePath(QStringLiteral("devcon.exe"));
    QVERIFY(writeProgram(devcon, program));
    ZVCore::Configure::setWindowsRunner(runner);

    const DevconRun run = runDevcon(devcon, {QStringLiteral("driverfiles"), QStringLiteral("ROOT\\NET & more")});
    QCOMPARE(run.started, started);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(run.output).split(QStringLiteral("\r\n")), lines);
}

QTEST_GUILESS_MAIN(TestDevconProcess)
#include "tst_devconprocess.moc"
