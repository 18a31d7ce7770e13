#include "fakehost.h"
#include "plugin/identity.h"
#include "common/localserverpipename.h"
#include "plugin/zvlib.h"
#include "plugin/zvlibapi.h"
#include "platform/pluginkit/factorybase.h"
#include "platform/pluginkit/kitlog.h"
#include "servicefixture.h"

#include <QtTest>

#include <memory>
#include <mutex>
#include <thread>

Q_DECLARE_METATYPE(std::shared_ptr<FB::PluginEvent>)

namespace {

// Takes the kit's log lines while it lives.
class KitLog
{
public:
    KitLog()
    {
        FB::setLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << QString::fromStdString(line);
        });
    }
    ~KitLog() { FB::setLogSink(FB::LogSink()); }
    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// The numbers a page received, as the lines of the case carry them.
QList<qint64> numbersOf(const std::vector<std::string>& received, const QRegularExpression& number)
{
    QList<qint64> out;
    for (const std::string& line : received)
        out << number.match(QString::fromStdString(line)).captured(1).toLongLong();
    return out;
}

bool ascending(const QList<qint64>& numbers)
{
    for (int i = 1; i < numbers.size(); ++i) {
        if (numbers.at(i) <= numbers.at(i - 1))
            return false;
    }
    return true;
}

} // namespace

class TestZvlib : public QObject
{
    Q_OBJECT
private slots:
    void description_data();
    void description();
    void oneFactoryIndependentPlugins();
    void windowEventsAreNotConsumed_data();
    void windowEventsAreNotConsumed();
    void alwaysWindowed();
    void scriptInterface();
    void pageArgumentsAreCheckedBeforeTheMethodRuns();
    void readerNeverHoldsTheLastReference();
    void linesWaitingForTheMainThreadAreBounded_data();
    void linesWaitingForTheMainThreadAreBounded();
    void serviceFloodWhileTheMainThreadIsBusy();

private:
    PrivateRuntimeDir m_runtime;
};

void TestZvlib::description_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("description");
    QTest::newRow("ours") << "application/x-zvlib" << "Zevra3";
    QTest::newRow("other letter case") << "Application/X-Zvlib" << "Unknown Description";
    QTest::newRow("other type") << "application/x-shockwave-flash" << "Unknown Description";
    QTest::newRow("empty") << "" << "Unknown Description";
    QTest::newRow("with the separator") << "application/x-zvlib:" << "Unknown Description";
}

void TestZvlib::description()
{
    QFETCH(QString, mimeType);
    QFETCH(QString, description);
    QCOMPARE(QString::fromStdString(FB::getPluginDescription(mimeType.toStdString())), description);
    QCOMPARE(QString::fromStdString(FB::getPluginName()), QString("zvlib"));
    QCOMPARE(QString(FB::getMimeDescriptionList()), QString("application/x-zvlib::Zevra3;"));
}

void TestZvlib::oneFactoryIndependentPlugins()
{
    const FB::FactoryBasePtr factory = getFactoryInstance();
    QVERIFY(factory);
    QCOMPARE(getFactoryInstance(), factory);
    auto host = std::make_shared<FakeHost>();
    const FB::PluginCorePtr a = factory->createPlugin("application/x-zvlib");
    const FB::PluginCorePtr b = factory->createPlugin("anything");
    QVERIFY(a && b && a != b);
    QVERIFY(std::dynamic_pointer_cast<zvlib>(a));
    a->SetHost(host);
    b->SetHost(host);
    const FB::JSAPIPtr apiA = a->getRootJSAPI();
    QVERIFY(apiA);
    QCOMPARE(a->getRootJSAPI(), apiA);
    QVERIFY(b->getRootJSAPI() != apiA);
}

void TestZvlib::windowEventsAreNotConsumed_data()
{
    QTest::addColumn<std::shared_ptr<FB::PluginEvent>>("event");
    using B = FB::MouseButtonEvent;
    QTest::newRow("mouse down") << std::shared_ptr<FB::PluginEvent>(new FB::MouseDownEvent(B::Left, 1, 2));
    QTest::newRow("mouse up") << std::shared_ptr<FB::PluginEvent>(new FB::MouseUpEvent(B::Right, 1, 2));
    QTest::newRow("mouse move") << std::shared_ptr<FB::PluginEvent>(new FB::MouseMoveEvent(3, 4));
    QTest::newRow("attached") << std::shared_ptr<FB::PluginEvent>(new FB::AttachedEvent);
    QTest::newRow("detached") << std::shared_ptr<FB::PluginEvent>(new FB::DetachedEvent);
    QTest::newRow("other") << std::make_shared<FB::PluginEvent>();
}

void TestZvlib::windowEventsAreNotConsumed()
{
    QFETCH(std::shared_ptr<FB::PluginEvent>, event);
    const FB::PluginCorePtr plugin = getFactoryInstance()->createPlugin("application/x-zvlib");
    FB::PluginWindow window(reinterpret_cast<void*>(0x1234));
    plugin->SetWindow(&window);
    QCOMPARE(plugin->GetWindow(), &window);
    QVERIFY(!window.SendEvent(event.get()));
    plugin->ClearWindow();
}

void TestZvlib::alwaysWindowed()
{
    const FB::PluginCorePtr plugin = getFactoryInstance()->createPlugin("application/x-zvlib");
    plugin->setParams({ { "windowless", "true" } });
    QVERIFY(!plugin->isWindowless());
}

void TestZvlib::scriptInterface()
{
    auto host = std::make_shared<FakeHost>();
    const FB::PluginCorePtr plugin = getFactoryInstance()->createPlugin("application/x-zvlib");
    plugin->SetHost(host);
    const FB::JSAPIPtr api = plugin->getRootJSAPI();

    // Our members, in the order they were registered.
    const QStringList ours = { "connect", "disconnect", "getLastErrorCode", "writeProductIds", "writeUser", "version" };
    QStringList names;
    for (const std::string& n : api->memberNames())
        if (ours.contains(QString::fromStdString(n)))
            names << QString::fromStdString(n);
    QCOMPARE(names, ours);
    for (int i = 0; i < 5; ++i)
        QVERIFY(api->HasMethod(ours[i].toStdString()));
    QVERIFY(api->HasProperty("version") && api->HasProperty("onrecvdata"));
    QVERIFY(api->HasEvent("onrecvdata"));

    QCOMPARE(api->GetProperty("version").cast<std::string>(), std::string("1.0.0.0"));
    QVERIFY_EXCEPTION_THROWN(api->SetProperty("version", FB::variant("2")), FB::script_error);
    QCOMPARE(api->GetProperty("value").cast<std::string>(), std::string("<JSAPI-Auto Javascript Object>"));
    QCOMPARE(api->Invoke("toString", {}).cast<std::string>(), std::string("<JSAPI-Auto Javascript Object>"));
    QCOMPARE(api->GetProperty("valid").cast<bool>(), true);

    // Without a service: false, and the error code stays 0.
    QCOMPARE(api->Invoke("connect", {}).cast<bool>(), false);
    QCOMPARE(api->Invoke("getLastErrorCode", {}).cast<std::int32_t>(), 0);
    QCOMPARE(api->Invoke("writeUser", { FB::variant("x") }).cast<bool>(), false);
    QCOMPARE(api->Invoke("getLastErrorCode", {}).cast<std::int32_t>(), 0);
    QVERIFY(api->Invoke("disconnect", {}).is_void());
    QCOMPARE(api->GetProperty("version").cast<std::string>(), std::string("1.0.0.0"));
}

void TestZvlib::pageArgumentsAreCheckedBeforeTheMethodRuns()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    auto host = std::make_shared<FakeHost>();
    auto api = std::make_shared<zvlibAPI>(std::shared_ptr<zvlib>(), host);
    QVERIFY(api->connect());
    QVERIFY(service.waitForLine("paired 1"));

    QVERIFY_EXCEPTION_THROWN(api->Invoke("writeUser", {}), FB::script_error);
    QVERIFY_EXCEPTION_THROWN(api->Invoke("writeUser", { FB::variant("a"), FB::variant("b") }), FB::script_error);
    QVERIFY_EXCEPTION_THROWN(api->Invoke("writeUser", { FB::variant(FB::FBNull()) }), FB::script_error);
    QVERIFY_EXCEPTION_THROWN(api->Invoke("writeProductIds", { FB::variant() }), FB::script_error);
    QVERIFY_EXCEPTION_THROWN(api->Invoke("connect", { FB::variant(1) }), FB::script_error);
    QVERIFY_EXCEPTION_THROWN(api->Invoke("nosuchmethod", {}), FB::script_error);
    // A number is text to the page.
    QCOMPARE(api->Invoke("writeProductIds", { FB::variant(std::int32_t(42)) }).cast<bool>(), true);
    QString line;
    QVERIFY(service.waitForLine("line 1 ", &line));
    // Nothing that was rejected went out.
    QCOMPARE(line, QString(R"(line 1 {"message":{"info":"42"},"type":4})"));
}

void TestZvlib::readerNeverHoldsTheLastReference()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    QVERIFY(service.run("flood"));
    auto host = std::make_shared<FakeHost>();
    auto handler = std::make_shared<CountingHandler>();
    for (int round = 0; round < 20; ++round) {
        auto api = std::make_shared<zvlibAPI>(std::shared_ptr<zvlib>(), host);
        api->attachHost(host);
        api->setEventProperty("onrecvdata", handler);
        QVERIFY(api->connect());
        QTRY_VERIFY(host->pending() > 0);
        host->runPending();
        QVERIFY(!handler->received.empty());
        const std::size_t before = handler->received.size();
        // Released while the reader is busy firing events: the object must
        // go now, on this thread, with its reader stopped.
        std::weak_ptr<zvlibAPI> weak = api;
        api.reset();
        QVERIFY(weak.expired());
        // Events still queued for it find nothing to run.
        host->runPending();
        QCOMPARE(handler->received.size(), before);
    }
    for (std::thread::id id : handler->threads)
        QVERIFY(id == std::this_thread::get_id());
    for (std::size_t n : handler->argCounts)
        QCOMPARE(n, std::size_t(1));
}

void TestZvlib::linesWaitingForTheMainThreadAreBounded_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<int>("kept"); // how many of the newest reach the page
    const int most = int(FB::JSAPI::MaxWaitingEvents);
    const int large = 1024 * 1024;
    QTest::newRow("within the bound") << most << 20 << most;
    QTest::newRow("three times the bound") << 3 * most << 20 << most;
    QTest::newRow("large lines") << 40 << large << int(FB::JSAPI::MaxWaitingEventBytes / large) - 1;
}

// Lines come while the browser's main thread is busy: what waits for it
// stays within the bound, the oldest going first, and the page gets the
// rest in order.
void TestZvlib::linesWaitingForTheMainThreadAreBounded()
{
    QFETCH(int, lines);
    QFETCH(int, lineBytes);
    QFETCH(int, kept);
    KitLog log;
    auto host = std::make_shared<FakeHost>();
    auto api = std::make_shared<zvlibAPI>(std::shared_ptr<zvlib>(), host);
    api->attachHost(host);
    auto handler = std::make_shared<CountingHandler>();
    api->setEventProperty("onrecvdata", handler);

    // As the pipe's reader hands them over.
    std::thread reader([&] {
        for (int i = 0; i < lines; ++i) {
            std::string line = std::to_string(i) + ' ';
            line.resize(std::size_t(lineBytes), 'x');
            api->receive(std::move(line));
        }
    });
    reader.join();
    QCOMPARE(host->pending(), std::size_t(1));
    host->runPending();
    QCOMPARE(host->pending(), std::size_t(0));

    QCOMPARE(int(handler->received.size()), kept);
    const QList<qint64> numbers = numbersOf(handler->received, QRegularExpression(QStringLiteral("^(\\d+) ")));
    QCOMPARE(numbers.first(), qint64(lines - kept));
    QCOMPARE(numbers.last(), qint64(lines - 1));
    QVERIFY(ascending(numbers));
    QCOMPARE(log.lines().isEmpty(), kept == lines);
    if (kept < lines) {
        QVERIFY(log.lines().first().contains(QStringLiteral("dropped")));
        QVERIFY(log.lines().last().contains(QStringLiteral("%1 events dropped").arg(lines - kept)));
    }
}

// The same through the pipe: the service floods, the main thread is away,
// and memory does not grow with the flood.
void TestZvlib::serviceFloodWhileTheMainThreadIsBusy()
{
    KitLog log;
    LocalServiceProcess service;
    QVERIFY(service.started());
    auto host = std::make_shared<FakeHost>();
    auto api = std::make_shared<zvlibAPI>(std::shared_ptr<zvlib>(), host);
    api->attachHost(host);
    auto handler = std::make_shared<CountingHandler>();
    api->setEventProperty("onrecvdata", handler);
    QVERIFY(api->connect());
    QVERIFY(service.run("flood"));

    // More lines than the bound come while nothing runs on the main thread.
    QTRY_VERIFY_WITH_TIMEOUT(!log.lines().isEmpty(), 20000);
    QCOMPARE(host->pending(), std::size_t(1));
    host->runPending();
    QVERIFY(handler->received.size() <= FB::JSAPI::MaxWaitingEvents);
    QVERIFY(handler->received.size() >= FB::JSAPI::MaxWaitingEvents / 2);

    // The page keeps up again: the lines still on their way arrive, and
    // all of them in order.
    QVERIFY(service.run("stop"));
    int quietRounds = 0;
    for (int round = 0; round < 400 && quietRounds < 5; ++round) {
        quietRounds = host->runPending() == 0 ? quietRounds + 1 : 0;
        QTest::qWait(50);
    }
    QCOMPARE(quietRounds, 5);
    QVERIFY(ascending(numbersOf(handler->received, QRegularExpression(QStringLiteral("\"seq\":(\\d+)")))));
}

QTEST_GUILESS_MAIN(TestZvlib)
#include "tst_zvlib.moc"
