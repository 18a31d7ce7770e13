#include "fakehost.h"
#include "plugin/identity.h"
#include "common/localserverpipename.h"
#include "plugin/zvlib.h"
#include "plugin/zvlibapi.h"
#include "platform/pluginkit/factorybase.h"
#include "servicefixture.h"

#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<FB::PluginEvent>)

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

QTEST_GUILESS_MAIN(TestZvlib)
#include "tst_zvlib.moc"
