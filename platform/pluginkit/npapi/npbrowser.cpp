#include "platform/pluginkit/npapi/npbrowser.h"

#include <cstddef>
#include <cstring>
#include <utf8.h>
#include <vector>

namespace FB {
namespace Npapi {

namespace {

NPNetscapeFuncs g_browser;
bool g_haveBrowser = false;

} // namespace

bool setBrowserFuncs(const NPNetscapeFuncs* funcs)
{
    // Everything up to the asynchronous call is needed.
    const std::size_t needed = offsetof(NPNetscapeFuncs, pluginthreadasynccall) + sizeof(void*);
    if (!funcs || funcs->size < needed || (funcs->version >> 8) > NP_VERSION_MAJOR
        || funcs->version < NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL)
        return false;
    std::memset(&g_browser, 0, sizeof(g_browser));
    std::memcpy(&g_browser, funcs, funcs->size < sizeof(g_browser) ? funcs->size : sizeof(g_browser));
    g_haveBrowser = true;
    return true;
}

const NPNetscapeFuncs& browser()
{
    return g_browser;
}

bool haveBrowser()
{
    return g_haveBrowser;
}

std::string identifierName(NPIdentifier id)
{
    if (!id)
        return std::string();
    if (!g_browser.identifierisstring(id))
        return std::to_string(g_browser.intfromidentifier(id));
    NPUTF8* name = g_browser.utf8fromidentifier(id);
    if (!name)
        return std::string();
    std::string out(name);
    g_browser.memfree(name);
    return out;
}

variant toVariant(NPP npp, const NPVariant& value)
{
    switch (value.type) {
    case NPVariantType_Null:
        return variant(FBNull());
    case NPVariantType_Bool:
        return variant(value.value.boolValue);
    case NPVariantType_Int32:
        return variant(value.value.intValue);
    case NPVariantType_Double:
        return variant(value.value.doubleValue);
    case NPVariantType_String: {
        const char* p = value.value.stringValue.UTF8Characters;
        const std::uint32_t n = p ? value.value.stringValue.UTF8Length : 0;
        std::string text;
        text.reserve(n);
        utf8::replace_invalid(p, p + n, std::back_inserter(text), 0xFFFD);
        return variant(std::move(text));
    }
    case NPVariantType_Object:
        if (!value.value.objectValue)
            return variant(FBNull());
        return variant(JSObjectPtr(std::make_shared<NPObjectRef>(npp, value.value.objectValue)));
    case NPVariantType_Void:
    default:
        return variant();
    }
}

bool toNPVariant(const variant& value, NPVariant* out)
{
    out->type = NPVariantType_Void;
    out->value.objectValue = nullptr;
    if (value.is_null()) {
        out->type = NPVariantType_Null;
    } else if (value.is_of<bool>()) {
        out->type = NPVariantType_Bool;
        out->value.boolValue = value.cast<bool>();
    } else if (value.is_of<std::int32_t>()) {
        out->type = NPVariantType_Int32;
        out->value.intValue = value.cast<std::int32_t>();
    } else if (value.is_of<double>()) {
        out->type = NPVariantType_Double;
        out->value.doubleValue = value.cast<double>();
    } else if (value.is_of<std::string>()) {
        const std::string& s = value.cast<std::string>();
        char* copy = static_cast<char*>(g_browser.memalloc(static_cast<std::uint32_t>(s.size() + 1)));
        if (!copy)
            return false;
        std::memcpy(copy, s.data(), s.size());
        copy[s.size()] = '\0';
        out->type = NPVariantType_String;
        out->value.stringValue.UTF8Characters = copy;
        out->value.stringValue.UTF8Length = static_cast<std::uint32_t>(s.size());
    } else if (value.is_of<JSObjectPtr>()) {
        const auto ref = std::dynamic_pointer_cast<NPObjectRef>(value.cast<JSObjectPtr>());
        if (!ref) {
            out->type = NPVariantType_Null;
            return true;
        }
        out->type = NPVariantType_Object;
        out->value.objectValue = g_browser.retainobject(ref->object());
    }
    return true;
}

NPObjectRef::NPObjectRef(NPP npp, NPObject* object) : m_npp(npp), m_object(object)
{
    g_browser.retainobject(m_object);
}

NPObjectRef::~NPObjectRef()
{
    g_browser.releaseobject(m_object);
}

bool NPObjectRef::InvokeDefault(const VariantList& args)
{
    std::vector<NPVariant> npArgs(args.size());
    std::size_t made = 0;
    bool ok = true;
    for (; made < args.size(); ++made) {
        if (!toNPVariant(args[made], &npArgs[made])) {
            ok = false;
            break;
        }
    }
    NPVariant result;
    result.type = NPVariantType_Void;
    if (ok)
        ok = g_browser.invokeDefault(m_npp, m_object, npArgs.data(), static_cast<std::uint32_t>(made), &result);
    if (ok)
        g_browser.releasevariantvalue(&result);
    for (std::size_t i = 0; i < made; ++i)
        g_browser.releasevariantvalue(&npArgs[i]);
    return ok;
}

} // namespace Npapi
} // namespace FB
