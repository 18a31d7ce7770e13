// Start-up of a program, in process: this executable is built with the
// shared Application and a program's MainWindow. Run with --second-start it
// behaves as a second start of itself.
#include "common/application.h"
#include "mainwindow.h"
#include "zvcore/core/stylesheets.h"

#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestApplication : public QObject
{
    Q_OBJECT
public:
    explicit TestApplication(Application* app)
        : m_app(app)
    {
    }

private slots:
    void startUp();
    void secondStartActivates_data();
    void secondStartActivates();
    void otherMessagesAreIgnored_data();
    void otherMessagesAreIgnored();
    void closing();

private:
    int runSecondStart();
    Application* m_app;
};

// Runs a second start while this process's event loop turns, so that the
// first instance (this one) can answer it.
int TestApplication::runSecondStart()
{
    QProcess second;
    QSignalSpy finished(&second, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-start")});
    if (!finished.wait(30000)) {
        second.kill();
        second.waitForFinished();
        return -100;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -101;
}

void TestApplication::startUp()
{
    MainWindow* window = MainWindow::instance();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(MainWindow::instance(), window); // one window, made once
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral(ZV_APP_NAME));
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QVERIFY(m_app->styleSheet().startsWith(ZVCore::Stylesheets::initial));
#ifdef EXPECT_PROGRAM_STYLESHEET
    QVERIFY(m_app->styleSheet().size() > ZVCore::Stylesheets::initial.size());
#else
    // The program's stylesheet is missing: the base alone is applied.
    QCOMPARE(m_app->styleSheet(), ZVCore::Stylesheets::initial);
#endif
}

void TestApplication::secondStartActivates_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("hidden") << "hidden";
    QTest::newRow("minimised") << "minimised";
    QTest::newRow("shown") << "shown";
}

void TestApplication::secondStartActivates()
{
    QFETCH(QString, before);
    MainWindow* window = MainWindow::instance();
    if (before == QLatin1String("hidden"))
        window->hide();
    else if (before == QLatin1String("minimised"))
        window->showMinimized();
    else
        window->showNormal();
    QCoreApplication::processEvents();

    QCOMPARE(runSecondStart(), 255);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());
    QCOMPARE(MainWindow::instance(), window);
}

void TestApplication::otherMessagesAreIgnored_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("capitalised") << "Activate";
    QTest::newRow("padded") << " activate";
    QTest::newRow("empty") << "";
}

void TestApplication::otherMessagesAreIgnored()
{
    QFETCH(QString, message);
    MainWindow* window = MainWindow::instance();
    window->hide();
    QVERIFY(QMetaObject::invokeMethod(m_app, "on_messageReceived", Q_ARG(QString, message)));
    QCoreApplication::processEvents();
    QVERIFY(!window->isVisible());
    window->show();
}

void TestApplication::closing()
{
    QPointer<MainWindow> window = MainWindow::instance();
    QVERIFY(window);
    QEventLoop loop;
    QTimer::singleShot(0, window.data(), [&] { window->close(); });
    // 42 unless closing ended the event loop (with code 0).
    QTimer::singleShot(3000, &loop, [&] { loop.exit(42); });
    const int code = loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef EXPECT_CLOSE_QUITS
    QCOMPARE(code, 0);
    QVERIFY(window.isNull());
    QVERIFY(!MainWindow::instance()); // destroyed windows are not brought back
    // aboutToQuit runs the quit slot again after the window is gone, and a
    // late "activate" finds no window: neither may crash.
    QVERIFY(QMetaObject::invokeMethod(m_app, "on_aboutToQuit"));
    QVERIFY(QMetaObject::invokeMethod(m_app, "on_messageReceived", Q_ARG(QString, QStringLiteral("activate"))));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#else
    // Closing through the frame only hides the software manager.
    QCOMPARE(code, 42);
    QVERIFY(!window.isNull());
    QVERIFY(!window->isVisible());
    QCOMPARE(MainWindow::instance(), window.data());
#endif
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--second-start") == 0) {
        // The same steps as the program's main.
        Application app(argc, argv);
        if (app.isRunning())
            return -1;
        return 0; // became the first instance: the test will fail on this
    }

    // A private runtime folder, so this test meets only its own second start.
    QTemporaryDir runtime;
    if (!runtime.isValid())
        return 3;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    Application app(argc, argv);
    if (app.isRunning())
        return 2;
    TestApplication test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
