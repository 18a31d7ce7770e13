/*
 * Implements the NPClass behind NPJavascriptObject. The browser calls these hooks, and each
 * forwards to the object's JSAPI, converting NPVariant arguments to variants and the result back.
 * create has the browser allocate the object through allocateObject, fills in npp, api and host,
 * and registers it with the host; deallocateObject unregisters it. Errors reach the page as
 * exceptions through setexception, and once invalidate has dropped the JSAPI, calls raise an
 * exception or report no member.
 */
#include "platform/pluginkit/npapi/npscriptable.h"

#include "platform/pluginkit/npapi/npbrowser.h"
#include "platform/pluginkit/npapi/nphost.h"

#include <new>
#include <vector>

namespace FB {
namespace Npapi {

namespace {

NPJavascriptObject* self(NPObject* o)
{
    // Valid because every object of g_class is allocated as an NPJavascriptObject in
    // allocateObject.
    return static_cast<NPJavascriptObject*>(o);
}

NPObject* allocateObject(NPP, NPClass*)
{
    // nothrow, so a failed allocation yields null for createobject to report instead of an
    // exception crossing into the browser.
    return new (std::nothrow) NPJavascriptObject;
}

void deallocateObject(NPObject* o)
{
    NPJavascriptObject* obj = self(o);
    // The host may already be gone, and then there is nothing to unregister.
    if (const auto host = obj->host.lock())
        host->forget(obj);
    delete obj;
}

void invalidateObject(NPObject* o)
{
    self(o)->invalidate();
}

bool raise(NPObject* o, const std::string& message)
{
    // Always returns false, so a hook can return raise(...) as its failure result.
    browser().setexception(o, message.c_str());
    return false;
}

bool hasMethod(NPObject* o, NPIdentifier name)
{
    try {
        const JSAPIPtr api = self(o)->api;
        // A missing name, a dropped JSAPI or any exception all answer no.
        return api && api->HasMethod(identifierName(name));
    } catch (...) {
        return false;
    }
}

bool invoke(NPObject* o, NPIdentifier name, const NPVariant* args, std::uint32_t argCount, NPVariant* result)
{
    try {
        const JSAPIPtr api = self(o)->api;
        if (!api)
            return raise(o, "The plug-in is gone");
        VariantList in;
        in.reserve(argCount);
        for (std::uint32_t i = 0; i < argCount; ++i)
            in.push_back(toVariant(self(o)->npp, args[i]));
        const variant out = api->Invoke(identifierName(name), in);
        // A result that cannot be converted is reported as an out-of-memory exception.
        return toNPVariant(out, result) || raise(o, "Out of memory");
    } catch (const script_error& e) {
        return raise(o, e.what());
    } catch (...) {
        return raise(o, "Internal error");
    }
}

bool invokeDefault(NPObject* o, const NPVariant*, std::uint32_t, NPVariant*)
{
    // The object itself cannot be called, only its members.
    return raise(o, "Not a function");
}

bool hasProperty(NPObject* o, NPIdentifier name)
{
    try {
        const JSAPIPtr api = self(o)->api;
        if (!api)
            return false;
        const std::string n = identifierName(name);
        // A method is not also a property.
        return api->HasProperty(n) && !api->HasMethod(n);
    } catch (...) {
        return false;
    }
}

bool getProperty(NPObject* o, NPIdentifier name, NPVariant* result)
{
    try {
        const JSAPIPtr api = self(o)->api;
        if (!api)
            return raise(o, "The plug-in is gone");
        return toNPVariant(api->GetProperty(identifierName(name)), result) || raise(o, "Out of memory");
    } catch (const script_error& e) {
        return raise(o, e.what());
    } catch (...) {
        return raise(o, "Internal error");
    }
}

bool setProperty(NPObject* o, NPIdentifier name, const NPVariant* value)
{
    try {
        const JSAPIPtr api = self(o)->api;
        if (!api)
            return raise(o, "The plug-in is gone");
        api->SetProperty(identifierName(name), toVariant(self(o)->npp, *value));
        return true;
    } catch (const script_error& e) {
        return raise(o, e.what());
    } catch (...) {
        return raise(o, "Internal error");
    }
}

bool removeProperty(NPObject* o, NPIdentifier)
{
    return raise(o, "Members cannot be removed");
}

bool enumerate(NPObject* o, NPIdentifier** value, std::uint32_t* count)
{
    *value = nullptr;
    *count = 0;
    // The outputs are emptied first, so every early return leaves a valid empty list.
    try {
        const JSAPIPtr api = self(o)->api;
        if (!api)
            return true;
        const std::vector<std::string> names = api->memberNames();
        if (names.empty())
            return true;
        // The array comes from the browser's allocator so the browser can free it; each name
        // becomes a string identifier.
        auto* ids = static_cast<NPIdentifier*>(
            browser().memalloc(static_cast<std::uint32_t>(names.size() * sizeof(NPIdentifier))));
        // A failed allocation returns false with the empty outputs set above.
        if (!ids)
            return false;
        for (std::size_t i = 0; i < names.size(); ++i)
            ids[i] = browser().getstringidentifier(names[i].c_str());
        *value = ids;
        *count = static_cast<std::uint32_t>(names.size());
        return true;
    } catch (...) {
        return false;
    }
}

bool construct(NPObject* o, const NPVariant*, std::uint32_t, NPVariant*)
{
    return raise(o, "Not a constructor");
}

// Entries follow the NPClass field order; the struct version tells the browser which hooks are
// present.
NPClass g_class = {
    NP_CLASS_STRUCT_VERSION, allocateObject, deallocateObject, invalidateObject, hasMethod,  invoke,   invokeDefault,
    hasProperty,             getProperty,    setProperty,      removeProperty,   enumerate,  construct,
};

} // namespace

NPClass* NPJavascriptObject::npClass()
{
    return &g_class;
}

NPJavascriptObject* NPJavascriptObject::create(NPP npp, const std::shared_ptr<NpapiBrowserHost>& host,
                                               const JSAPIPtr& api)
{
    // The browser allocates through g_class, so o is an NPJavascriptObject with a reference count
    // of one.
    NPObject* o = browser().createobject(npp, &g_class);
    if (!o)
        return nullptr;
    NPJavascriptObject* obj = self(o);
    obj->npp = npp;
    obj->api = api;
    obj->host = host;
    // forget in deallocateObject undoes this registration.
    host->retain(obj);
    return obj;
}

void NPJavascriptObject::invalidate()
{
    // Swap first: the JSAPI's destructor may take a while and must not see
    // itself still held.
    JSAPIPtr gone;
    gone.swap(api);
}

} // namespace Npapi
} // namespace FB
