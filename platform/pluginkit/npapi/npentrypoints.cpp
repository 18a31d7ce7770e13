// The library's exported entry points for Unix NPAPI browsers. Everything
// else in the library stays hidden.

#include "platform/npapi/npapi.h"
#include "platform/pluginkit/factorybase.h"
#include "platform/pluginkit/npapi/npbrowser.h"
#include "platform/pluginkit/npapi/npplugin.h"

#define ZV_NP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_initCount = 0;
}

ZV_NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    if (!pluginFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    FB::Npapi::fillPluginFuncs(pluginFuncs);
    return NPERR_NO_ERROR;
}

ZV_NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs)
{
    if (!browserFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if ((browserFuncs->version >> 8) > NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    if (!FB::Npapi::setBrowserFuncs(browserFuncs))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if (pluginFuncs)
        FB::Npapi::fillPluginFuncs(pluginFuncs);
    try {
        if (g_initCount++ == 0) {
            if (const FB::FactoryBasePtr factory = getFactoryInstance())
                factory->globalPluginInitialize();
        }
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

ZV_NP_EXPORT NPError NP_Shutdown(void)
{
    try {
        if (g_initCount > 0 && --g_initCount == 0) {
            if (const FB::FactoryBasePtr factory = getFactoryInstance())
                factory->globalPluginDeinitialize();
        }
    } catch (...) {
    }
    return NPERR_NO_ERROR;
}

ZV_NP_EXPORT const char* NP_GetMIMEDescription(void)
{
    try {
        return FB::getMimeDescriptionList();
    } catch (...) {
        return "";
    }
}

ZV_NP_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value)
{
    if (!value)
        return NPERR_INVALID_PARAM;
    try {
        const char* text = FB::Npapi::staticText(variable);
        if (!text)
            return NPERR_INVALID_PARAM;
        *static_cast<const char**>(value) = text;
        return NPERR_NO_ERROR;
    } catch (...) {
        return NPERR_GENERIC_ERROR;
    }
}
