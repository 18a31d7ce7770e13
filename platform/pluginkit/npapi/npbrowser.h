#pragma once

#include "platform/npapi/npapi.h"
#include "platform/pluginkit/jsobject.h"
#include "platform/pluginkit/variant.h"

#include <string>

namespace FB {
namespace Npapi {

// The browser's function table, kept from NP_Initialize.
bool setBrowserFuncs(const NPNetscapeFuncs* funcs);
const NPNetscapeFuncs& browser();
bool haveBrowser();

std::string identifierName(NPIdentifier id);

// Page value to kit value. Text that is not valid UTF-8 gets U+FFFD in place
// of the bad bytes.
variant toVariant(NPP npp, const NPVariant& value);
// Kit value to page value; text is copied into browser memory.
bool toNPVariant(const variant& value, NPVariant* out);

// A page object held by native code; released on the main thread.
class NPObjectRef : public JSObject
{
public:
    NPObjectRef(NPP npp, NPObject* object);
    ~NPObjectRef() override;
    bool InvokeDefault(const VariantList& args) override;
    const void* identity() const override { return m_object; }
    NPObject* object() const { return m_object; }

private:
    NPP m_npp;
    NPObject* m_object;
};

} // namespace Npapi
} // namespace FB
