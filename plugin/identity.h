#pragma once

#include <string>

// The plug-in's identity as browsers see it.
extern const char* const MimeDescriptionList;

// Fixed identifiers of the control's registration.
extern const char* const PluginClassId;   // CLSID, braces, lower case
extern const char* const PluginAppId;     // AppID, braces, upper case
extern const char* const PluginTypeLibId; // LIBID, braces, lower case
extern const char* const PluginMozillaId; // vendor domain + "/zvlib"
