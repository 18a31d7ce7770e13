// The plug-in library as a browser sees it: loaded by the test host,
// scripted the way a page does, against the stand-in local service.

#include "nphost.h"
#include "platform/winerror.h"
#include "servicefixture.h"

#include <QtTest>

#include <memory>

namespace {

// Holds a function object made through the host and releases it through the same host at scope
// end. Setting object to null first skips that release.
struct PageObject {
    NpHost* host;
    NPObject* object;
    ~PageObject()
    {
        if (object)
            host->release(object);
    }
};

} // namespace

// Loads the plug-in library once for all slots and scripts its elements through the host. Each
// test that needs a service starts its own.
class TestNpzvlib : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void exportsOnlyTheEntryPoints();
    void identity();
    void windowlessParameterIsIgnored();
    void writesReachTheService_data();
    void writesReachTheService();
    void linesBecomeEventsInOrderOnTheMainThread();
    void serviceClosingTheWriterFailsTheNextWrite();
    void failedConnectLeavesErrorCodeZero();
    void badArgumentsAreScriptErrors();
    void thousandCyclesNeitherHangNorLeak();
    void twoElementsAreIndependent();
    void destroyingWhileFloodedRunsNoHandlerAfterwards();

private:
    // A plug-in instance and its scriptable object. Either is null when creation failed.
    struct Element {
        NpHost::Instance* instance = nullptr;
        NPObject* object = nullptr;
    };
    Element createElement(const std::map<std::string, std::string>& params = {});
    void destroyElement(Element& e);
    bool callBool(NPObject* o, const std::string& method, const std::vector<NPVariant>& args = {});
    int callInt(NPObject* o, const std::string& method);

    PrivateRuntimeDir m_runtime;
    std::unique_ptr<NpHost> m_host;
};

// Loads the library once for every slot. A failed load stops the run with the host's error text.
void TestNpzvlib::initTestCase()
{
    m_host = std::make_unique<NpHost>();
    std::string error;
    QVERIFY2(m_host->load(NPZVLIB_PATH, &error), error.c_str());
}

// The host's offThreadCalls count must still be zero after all slots have run. It is read before
// the host is reset, because the reset would discard it.
void TestNpzvlib::cleanupTestCase()
{
    QCOMPARE(m_host->offThreadCalls(), 0);
    m_host.reset();
}

// Creates an instance for the plug-in's MIME type, gives it a window, and only then fetches its
// scriptable object. If create fails, both fields stay null.
TestNpzvlib::Element TestNpzvlib::createElement(const std::map<std::string, std::string>& params)
{
    Element e;
    NPError err = NPERR_NO_ERROR;
    e.instance = m_host->create("application/x-zvlib", params, &err);
    if (!e.instance)
        return e;
    m_host->setWindow(e.instance, reinterpret_cast<void*>(0x42), 10, 10);
    e.object = m_host->scriptable(e.instance);
    return e;
}

// Releases the object before destroying the instance and nulls each field, so a second call does
// nothing.
void TestNpzvlib::destroyElement(Element& e)
{
    if (e.object)
        m_host->release(e.object);
    e.object = nullptr;
    if (e.instance)
        m_host->destroy(e.instance);
    e.instance = nullptr;
}

// Returns false both for a failed invoke and for any result that is not a boolean, so these
// helpers cannot tell a script error from a false answer.
bool TestNpzvlib::callBool(NPObject* o, const std::string& method, const std::vector<NPVariant>& args)
{
    NPVariant r;
    if (!m_host->invoke(o, method, args, &r) || r.type != NPVariantType_Bool)
        return false;
    return r.value.boolValue;
}

// Returns -1 for a failed invoke or a result that is not an integer, a value that none of the
// error-code checks here expects.
int TestNpzvlib::callInt(NPObject* o, const std::string& method)
{
    NPVariant r;
    if (!m_host->invoke(o, method, {}, &r) || r.type != NPVariantType_Int32)
        return -1;
    return r.value.intValue;
}

// Lists the library's defined dynamic symbols with nm and expects exactly the five entry points.
void TestNpzvlib::exportsOnlyTheEntryPoints()
{
    QProcess nm;
    nm.start("nm", { "-D", "--defined-only", NPZVLIB_PATH });
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList names;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A symbol line has address, type and name. Lines with any other field count are skipped.
        if (fields.size() == 3)
            names << QString::fromLatin1(fields[2]);
    }
    // Sorted so that nm's output order does not matter. The expected list is already in sorted
    // order.
    names.sort();
    QCOMPARE(names, (QStringList { "NP_GetEntryPoints", "NP_GetMIMEDescription", "NP_GetValue", "NP_Initialize",
                                   "NP_Shutdown" }));
}

// The MIME description, the name and the description the library reports must match exactly.
void TestNpzvlib::identity()
{
    QCOMPARE(QString(m_host->mimeDescription()), QString("application/x-zvlib::Zevra3;"));
    const char* text = nullptr;
    QCOMPARE(m_host->libraryValue(NPPVpluginNameString, &text), NPError(NPERR_NO_ERROR));
    QCOMPARE(QString(text), QString("zvlib"));
    QCOMPARE(m_host->libraryValue(NPPVpluginDescriptionString, &text), NPError(NPERR_NO_ERROR));
    QCOMPARE(QString(text), QString("Zevra3"));
}

// The plug-in must not ask the host for windowless mode, even when the page passes
// windowless=true.
void TestNpzvlib::windowlessParameterIsIgnored()
{
    Element e = createElement({ { "windowless", "true" } });
    QVERIFY(e.instance && e.object);
    QVERIFY(!e.instance->askedWindowless);
    destroyElement(e);
}

// Each row pairs a write method and its text with the JSON line the service logs. writeUser yields
// type 5 and writeProductIds type 4, both with the text under message.info and JSON escaping
// applied. For example, a quotation mark becomes \" and a line feed becomes \n.
void TestNpzvlib::writesReachTheService_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("received");
    QTest::newRow("user with a quotation mark") << "writeUser" << QByteArray("a\"b")
                                                << R"({"message":{"info":"a\"b"},"type":5})";
    QTest::newRow("empty user") << "writeUser" << QByteArray() << R"({"message":{"info":""},"type":5})";
    QTest::newRow("line feed and reverse solidus")
        << "writeUser" << QByteArray("x\ny\\") << R"({"message":{"info":"x\ny\\"},"type":5})";
    QTest::newRow("Chinese user") << "writeUser" << QByteArray("用户") << R"({"message":{"info":"用户"},"type":5})";
    QTest::newRow("product ids") << "writeProductIds" << QByteArray("1,2,3")
                                 << R"({"message":{"info":"1,2,3"},"type":4})";
    QTest::newRow("product ids with a quotation mark")
        << "writeProductIds" << QByteArray("\"7\"") << R"({"message":{"info":"\"7\""},"type":4})";
}

// Connects, waits for the pairing, writes, and compares the JSON the service logs. A good write
// must leave the error code at 0, and the version property must read back as text.
void TestNpzvlib::writesReachTheService()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, text);
    QFETCH(QString, received);
    LocalServiceProcess service;
    QVERIFY(service.started());
    Element e = createElement();
    QVERIFY(e.object);
    QVERIFY(callBool(e.object, "connect"));
    QVERIFY(service.waitForLine("paired 1"));
    QVERIFY(callBool(e.object, method.toStdString(), { NpHost::text(text.toStdString()) }));
    QString line;
    QVERIFY(service.waitForLine("line 1 ", &line));
    QCOMPARE(line.mid(7), received);
    QCOMPARE(callInt(e.object, "getLastErrorCode"), 0);
    NPVariant version;
    QVERIFY(m_host->getProperty(e.object, "version", &version));
    QCOMPARE(NpHost::toText(version), std::string("1.0.0.0"));
    // The caller owns the variant getProperty filled in, so its value is released through the
    // host.
    m_host->releaseValue(&version);
    destroyElement(e);
}

// One handler is set through the onrecvdata property and one through addEventListener. Two base64
// lines are then sent, and each handler must be called twice, in order, with the decoded JSON
// text, on the test's own thread.
void TestNpzvlib::linesBecomeEventsInOrderOnTheMainThread()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Element e = createElement();
    std::vector<NpHost::Call> byProperty;
    std::vector<NpHost::Call> byListener;
    PageObject onrecvdata { m_host.get(), m_host->makeFunction([&](const NpHost::Call& c) { byProperty.push_back(c); }) };
    PageObject listener { m_host.get(), m_host->makeFunction([&](const NpHost::Call& c) { byListener.push_back(c); }) };
    QVERIFY(m_host->setProperty(e.object, "onrecvdata", NpHost::object(onrecvdata.object)));
    QVERIFY(m_host->invoke(e.object, "addEventListener",
                           { NpHost::text("recvdata"), NpHost::object(listener.object), NpHost::text("false") },
                           nullptr));
    QVERIFY(callBool(e.object, "connect"));
    QVERIFY(service.waitForLine("paired 1"));

    const QByteArray first = R"({"type":1,"message":{"a":"1"}})";
    const QByteArray second = R"({"type":2,"message":{"b":"用户"}})";
    // The raw command takes its payload in base64 too. The two lines, each already base64 plus a
    // newline, are encoded again as one argument.
    QVERIFY(service.run("raw " + (first.toBase64() + '\n' + second.toBase64() + '\n').toBase64()));
    // Spins the host until both handlers have two calls or 10000 ms pass. runPending then lets any
    // extra queued call surface before the exact counts are checked.
    QVERIFY(m_host->runUntil([&] { return byProperty.size() >= 2 && byListener.size() >= 2; }, 10000));
    m_host->runPending(100);
    QCOMPARE(byProperty.size(), std::size_t(2));
    QCOMPARE(byListener.size(), std::size_t(2));
    for (const auto* calls : { &byProperty, &byListener }) {
        QCOMPARE((*calls)[0].args, std::vector<std::string> { first.toStdString() });
        QCOMPARE((*calls)[1].args, std::vector<std::string> { second.toStdString() });
        for (const NpHost::Call& c : *calls)
            QVERIFY(c.thread == std::this_thread::get_id());
    }
    destroyElement(e);
}

// After the service runs close-writer, the next write fails with ErrorNoData and the element drops
// its whole connection. Writes then keep failing until connect is called again.
void TestNpzvlib::serviceClosingTheWriterFailsTheNextWrite()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Element e = createElement();
    QVERIFY(callBool(e.object, "connect"));
    QVERIFY(service.waitForLine("paired 1"));
    QVERIFY(service.run("close-writer"));
    QVERIFY(!callBool(e.object, "writeUser", { NpHost::text("late") }));
    QCOMPARE(callInt(e.object, "getLastErrorCode"), int(Platform::ErrorNoData));
    // Closed now: the service sees the reader go too, and the page must
    // connect again.
    QVERIFY(service.waitForLine("disconnected reader 1"));
    QVERIFY(!callBool(e.object, "writeProductIds", { NpHost::text("1") }));
    QVERIFY(callBool(e.object, "connect"));
    QVERIFY(callBool(e.object, "writeProductIds", { NpHost::text("1") }));
    // The error code still holds the earlier failure, because a successful write does not reset
    // it.
    QCOMPARE(callInt(e.object, "getLastErrorCode"), int(Platform::ErrorNoData));
    destroyElement(e);
}

// With no service running, connect returns a false boolean rather than a script error. Neither
// connect nor the failed write that follows sets the error code.
void TestNpzvlib::failedConnectLeavesErrorCodeZero()
{
    Element e = createElement();
    QCOMPARE(callInt(e.object, "getLastErrorCode"), 0);
    NPVariant r;
    QVERIFY(m_host->invoke(e.object, "connect", {}, &r));
    QCOMPARE(r.type, NPVariantType_Bool);
    QVERIFY(!r.value.boolValue);
    QCOMPARE(callInt(e.object, "getLastErrorCode"), 0);
    QVERIFY(!callBool(e.object, "writeUser", { NpHost::text("x") }));
    QCOMPARE(callInt(e.object, "getLastErrorCode"), 0);
    destroyElement(e);
}

// Each bad call must fail at the script level: a missing argument, an object where text belongs, a
// null, writing the version property, a handler that is not a function, and an unknown method.
void TestNpzvlib::badArgumentsAreScriptErrors()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Element e = createElement();
    QVERIFY(callBool(e.object, "connect"));
    QVERIFY(service.waitForLine("paired 1"));
    PageObject fn { m_host.get(), m_host->makeFunction() };

    QVERIFY(!m_host->invoke(e.object, "writeUser", {}, nullptr));
    QVERIFY(!m_host->lastException().empty());
    QVERIFY(!m_host->invoke(e.object, "writeUser", { NpHost::object(fn.object) }, nullptr));
    QVERIFY(!m_host->lastException().empty());
    QVERIFY(!m_host->invoke(e.object, "writeProductIds", { NpHost::null() }, nullptr));
    QVERIFY(!m_host->setProperty(e.object, "version", NpHost::text("2")));
    QVERIFY(!m_host->lastException().empty());
    QVERIFY(!m_host->setProperty(e.object, "onrecvdata", NpHost::text("not a function")));
    QVERIFY(!m_host->invoke(e.object, "nosuch", {}, nullptr));

    // None of them sent anything; the next good call is the first line.
    QVERIFY(callBool(e.object, "writeUser", { NpHost::text("ok") }));
    QString line;
    QVERIFY(service.waitForLine("line 1 ", &line));
    QCOMPARE(line.mid(7), QString(R"({"message":{"info":"ok"},"type":5})"));
    destroyElement(e);
}

// A thousand connect and disconnect pairs on one element must leave the thread and descriptor
// counts where they started, with no error code set.
void TestNpzvlib::thousandCyclesNeitherHangNorLeak()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Element e = createElement();
    const int threads = runningThreads();
    const int fds = openDescriptors();
    for (int i = 1; i <= 1000; ++i) {
        QVERIFY(callBool(e.object, "connect"));
        QVERIFY(m_host->invoke(e.object, "disconnect", {}, nullptr));
        // Keep to the service's pace, or its backlog fills and the pipe is
        // busy (a real answer, but not what this looks at).
        if (i % 10 == 0)
            QVERIFY(service.waitForLine("paired " + QString::number(i)));
    }
    QCOMPARE(runningThreads(), threads);
    QCOMPARE(openDescriptors(), fds);
    QCOMPARE(callInt(e.object, "getLastErrorCode"), 0);
    destroyElement(e);
}

// The service numbers the two elements' connections 1 and 2 in the order they pair. Disconnecting
// a stops only a's writes, and b's write is logged under b's number, 2.
void TestNpzvlib::twoElementsAreIndependent()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    Element a = createElement();
    Element b = createElement();
    QVERIFY(a.object && b.object && a.object != b.object);
    QVERIFY(callBool(a.object, "connect"));
    QVERIFY(service.waitForLine("paired 1"));
    QVERIFY(callBool(b.object, "connect"));
    QVERIFY(service.waitForLine("paired 2"));
    QVERIFY(callBool(a.object, "writeUser", { NpHost::text("from a") }));
    QVERIFY(service.waitForLine("line 1 "));
    m_host->invoke(a.object, "disconnect", {}, nullptr);
    QVERIFY(service.waitForLine("disconnected"));
    QVERIFY(!callBool(a.object, "writeUser", { NpHost::text("a again") }));
    QVERIFY(callBool(b.object, "writeUser", { NpHost::text("from b") }));
    QString line;
    QVERIFY(service.waitForLine("line 2 ", &line));
    QCOMPARE(line.mid(7), QString(R"({"message":{"info":"from b"},"type":5})"));
    destroyElement(a);
    destroyElement(b);
}

// Destroys an instance while the service floods it with lines. No handler may run afterwards, no
// thread may remain, and the service must see the disconnect. The object the page still holds must
// answer with a script error. Every object made here is released, so the live count returns to its
// starting value.
void TestNpzvlib::destroyingWhileFloodedRunsNoHandlerAfterwards()
{
    LocalServiceProcess service;
    QVERIFY(service.started());
    const int objectsBefore = m_host->liveObjects();
    const int threads = runningThreads();
    int calls = 0;
    Element e = createElement();
    PageObject handler { m_host.get(), m_host->makeFunction([&](const NpHost::Call&) { ++calls; }) };
    QVERIFY(m_host->setProperty(e.object, "onrecvdata", NpHost::object(handler.object)));
    QVERIFY(callBool(e.object, "connect"));
    QVERIFY(service.waitForLine("paired 1"));
    QVERIFY(service.run("flood"));
    // More than 500 calls means events are arriving steadily when the instance is destroyed.
    QVERIFY(m_host->runUntil([&] { return calls > 500; }, 10000));

    // The page keeps its reference to the object past the element's end.
    NPObject* kept = e.object;
    // Nulled so nothing else releases it, since the test releases it itself further down.
    e.object = nullptr;
    m_host->destroy(e.instance);
    e.instance = nullptr;
    // The instance's threads must be gone by the time destroy returns.
    QCOMPARE(runningThreads(), threads);
    const int atDestroy = calls;
    // Calls queued before the end still run in this host; they must do
    // nothing now.
    for (int i = 0; i < 20; ++i)
        m_host->runPending(10);
    QCOMPARE(calls, atDestroy);
    QVERIFY(service.waitForLine("disconnected"));

    // The kept object answers with a script error, not a crash.
    QVERIFY(!m_host->invoke(kept, "writeUser", { NpHost::text("late") }, nullptr));
    QVERIFY(!m_host->lastException().empty());
    m_host->release(kept);
    // Released by hand and nulled, so PageObject's destructor skips it and the live count below
    // already reflects this release.
    handler.host->release(handler.object);
    handler.object = nullptr;
    QCOMPARE(m_host->liveObjects(), objectsBefore);
}

QTEST_GUILESS_MAIN(TestNpzvlib)
#include "tst_npzvlib.moc"
