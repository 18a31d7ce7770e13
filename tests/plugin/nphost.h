#pragma once

#include "platform/npapi/npapi.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QLibrary;

// A small NPAPI browser for tests: loads a plug-in library with dlopen,
// makes instances, scripts their objects the way a page does, and runs the
// plug-in's asynchronous calls on its own main thread (the thread that made
// the host). It is a harsh browser on purpose: asynchronous calls still run
// after their instance is destroyed.
class NpHost
{
public:
    NpHost();
    ~NpHost();

    bool load(const std::string& libraryPath, std::string* error);
    const char* mimeDescription() const;
    NPError libraryValue(NPPVariable variable, void* value) const;

    struct Instance {
        NPP_t npp {};
        bool askedWindowless = false;
    };
    Instance* create(const std::string& mimeType, const std::map<std::string, std::string>& params, NPError* err);
    NPError setWindow(Instance* instance, void* nativeWindow, unsigned width, unsigned height);
    NPError destroy(Instance* instance);
    // The instance's script object, with a reference for the caller.
    NPObject* scriptable(Instance* instance);

    // Page values. Text is kept by the host until it is destroyed.
    static NPVariant text(const std::string& s);
    static NPVariant number(int i);
    static NPVariant object(NPObject* o);
    static NPVariant null();
    static std::string toText(const NPVariant& v);

    // The page's calls; false when the plug-in raised a script error
    // (lastException() tells which).
    bool invoke(NPObject* object, const std::string& method, const std::vector<NPVariant>& args, NPVariant* result);
    bool getProperty(NPObject* object, const std::string& name, NPVariant* result);
    bool setProperty(NPObject* object, const std::string& name, const NPVariant& value);
    bool hasMethod(NPObject* object, const std::string& name);
    bool hasProperty(NPObject* object, const std::string& name);
    void release(NPObject* object);
    void releaseValue(NPVariant* value);
    std::string lastException() const { return m_lastException; }

    // A page function: records every call it gets.
    struct Call {
        std::vector<std::string> args;
        std::thread::id thread;
    };
    NPObject* makeFunction(std::function<void(const Call&)> onCall = {});

    // Runs the asynchronous calls that are queued, waiting up to waitMs for
    // the first. Returns how many ran.
    int runPending(int waitMs);
    // Runs asynchronous calls until pred() holds or timeoutMs pass.
    bool runUntil(const std::function<bool()>& pred, int timeoutMs);

    // Browser calls made off the main thread (only the asynchronous call is
    // allowed there).
    int offThreadCalls() const { return m_offThreadCalls; }
    // Script objects that are still allocated.
    int liveObjects() const { return m_liveObjects; }

private:
    friend struct NpHostCallbacks;

    void checkThread();

    QLibrary* m_library = nullptr;
    NPNetscapeFuncs m_browser {};
    NPPluginFuncs m_plugin {};
    NP_ShutdownFunc m_shutdown = nullptr;
    NP_GetMIMEDescriptionFunc m_mime = nullptr;
    NP_GetValueFunc m_getValue = nullptr;
    std::thread::id m_mainThread;
    std::vector<std::unique_ptr<Instance>> m_instances;
    std::map<std::string, std::unique_ptr<std::string>> m_identifiers;
    std::string m_lastException;
    int m_offThreadCalls = 0;
    int m_liveObjects = 0;

    std::mutex m_asyncMutex;
    std::condition_variable m_asyncReady;
    std::deque<std::pair<void (*)(void*), void*>> m_async;
};
