/*
 * Implements the browser-facing NPP entry points. fillPluginFuncs hands the browser a table of the
 * static functions below, and each instance they create keeps an Instance record in NPP::pdata.
 * nppNew asks the factory for a PluginCore, gives it a NpapiBrowserHost and the page parameters
 * keyed in lower case, and calls onPluginReady at once for a windowless plug-in; a windowed one
 * becomes ready on its first real window in nppSetWindow. nppGetValue builds the scriptable object
 * lazily from the root JSAPI. nppDestroy tears down in a fixed order: window and plug-in shutdown,
 * host shutdown, scriptable invalidation and release, then the plug-in and the retained objects.
 */
#include "platform/pluginkit/npapi/npplugin.h"

#include "platform/pluginkit/factorybase.h"
#include "platform/pluginkit/npapi/npbrowser.h"
#include "platform/pluginkit/npapi/nphost.h"
#include "platform/pluginkit/npapi/npscriptable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace FB {
namespace Npapi {

namespace {

// What the kit keeps per instance, in NPP::pdata.
struct Instance {
    // Created by the factory in nppNew and reset in nppDestroy before the host frees its retained
    // objects.
    PluginCorePtr plugin;
    std::shared_ptr<NpapiBrowserHost> host;
    // Owned here, while the plug-in holds only the raw pointer passed to SetWindow, so ClearWindow
    // must run before this is replaced or reset.
    std::unique_ptr<PluginWindow> window;
    // Holds one reference from creation until nppDestroy releases it; each nppGetValue caller gets
    // a reference of its own.
    NPJavascriptObject* scriptable = nullptr;
    // Set when onPluginReady is called, so it is called at most once per instance, from nppNew or
    // from nppSetWindow.
    bool ready = false;
};

Instance* instanceOf(NPP npp)
{
    // Null for a null NPP or for an instance whose pdata nppDestroy has already cleared.
    return npp ? static_cast<Instance*>(npp->pdata) : nullptr;
}

std::string lower(std::string s)
{
    // The cast through unsigned char keeps tolower from getting a negative char value, for which
    // it is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

NPError nppNew(NPMIMEType pluginType, NPP npp, std::uint16_t, std::int16_t argc, char* argn[], char* argv[],
               NPSavedData*)
{
    if (!npp)
        return NPERR_INVALID_INSTANCE_ERROR;
    // The browser's function table must already be held, since creation calls into it.
    if (!haveBrowser())
        return NPERR_INVALID_FUNCTABLE_ERROR;
    try {
        // Kept in a unique_ptr until the end, so an early return or an exception frees the partly
        // built instance.
        auto inst = std::make_unique<Instance>();
        const FactoryBasePtr factory = getFactoryInstance();
        // A null MIME type is passed as empty text; a missing factory or a null plug-in ends
        // creation with a generic error.
        inst->plugin = factory ? factory->createPlugin(pluginType ? pluginType : "") : PluginCorePtr();
        if (!inst->plugin)
            return NPERR_GENERIC_ERROR;
        inst->host = std::make_shared<NpapiBrowserHost>(npp);
        std::map<std::string, std::string> params;
        // Names are lower-cased, so "Windowless" and "windowless" land on one key and the later
        // one wins; a null value becomes empty text.
        for (int i = 0; i < argc; ++i) {
            if (argn && argn[i])
                params[lower(argn[i])] = (argv && argv[i]) ? argv[i] : "";
        }
        // Host and parameters go in before isWindowless, because the default isWindowless reads
        // the "windowless" parameter.
        inst->plugin->SetHost(inst->host);
        inst->plugin->setParams(params);
        if (inst->plugin->isWindowless()) {
            // A null NPPVpluginWindowBool value declares the plug-in windowless; with no window to
            // wait for, it is ready now.
            browser().setvalue(npp, NPPVpluginWindowBool, nullptr);
            inst->ready = true;
        }
        // pdata is set before onPluginReady, so handlers reached from inside onPluginReady find
        // the instance.
        npp->pdata = inst.release();
        Instance* created = instanceOf(npp);
        if (created->ready)
            created->plugin->onPluginReady();
        return NPERR_NO_ERROR;
    } catch (const std::bad_alloc&) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    } catch (...) {
        // No exception reaches the browser; each one becomes an NPError.
        return NPERR_GENERIC_ERROR;
    }
}

NPError nppDestroy(NPP npp, NPSavedData** save)
{
    // No saved data is kept between instances.
    if (save)
        *save = nullptr;
    Instance* inst = instanceOf(npp);
    if (!inst)
        return NPERR_INVALID_INSTANCE_ERROR;
    // Cleared first, so any NPP call arriving during teardown finds no instance.
    npp->pdata = nullptr;
    // Exceptions from the plug-in's own teardown are swallowed so the rest of the teardown still
    // runs.
    try {
        inst->plugin->ClearWindow();
        inst->plugin->shutdown();
    } catch (...) {
    }
    // Nothing queued for the page runs after this.
    inst->host->shutdown();
    // The page may keep the scriptable object after the instance ends; invalidate drops its JSAPI
    // so later calls fail, then the instance's own reference is released.
    if (inst->scriptable) {
        inst->scriptable->invalidate();
        browser().releaseobject(inst->scriptable);
        inst->scriptable = nullptr;
    }
    try {
        // Dropping the plug-in may run its destructor; the host's retained objects are freed only
        // after it.
        inst->plugin.reset();
        inst->host->freeRetainedObjects();
    } catch (...) {
    }
    delete inst;
    return NPERR_NO_ERROR;
}

NPError nppSetWindow(NPP npp, NPWindow* window)
{
    Instance* inst = instanceOf(npp);
    if (!inst)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        // A null window or native handle means the browser took the window away; the plug-in is
        // detached before the PluginWindow it points at is deleted.
        if (!window || !window->window) {
            inst->plugin->ClearWindow();
            inst->window.reset();
            return NPERR_NO_ERROR;
        }
        // A new native handle gets a new PluginWindow; the same handle only updates the size.
        if (!inst->window || inst->window->getNativeWindow() != window->window) {
            // Detach from the old window before the assignment below deletes it.
            inst->plugin->ClearWindow();
            inst->window = getFactoryInstance()->createPluginWindow(window->window);
            inst->window->setSize(window->width, window->height);
            inst->plugin->SetWindow(inst->window.get());
        } else {
            inst->window->setSize(window->width, window->height);
        }
        // A windowed plug-in becomes ready on its first real window.
        if (!inst->ready) {
            inst->ready = true;
            inst->plugin->onPluginReady();
        }
        return NPERR_NO_ERROR;
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}

// Streams are refused; the stream, print, event and notify handlers below do nothing.
NPError nppNewStream(NPP, NPMIMEType, NPStream*, NPBool, std::uint16_t*)
{
    return NPERR_GENERIC_ERROR;
}

NPError nppDestroyStream(NPP, NPStream*, NPReason)
{
    return NPERR_NO_ERROR;
}

void nppStreamAsFile(NPP, NPStream*, const char*)
{
}

std::int32_t nppWriteReady(NPP, NPStream*)
{
    return 0;
}

std::int32_t nppWrite(NPP, NPStream*, std::int32_t, std::int32_t, void*)
{
    // A negative result asks the browser to end the stream.
    return -1;
}

void nppPrint(NPP, NPPrint*)
{
}

std::int16_t nppHandleEvent(NPP, void*)
{
    // 0 reports the event as not handled.
    return 0;
}

void nppUrlNotify(NPP, const char*, NPReason, void*)
{
}

NPError nppGetValue(NPP npp, NPPVariable variable, void* value)
{
    if (!value)
        return NPERR_INVALID_PARAM;
    // Name and description are answered without an instance, so this works before any instance
    // exists.
    if (const char* text = staticText(variable)) {
        *static_cast<const char**>(value) = text;
        return NPERR_NO_ERROR;
    }
    // XEmbed is always claimed.
    if (variable == NPPVpluginNeedsXEmbed) {
        *static_cast<NPBool*>(value) = 1;
        return NPERR_NO_ERROR;
    }
    if (variable != NPPVpluginScriptableNPObject)
        return NPERR_GENERIC_ERROR;
    Instance* inst = instanceOf(npp);
    if (!inst)
        return NPERR_INVALID_INSTANCE_ERROR;
    try {
        // Built once per instance, on the first request.
        if (!inst->scriptable) {
            const JSAPIPtr api = inst->plugin->getRootJSAPI();
            if (!api)
                return NPERR_GENERIC_ERROR;
            inst->scriptable = NPJavascriptObject::create(npp, inst->host, api);
            if (!inst->scriptable)
                return NPERR_OUT_OF_MEMORY_ERROR;
        }
        // The caller gets its own reference.
        *static_cast<NPObject**>(value) = browser().retainobject(inst->scriptable);
        return NPERR_NO_ERROR;
    } catch (const std::bad_alloc&) {
        return NPERR_OUT_OF_MEMORY_ERROR;
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}

NPError nppSetValue(NPP, NPNVariable, void*)
{
    return NPERR_GENERIC_ERROR;
}

} // namespace

void fillPluginFuncs(NPPluginFuncs* funcs)
{
    // Built at full size in a local table, then only the part that fits the browser's table is
    // copied.
    NPPluginFuncs mine;
    std::memset(&mine, 0, sizeof(mine));
    mine.size = sizeof(NPPluginFuncs);
    // Major version in the high byte, minor in the low, so major 0 and minor 27 give 27.
    mine.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    mine.newp = nppNew;
    mine.destroy = nppDestroy;
    mine.setwindow = nppSetWindow;
    mine.newstream = nppNewStream;
    mine.destroystream = nppDestroyStream;
    mine.asfile = nppStreamAsFile;
    mine.writeready = nppWriteReady;
    mine.write = nppWrite;
    mine.print = nppPrint;
    mine.event = nppHandleEvent;
    mine.urlnotify = nppUrlNotify;
    mine.getvalue = nppGetValue;
    mine.setvalue = nppSetValue;
    // Never write past the table the browser has.
    const std::size_t room = funcs->size ? std::min<std::size_t>(funcs->size, sizeof(mine)) : sizeof(mine);
    std::memcpy(funcs, &mine, room);
    // A size of 0 from the browser is taken as room for the whole table; the size actually written
    // is reported back.
    funcs->size = static_cast<std::uint16_t>(room);
}

const char* staticText(NPPVariable variable)
{
    // Function-local statics are computed on first call and kept until unload, so the returned
    // pointers stay valid.
    static const std::string name = getPluginName();
    static const std::string description = [] {
        // The description of the first MIME type in the list.
        const std::string list = getMimeDescriptionList();
        // Text up to the first ':' is the MIME type; with no ':' the whole list is used, so
        // "application/x-a:a:A" gives "application/x-a".
        return getPluginDescription(list.substr(0, list.find(':')));
    }();
    switch (variable) {
    case NPPVpluginNameString:
        return name.c_str();
    case NPPVpluginDescriptionString:
        return description.c_str();
    default:
        return nullptr;
    }
}

} // namespace Npapi
} // namespace FB
