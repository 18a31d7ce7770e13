#pragma once

#include "platform/npapi/npapi.h"

namespace FB {
namespace Npapi {

// Fills the plug-in side table with the kit's NPP_ functions.
void fillPluginFuncs(NPPluginFuncs* funcs);

// Text the browser asks for by NP_GetValue or NPP_GetValue; stays valid
// until the library is unloaded. Null for anything else.
const char* staticText(NPPVariable variable);

} // namespace Npapi
} // namespace FB
