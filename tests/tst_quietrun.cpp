// The programs as a user starts them print nothing on the terminal: not
// through a start, a second start, a finished download or the quit. What
// they have to say (the software manager's debug lines, Qt's own warnings)
// is in their log, log/<program>.log in the program's folder.

#include "common/qtsingleapplication.h"
#include "processtools.h"
#include "support/platformserverprocess.h"

#include <QTemporaryDir>
#include <QTest>

using namespace TestTools;

class TestQuietRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadAndQuitSayNothing();
    void firstAndSecondStartSayNothing_data();
    void firstAndSecondStartSayNothing();

private:
    // A child with its own program folder (its log) under the test's folder.
    void prepare(QProcess* process, const QString& folder);
    QString log(const QString& folder, const QString& program) const;

    QTemporaryDir m_dir;
    QString m_runtime;
};

void TestQuietRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("prefix"))));
}

void TestQuietRun::prepare(QProcess* process, const QString& folder)
{
    const QString path = m_dir.filePath(folder);
    QDir().mkpath(path);
    QProcessEnvironment env = childEnvironment(m_runtime);
    env.insert(QStringLiteral("ZV_PROGRAM_DIR"), path);
    env.insert(QStringLiteral("ZV_CONFIG_FILE"), path + QStringLiteral("/zvcore.ini"));
    env.insert(QStringLiteral("WINEPREFIX"), m_dir.filePath(QStringLiteral("prefix")));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(path);
}

QString TestQuietRun::log(const QString& folder, const QString& program) const
{
    QFile file(m_dir.filePath(folder + QStringLiteral("/log/") + program + QStringLiteral(".log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Start, the catalogue from the server, a download to its end and its
// installer run, the close: the software manager's own probe, started as
// its main() starts it. The installer's runner prints as Wine does (blank
// lines), on both channels.
void TestQuietRun::downloadAndQuitSayNothing()
{
    if (!ZV_SAMPLE_PACKAGES_BUILT)
        QSKIP("The sample installers are not built: x86_64-w64-mingw32-gcc, -windres or python3 is missing "
              "(scripts/setup installs them)");
    PlatformServerProcess server;
    QVERIFY(server.start({QStringLiteral("--content"), QStringLiteral(ZV_SAMPLE_CONTENT_DIR)}));
    const QString folder = QStringLiteral("download");
    QVERIFY(QDir().mkpath(m_dir.filePath(folder)));
    const QString runner = m_dir.filePath(QStringLiteral("chatty-runner"));
    QFile script(runner);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '\\r\\n\\r\\ninstaller output %s\\n' \"$1\"\necho installer errors >&2\n: >\"$0.ran\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    QFile config(m_dir.filePath(folder + QStringLiteral("/zvcore.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\ntls=false\n[content]\nsiteUrl=http://127.0.0.1:%2\n"
                                "[installer]\nwindowsRunner=%3\n")
                     .arg(server.cataloguePort)
                     .arg(server.contentPort)
                     .arg(runner)
                     .toUtf8());
    config.close();

    QProcess probe;
    prepare(&probe, folder);
    probe.start(QStringLiteral(PROBE_PATH), {QStringLiteral("134"), QStringLiteral("Slidecraft"), runner + QStringLiteral(".ran")});
    QVERIFY(probe.waitForStarted(30000));
    QVERIFY2(probe.waitForFinished(120000), "the probe did not end");
    const QByteArray out = probe.readAllStandardOutput();
    const QByteArray err = probe.readAllStandardError();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY2(out.isEmpty(), out.constData());
    QVERIFY2(err.isEmpty(), err.constData());
    // The debug lines are kept, in the log.
    const QString lines = log(folder, QStringLiteral("zvsoftmanager"));
    QVERIFY2(lines.contains(QStringLiteral("MainWindow(0x")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("saveFinlishedSoftware")), qPrintable(lines));
    // And what the installer printed.
    QVERIFY2(lines.contains(QStringLiteral("installer output")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("installer errors")), qPrintable(lines));
}

void TestQuietRun::firstAndSecondStartSayNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("software manager") << QStringLiteral(ZVNOTIFY_PATH) << QStringLiteral("zvsoftmanager");
    QTest::newRow("driver backup tool") << QStringLiteral(ZVDRIVERBACKUP_PATH) << QStringLiteral("zvdriverbackup");
}

// The real programs: the first start up to its window, a second start that
// hands it the front and ends with -1.
void TestQuietRun::firstAndSecondStartSayNothing()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    const QString folder = QStringLiteral("start-") + name;
    QVERIFY(QDir().mkpath(m_dir.filePath(folder)));
    QFile config(m_dir.filePath(folder + QStringLiteral("/zvcore.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[server]\nhost=\n");
    config.close();

    QProcess first;
    prepare(&first, folder);
    first.start(program);
    QVERIFY(first.waitForStarted(30000));
    // The first instance holds the lock, which names its process.
    const QString lock = m_runtime + QLatin1Char('/') + QtSingleApplication::idForExecutable(program) + QStringLiteral(".lock");
    QElapsedTimer timer;
    timer.start();
    bool primary = false;
    while (!primary && first.state() == QProcess::Running && timer.elapsed() < 30000) {
        QFile file(lock);
        primary = file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == first.processId();
        if (!primary)
            first.waitForFinished(50);
    }
    QVERIFY(primary);
    if (name == QLatin1String("zvsoftmanager"))
        QTRY_VERIFY_WITH_TIMEOUT(log(folder, name).contains(QStringLiteral("MainWindow(0x")), 30000);

    QProcess second;
    prepare(&second, folder);
    second.start(program);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 255); // -1: another instance runs
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());

    QTest::qWait(500);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.readAllStandardOutput(), QByteArray());
    QCOMPARE(first.readAllStandardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestQuietRun)
#include "tst_quietrun.moc"
