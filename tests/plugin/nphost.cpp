/*
 * Plays the browser side of NPAPI for plugin tests. NpHost loads the plugin library, hands it a
 * function table of NpHostCallbacks statics, and drives the plugin's instance, scripting and async
 * entry points. The callbacks reach the host through g_host, set by the constructor and cleared by
 * the destructor, so they serve the most recent NpHost. Callbacks a browser allows only on its
 * main thread call checkThread(), which counts rather than rejects calls from elsewhere.
 * pluginthreadasynccall queues work that runPending() and runUntil() run on the test's thread.
 */
#include "nphost.h"

#include <QLibrary>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>

namespace {

NpHost* g_host = nullptr;
// A std::list, so earlier strings never move as new ones are added; text() hands out pointers into
// them.
std::list<std::string> g_texts;

// The NPObject comes first, so the pointer the plugin holds is this object; onCall gets each
// default call.
struct FunctionObject : NPObject {
    std::function<void(const NpHost::Call&)> onCall;
};

} // namespace

struct NpHostCallbacks {
    // A request for zero bytes still gets one, so a non-null pointer comes back.
    static void* memalloc(std::uint32_t size) { return std::malloc(size ? size : 1); }
    static void memfree(void* p) { std::free(p); }

    // Only two variables are answered; any other gets NPERR_GENERIC_ERROR.
    static NPError getvalue(NPP, NPNVariable variable, void* value)
    {
        g_host->checkThread();
        switch (variable) {
        case NPNVToolkit:
            *static_cast<int*>(value) = 2;
            return NPERR_NO_ERROR;
        case NPNVSupportsXEmbedBool:
            *static_cast<NPBool*>(value) = 1;
            return NPERR_NO_ERROR;
        default:
            return NPERR_GENERIC_ERROR;
        }
    }

    static NPError setvalue(NPP npp, NPPVariable variable, void* value)
    {
        g_host->checkThread();
        // Setting the window flag to null (false) marks the matching instance as windowless. Every
        // other variable is accepted and ignored.
        if (variable == NPPVpluginWindowBool && value == nullptr) {
            for (auto& inst : g_host->m_instances)
                if (&inst->npp == npp)
                    inst->askedWindowless = true;
        }
        return NPERR_NO_ERROR;
    }

    // Each name maps to one heap string whose address is the identifier. The same name thus always
    // gives the same NPIdentifier, valid for the host's life.
    static NPIdentifier getstringidentifier(const NPUTF8* name)
    {
        g_host->checkThread();
        auto& slot = g_host->m_identifiers[name];
        if (!slot)
            slot = std::make_unique<std::string>(name);
        return slot.get();
    }

    static void getstringidentifiers(const NPUTF8** names, std::int32_t count, NPIdentifier* ids)
    {
        for (std::int32_t i = 0; i < count; ++i)
            ids[i] = getstringidentifier(names[i]);
    }

    // An integer maps to the identifier of its decimal string, so getintidentifier(3) equals
    // getstringidentifier("3"). That is why every identifier counts as a string.
    static NPIdentifier getintidentifier(std::int32_t i) { return getstringidentifier(std::to_string(i).c_str()); }
    static bool identifierisstring(NPIdentifier) { return true; }

    // The copy is malloc'd, so the plugin can free it with memfree.
    static NPUTF8* utf8fromidentifier(NPIdentifier id)
    {
        g_host->checkThread();
        const std::string* s = static_cast<const std::string*>(id);
        char* out = static_cast<char*>(std::malloc(s->size() + 1));
        std::memcpy(out, s->c_str(), s->size() + 1);
        return out;
    }

    // atoi gives 0 for a name that is not a number.
    static std::int32_t intfromidentifier(NPIdentifier id) { return std::atoi(static_cast<const std::string*>(id)->c_str()); }

    // Uses the class's allocate when it has one, else a bare NPObject. The host then sets the
    // class and a reference count of 1, and counts the object as live.
    static NPObject* createobject(NPP npp, NPClass* cls)
    {
        g_host->checkThread();
        NPObject* o = cls->allocate ? cls->allocate(npp, cls) : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
        if (!o)
            return nullptr;
        o->_class = cls;
        o->referenceCount = 1;
        ++g_host->m_liveObjects;
        return o;
    }

    static NPObject* retainobject(NPObject* o)
    {
        g_host->checkThread();
        if (o)
            ++o->referenceCount;
        return o;
    }

    // At zero references the object is removed from the live count and destroyed, by the class's
    // deallocate or by free, to match createobject.
    static void releaseobject(NPObject* o)
    {
        g_host->checkThread();
        if (!o || --o->referenceCount != 0)
            return;
        --g_host->m_liveObjects;
        if (o->_class->deallocate)
            o->_class->deallocate(o);
        else
            std::free(o);
    }

    // This and the forwarders below call the class's hook when it has one; a missing hook gives
    // false.
    static bool invoke(NPP, NPObject* o, NPIdentifier id, const NPVariant* args, std::uint32_t n, NPVariant* r)
    {
        g_host->checkThread();
        return o->_class->invoke && o->_class->invoke(o, id, args, n, r);
    }

    static bool invokeDefault(NPP, NPObject* o, const NPVariant* args, std::uint32_t n, NPVariant* r)
    {
        g_host->checkThread();
        return o->_class->invokeDefault && o->_class->invokeDefault(o, args, n, r);
    }

    static bool getproperty(NPP, NPObject* o, NPIdentifier id, NPVariant* r)
    {
        g_host->checkThread();
        return o->_class->getProperty && o->_class->getProperty(o, id, r);
    }

    static bool setproperty(NPP, NPObject* o, NPIdentifier id, const NPVariant* v)
    {
        g_host->checkThread();
        return o->_class->setProperty && o->_class->setProperty(o, id, v);
    }

    static bool hasproperty(NPP, NPObject* o, NPIdentifier id)
    {
        g_host->checkThread();
        return o->_class->hasProperty && o->_class->hasProperty(o, id);
    }

    static bool hasmethod(NPP, NPObject* o, NPIdentifier id)
    {
        g_host->checkThread();
        return o->_class->hasMethod && o->_class->hasMethod(o, id);
    }

    // Strings are freed with std::free, so they must come from memalloc, not from text(). The
    // variant always ends as void.
    static void releasevariantvalue(NPVariant* v)
    {
        g_host->checkThread();
        if (v->type == NPVariantType_String)
            std::free(const_cast<NPUTF8*>(v->value.stringValue.UTF8Characters));
        else if (v->type == NPVariantType_Object)
            releaseobject(v->value.objectValue);
        v->type = NPVariantType_Void;
    }

    static void setexception(NPObject*, const NPUTF8* message)
    {
        g_host->checkThread();
        // Only the last message is kept; the host's invoke, getProperty and setProperty clear it
        // first.
        g_host->m_lastException = message ? message : "";
    }

    // May be called from any thread, so it makes no checkThread() call. It queues the work under
    // m_asyncMutex and wakes a runPending() that waits for work.
    static void pluginthreadasynccall(NPP, void (*func)(void*), void* data)
    {
        std::lock_guard<std::mutex> lock(g_host->m_asyncMutex);
        g_host->m_async.emplace_back(func, data);
        g_host->m_asyncReady.notify_all();
    }

    // The page functions' class.
    static NPObject* allocateFunction(NPP, NPClass*) { return new FunctionObject; }
    static void deallocateFunction(NPObject* o) { delete static_cast<FunctionObject*>(o); }
    // Turns each argument into text, notes the calling thread, and always answers void and true;
    // the callback, if set, gets the Call.
    static bool callFunction(NPObject* o, const NPVariant* args, std::uint32_t n, NPVariant* r)
    {
        NpHost::Call call;
        call.thread = std::this_thread::get_id();
        for (std::uint32_t i = 0; i < n; ++i)
            call.args.push_back(NpHost::toText(args[i]));
        r->type = NPVariantType_Void;
        auto* f = static_cast<FunctionObject*>(o);
        if (f->onCall)
            f->onCall(call);
        return true;
    }
};

namespace {

// Only allocate, deallocate and invokeDefault are set. Method and property calls on a page
// function therefore fail.
NPClass g_functionClass = {
    NP_CLASS_STRUCT_VERSION,
    NpHostCallbacks::allocateFunction,
    NpHostCallbacks::deallocateFunction,
    nullptr,
    nullptr,
    nullptr,
    NpHostCallbacks::callFunction,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

// The creating thread becomes the main thread that checkThread() compares against. The table is
// built once and passed to NP_Initialize in load().
NpHost::NpHost() : m_mainThread(std::this_thread::get_id())
{
    g_host = this;
    m_browser.size = sizeof(m_browser);
    m_browser.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    m_browser.memalloc = NpHostCallbacks::memalloc;
    m_browser.memfree = NpHostCallbacks::memfree;
    m_browser.getvalue = NpHostCallbacks::getvalue;
    m_browser.setvalue = NpHostCallbacks::setvalue;
    m_browser.getstringidentifier = NpHostCallbacks::getstringidentifier;
    m_browser.getstringidentifiers = NpHostCallbacks::getstringidentifiers;
    m_browser.getintidentifier = NpHostCallbacks::getintidentifier;
    m_browser.identifierisstring = NpHostCallbacks::identifierisstring;
    m_browser.utf8fromidentifier = NpHostCallbacks::utf8fromidentifier;
    m_browser.intfromidentifier = NpHostCallbacks::intfromidentifier;
    m_browser.createobject = NpHostCallbacks::createobject;
    m_browser.retainobject = NpHostCallbacks::retainobject;
    m_browser.releaseobject = NpHostCallbacks::releaseobject;
    m_browser.invoke = NpHostCallbacks::invoke;
    m_browser.invokeDefault = NpHostCallbacks::invokeDefault;
    m_browser.getproperty = NpHostCallbacks::getproperty;
    m_browser.setproperty = NpHostCallbacks::setproperty;
    m_browser.hasproperty = NpHostCallbacks::hasproperty;
    m_browser.hasmethod = NpHostCallbacks::hasmethod;
    m_browser.releasevariantvalue = NpHostCallbacks::releasevariantvalue;
    m_browser.setexception = NpHostCallbacks::setexception;
    m_browser.pluginthreadasynccall = NpHostCallbacks::pluginthreadasynccall;
}

NpHost::~NpHost()
{
    // Instances still holding plugin data are destroyed first. NP_Shutdown runs only if load() got
    // that far, and the library is unloaded last.
    for (auto& inst : m_instances)
        if (inst->npp.pdata)
            m_plugin.destroy(&inst->npp, nullptr);
    // Late calls still run, as a careless browser would run them.
    runPending(0);
    if (m_shutdown)
        m_shutdown();
    if (m_library) {
        m_library->unload();
        delete m_library;
    }
    g_texts.clear();
    g_host = nullptr;
}

void NpHost::checkThread()
{
    // Counts rather than fails, so a test can assert the count stays zero.
    if (std::this_thread::get_id() != m_mainThread)
        ++m_offThreadCalls;
}

// All four entry points are required. After a failed NP_Initialize, m_shutdown is cleared so the
// destructor does not call NP_Shutdown.
bool NpHost::load(const std::string& libraryPath, std::string* error)
{
    // QLibrary is dlopen with the browser's flags (now, local).
    m_library = new QLibrary(QString::fromStdString(libraryPath));
    m_library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!m_library->load()) {
        *error = m_library->errorString().toStdString();
        return false;
    }
    auto init = reinterpret_cast<NP_InitializeFunc>(m_library->resolve("NP_Initialize"));
    m_shutdown = reinterpret_cast<NP_ShutdownFunc>(m_library->resolve("NP_Shutdown"));
    m_mime = reinterpret_cast<NP_GetMIMEDescriptionFunc>(m_library->resolve("NP_GetMIMEDescription"));
    m_getValue = reinterpret_cast<NP_GetValueFunc>(m_library->resolve("NP_GetValue"));
    if (!init || !m_shutdown || !m_mime || !m_getValue) {
        *error = "an entry point is missing";
        return false;
    }
    m_plugin.size = sizeof(m_plugin);
    const NPError err = init(&m_browser, &m_plugin);
    if (err != NPERR_NO_ERROR) {
        *error = "NP_Initialize failed: " + std::to_string(err);
        m_shutdown = nullptr;
        return false;
    }
    return true;
}

const char* NpHost::mimeDescription() const
{
    return m_mime();
}

NPError NpHost::libraryValue(NPPVariable variable, void* value) const
{
    return m_getValue(nullptr, variable, value);
}

// Parameter strings are copied into a std::list so the char pointers stay put as more are added;
// they live only for this call. The instance is stored before NPP_New, so its npp address stays
// fixed. On failure it stays stored, and nullptr is returned.
NpHost::Instance* NpHost::create(const std::string& mimeType, const std::map<std::string, std::string>& params,
                                 NPError* err)
{
    auto inst = std::make_unique<Instance>();
    std::vector<char*> names;
    std::vector<char*> values;
    std::list<std::string> keep;
    for (const auto& p : params) {
        keep.push_back(p.first);
        names.push_back(&keep.back()[0]);
        keep.push_back(p.second);
        values.push_back(&keep.back()[0]);
    }
    std::string mime = mimeType;
    m_instances.push_back(std::move(inst));
    Instance* created = m_instances.back().get();
    *err = m_plugin.newp(&mime[0], &created->npp, NP_EMBED, static_cast<std::int16_t>(names.size()), names.data(),
                         values.data(), nullptr);
    return *err == NPERR_NO_ERROR ? created : nullptr;
}

NPError NpHost::setWindow(Instance* instance, void* nativeWindow, unsigned width, unsigned height)
{
    NPWindow window {};
    window.window = nativeWindow;
    window.width = width;
    window.height = height;
    window.type = NPWindowTypeWindow;
    return m_plugin.setwindow(&instance->npp, &window);
}

NPError NpHost::destroy(Instance* instance)
{
    return m_plugin.destroy(&instance->npp, nullptr);
}

NPObject* NpHost::scriptable(Instance* instance)
{
    NPObject* o = nullptr;
    // Gives nullptr when the plugin's getvalue reports an error.
    if (m_plugin.getvalue(&instance->npp, NPPVpluginScriptableNPObject, &o) != NPERR_NO_ERROR)
        return nullptr;
    return o;
}

// The variant points into g_texts and stays valid until the host is destroyed, so it must not go
// to releaseValue.
NPVariant NpHost::text(const std::string& s)
{
    g_texts.push_back(s);
    NPVariant v;
    v.type = NPVariantType_String;
    v.value.stringValue.UTF8Characters = g_texts.back().data();
    v.value.stringValue.UTF8Length = static_cast<std::uint32_t>(s.size());
    return v;
}

NPVariant NpHost::number(int i)
{
    NPVariant v;
    v.type = NPVariantType_Int32;
    v.value.intValue = i;
    return v;
}

NPVariant NpHost::object(NPObject* o)
{
    NPVariant v;
    v.type = NPVariantType_Object;
    v.value.objectValue = o;
    return v;
}

NPVariant NpHost::null()
{
    NPVariant v;
    v.type = NPVariantType_Null;
    v.value.objectValue = nullptr;
    return v;
}

// Doubles use std::to_string, so 1.5 gives "1.500000"; strings use their stated length, not a
// terminator.
std::string NpHost::toText(const NPVariant& v)
{
    switch (v.type) {
    case NPVariantType_Void:
        return "undefined";
    case NPVariantType_Null:
        return "null";
    case NPVariantType_Bool:
        return v.value.boolValue ? "true" : "false";
    case NPVariantType_Int32:
        return std::to_string(v.value.intValue);
    case NPVariantType_Double:
        return std::to_string(v.value.doubleValue);
    case NPVariantType_String:
        return std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
    case NPVariantType_Object:
        return "[object]";
    }
    return std::string();
}

bool NpHost::invoke(NPObject* object, const std::string& method, const std::vector<NPVariant>& args,
                    NPVariant* result)
{
    m_lastException.clear();
    NPVariant scratch;
    // With no result pointer, a successful call's result lands in scratch and is released here;
    // otherwise the caller owns it.
    NPVariant* r = result ? result : &scratch;
    r->type = NPVariantType_Void;
    const bool ok = object->_class->invoke(object, NpHostCallbacks::getstringidentifier(method.c_str()), args.data(),
                                           static_cast<std::uint32_t>(args.size()), r);
    if (ok && !result)
        releaseValue(&scratch);
    return ok;
}

bool NpHost::getProperty(NPObject* object, const std::string& name, NPVariant* result)
{
    m_lastException.clear();
    result->type = NPVariantType_Void;
    return object->_class->getProperty(object, NpHostCallbacks::getstringidentifier(name.c_str()), result);
}

bool NpHost::setProperty(NPObject* object, const std::string& name, const NPVariant& value)
{
    m_lastException.clear();
    return object->_class->setProperty(object, NpHostCallbacks::getstringidentifier(name.c_str()), &value);
}

bool NpHost::hasMethod(NPObject* object, const std::string& name)
{
    return object->_class->hasMethod(object, NpHostCallbacks::getstringidentifier(name.c_str()));
}

bool NpHost::hasProperty(NPObject* object, const std::string& name)
{
    return object->_class->hasProperty(object, NpHostCallbacks::getstringidentifier(name.c_str()));
}

void NpHost::release(NPObject* object)
{
    NpHostCallbacks::releaseobject(object);
}

void NpHost::releaseValue(NPVariant* value)
{
    NpHostCallbacks::releasevariantvalue(value);
}

// Made through createobject, so it counts as live and is freed by release() once no references
// remain.
NPObject* NpHost::makeFunction(std::function<void(const Call&)> onCall)
{
    auto* f = static_cast<FunctionObject*>(NpHostCallbacks::createobject(nullptr, &g_functionClass));
    f->onCall = std::move(onCall);
    return f;
}

// Waits up to waitMs only when the queue is empty. It then takes the whole queue and runs it
// outside the lock, so calls queued while running wait for the next pass.
int NpHost::runPending(int waitMs)
{
    std::deque<std::pair<void (*)(void*), void*>> calls;
    {
        std::unique_lock<std::mutex> lock(m_asyncMutex);
        if (m_async.empty() && waitMs > 0)
            m_asyncReady.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_async.empty(); });
        calls.swap(m_async);
    }
    for (const auto& call : calls)
        call.first(call.second);
    return static_cast<int>(calls.size());
}

// pred is checked first, so a predicate that already holds returns at once. Otherwise queued calls
// run in waits of up to 10 ms until pred holds or the deadline passes.
bool NpHost::runUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        runPending(10);
    }
    return true;
}
