#pragma once

#include "platform/npapi/npapi.h"
#include "platform/pluginkit/jsapi.h"

#include <memory>

namespace FB {
namespace Npapi {

class NpapiBrowserHost;

// The browser-side object of a JSAPI. Page calls become JSAPI calls; a
// script error becomes the page's exception. Once invalidated (the instance
// went away) every call fails and the JSAPI is no longer held.
struct NPJavascriptObject : NPObject {
    static NPJavascriptObject* create(NPP npp, const std::shared_ptr<NpapiBrowserHost>& host, const JSAPIPtr& api);
    static NPClass* npClass();

    void invalidate();

    NPP npp = nullptr;
    JSAPIPtr api;
    std::weak_ptr<NpapiBrowserHost> host;
};

} // namespace Npapi
} // namespace FB
