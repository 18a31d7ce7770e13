/*
 * Checks that the notify and driver-backup programs run as one instance per executable path. Each
 * row copies the program into a temporary folder and starts it with a private runtime folder and
 * config file. A child counts as primary once the lock file in that runtime folder holds its
 * process id. The row then checks that a second start exits while the first keeps running, that a
 * copy in another folder becomes primary too, and that after the first is killed a new start takes
 * over the lock. Children live in m_processes, whose deleter kills any still running.
 */
#include "common/qtsingleapplication.h"
#include "processtools.h"

#include <QTemporaryDir>
#include <QTest>

using namespace TestTools;

// The real programs, started as a user would start them (copies in folders
// of the test's own, each test in a private runtime folder).
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void singleInstance_data();
    void singleInstance();

private:
    QProcess* start(const QString& program);
    bool waitUntilPrimary(QProcess* process, const QString& program);
    int secondStart(const QString& program);

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_runtime;
    QList<QSharedPointer<QProcess>> m_processes;
};

QProcess* TestStartup::start(const QString& program)
{
    // The deleter kills a child that is still running and waits up to 5 s before deleting it, so
    // dropping the last reference never leaves a program behind.
    QSharedPointer<QProcess> p(new QProcess, [](QProcess* process) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        delete process;
    });
    QProcessEnvironment env = childEnvironment(m_runtime);
    env.insert(QStringLiteral("ZV_CONFIG_FILE"), m_dir->filePath(QStringLiteral("zvcore.ini")));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(m_dir->path());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program);
    // The list keeps the child alive, so the returned raw pointer stays valid until m_processes is
    // cleared.
    m_processes.append(p);
    return p.data();
}

// The first instance holds the lock, which names its process.
bool TestStartup::waitUntilPrimary(QProcess* process, const QString& program)
{
    // The lock name comes from the executable's path, so copies in the folders "one" and "two" use
    // different lock files in the same runtime folder.
    const QString lock = m_runtime + QLatin1Char('/') + QtSingleApplication::idForExecutable(program) + QStringLiteral(".lock");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        // A child that has already exited can never take the lock, so fail at once instead of
        // waiting the full 20 s.
        if (process->state() == QProcess::NotRunning)
            return false;
        QFile file(lock);
        // A lock file left by a killed predecessor still holds that predecessor's pid, so only a
        // match with this child's pid counts.
        if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == process->processId())
            return true;
        QTest::qWait(50);
    }
    return false;
}

int TestStartup::secondStart(const QString& program)
{
    QProcess* p = start(program);
    // -100 marks a timeout and -101 a crash, kept apart from the exit codes the callers compare
    // against.
    if (!p->waitForFinished(30000))
        return -100;
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -101;
}

void TestStartup::singleInstance_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("zvnotify") << QStringLiteral(ZVNOTIFY_PATH);
    QTest::newRow("zvdriverbackup") << QStringLiteral(ZVDRIVERBACKUP_PATH);
}

void TestStartup::singleInstance()
{
    QFETCH(QString, executable);
    m_dir.reset(new QTemporaryDir);
    m_runtime = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString name = QFileInfo(executable).fileName();
    const QString program = copyExecutable(executable, m_dir->filePath(QStringLiteral("one")), name);
    QVERIFY(!program.isEmpty());

    QProcess* first = start(program);
    QVERIFY(waitUntilPrimary(first, program));

    // A second start exits with -1 and leaves the first running.
    QCOMPARE(secondStart(program), 255);
    QCOMPARE(first->state(), QProcess::Running);

    // A copy in another folder is an instance of its own.
    const QString copy = copyExecutable(executable, m_dir->filePath(QStringLiteral("two")), name);
    QProcess* other = start(copy);
    QVERIFY(waitUntilPrimary(other, copy));
    QCOMPARE(first->state(), QProcess::Running);

    // After the first dies without cleaning up, the next start takes over.
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    QProcess* next = start(program);
    QVERIFY(waitUntilPrimary(next, program));
    QCOMPARE(secondStart(program), 255);
    QCOMPARE(next->state(), QProcess::Running);

    // Clearing the list runs each deleter, stopping the children still running before the next row
    // begins.
    m_processes.clear();
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
