/*
 * Declares the C-linkage types, enums and two function tables through which a browser and a Unix
 * plug-in library call each other. NP_InitializeFunc receives the browser's NPNetscapeFuncs and an
 * NPPluginFuncs to fill in. Scripting goes through NPObject, NPClass and NPVariant, and every call
 * names its instance through an NPP. Field order and types matter more than names here, because
 * the other side reads these structs by offset.
 */
#pragma once

// The part of the browser plug-in interface (NPAPI with its scripting
// extension, Unix flavour) that this tree uses, declared from the published
// interface. Slots that are not used are kept as untyped placeholders so the
// tables have the browsers' layout.

#include <cstdint>

extern "C" {

// One byte, distinct from the C++ bool that the scripting callbacks use; the two are not
// interchangeable in the tables.
typedef unsigned char NPBool;
typedef std::int16_t NPError;
typedef std::int16_t NPReason;
typedef char* NPMIMEType;
typedef char NPUTF8;

// Codes a plug-in returns or receives; zero is success.
enum {
    NPERR_NO_ERROR = 0,
    NPERR_GENERIC_ERROR = 1,
    NPERR_INVALID_INSTANCE_ERROR = 2,
    NPERR_INVALID_FUNCTABLE_ERROR = 3,
    NPERR_MODULE_LOAD_FAILED_ERROR = 4,
    NPERR_OUT_OF_MEMORY_ERROR = 5,
    NPERR_INVALID_PLUGIN_ERROR = 6,
    NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
    NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
    NPERR_INVALID_PARAM = 9,
};

// A table's version field holds a minor number like these, so a slot is usable only if the other
// side's version is at least the one that added it.
enum { NP_VERSION_MAJOR = 0, NP_VERSION_MINOR = 27 };
// First minor version with NPN_PluginThreadAsyncCall.
enum { NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL = 19 };

// The mode NPP_New receives: embedded in a page or filling the whole window.
enum { NP_EMBED = 1, NP_FULL = 2 };

// One per plug-in instance; each side keeps its own pointer here and leaves the other's alone.
typedef struct _NPP {
    void* pdata; // the plug-in's
    void* ndata; // the browser's
} NPP_t;
typedef NPP_t* NPP;

// len bytes at buf, handed back across NPP_Destroy and a later NPP_New.
typedef struct _NPSavedData {
    std::int32_t len;
    void* buf;
} NPSavedData;

// Edges in 16-bit unsigned units, so a coordinate past 65535 cannot be expressed.
typedef struct _NPRect {
    std::uint16_t top;
    std::uint16_t left;
    std::uint16_t bottom;
    std::uint16_t right;
} NPRect;

typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable } NPWindowType;

// Passed to NPP_SetWindow: x, y, width and height place the plug-in area, clipRect bounds its
// visible part, and type says whether window is a window or a drawable.
typedef struct _NPWindow {
    void* window;
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
} NPWindow;

// Declared only: this tree never looks inside streams or print records and only passes pointers to
// them along.
typedef struct _NPStream NPStream;
typedef struct _NPPrint NPPrint;

// Values the browser asks the plug-in for through NPP_GetValue; the numbers are those of the
// published interface, with gaps for values not used here.
typedef enum {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginWindowBool = 3,
    NPPVpluginTransparentBool = 4,
    NPPVpluginNeedsXEmbed = 14,
    NPPVpluginScriptableNPObject = 15,
} NPPVariable;

// Values the plug-in asks the browser for through NPN_GetValue, numbered as published.
typedef enum {
    NPNVxDisplay = 1,
    NPNVToolkit = 13,
    NPNVSupportsXEmbedBool = 14,
    NPNVWindowNPObject = 15,
    NPNVPluginElementNPObject = 16,
    NPNVSupportsWindowless = 17,
} NPNVariable;

// Scripting.
typedef void* NPIdentifier;
typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

// UTF8Length counts bytes, and the characters need not end in a NUL, so both fields must be used
// together.
typedef struct _NPString {
    const NPUTF8* UTF8Characters;
    std::uint32_t UTF8Length;
} NPString;

typedef enum {
    NPVariantType_Void,
    NPVariantType_Null,
    NPVariantType_Bool,
    NPVariantType_Int32,
    NPVariantType_Double,
    NPVariantType_String,
    NPVariantType_Object
} NPVariantType;

// type selects the one union member that is valid; Void and Null carry no value, and String and
// Object hold what they point to until releasevariantvalue frees it.
typedef struct _NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        std::int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
} NPVariant;

// The bool callbacks below receive the object itself first and return false to report failure.
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    std::uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, std::uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, std::uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, std::uint32_t argCount,
                                       NPVariant* result);

// The structVersion of a class filled in through construct; a lower value tells the browser to
// ignore the trailing slots.
enum { NP_CLASS_STRUCT_VERSION = 3 };

struct NPClass {
    std::uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

// Header every scripted object starts with: _class points to its callbacks, and referenceCount is
// raised by retainobject and lowered by releaseobject, which deallocates at zero.
struct NPObject {
    NPClass* _class;
    std::uint32_t referenceCount;
};

// Plug-in side table.
typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, std::uint16_t mode, std::int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                                        std::uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef std::int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef std::int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, std::int32_t offset, std::int32_t len,
                                         void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef std::int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason, void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

// Filled in by the plug-in; size set to the struct's size tells the browser how many slots it may
// read.
typedef struct _NPPluginFuncs {
    std::uint16_t size;
    std::uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
    NPP_URLNotifyProcPtr urlnotify;
    // Untyped placeholder that keeps getvalue and setvalue at their offsets.
    void* javaClass;
    NPP_GetValueProcPtr getvalue;
    NPP_SetValueProcPtr setvalue;
} NPPluginFuncs;

// Browser side table.
typedef void (*NPN_UnusedProcPtr)(void);
// Memory handed to the browser, such as a string returned in an NPVariant, comes from here so that
// the browser can free it.
typedef void* (*NPN_MemAllocProcPtr)(std::uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef NPError (*NPN_GetValueProcPtr)(NPP instance, NPNVariable variable, void* ret_value);
typedef NPError (*NPN_SetValueProcPtr)(NPP instance, NPPVariable variable, void* value);
// Identifiers are opaque; the same name or integer yields the same identifier, so they can be
// compared directly.
typedef NPIdentifier (*NPN_GetStringIdentifierProcPtr)(const NPUTF8* name);
typedef void (*NPN_GetStringIdentifiersProcPtr)(const NPUTF8** names, std::int32_t nameCount,
                                                NPIdentifier* identifiers);
typedef NPIdentifier (*NPN_GetIntIdentifierProcPtr)(std::int32_t intid);
typedef bool (*NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// The returned string is allocated by the browser and freed with memfree.
typedef NPUTF8* (*NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef std::int32_t (*NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
typedef NPObject* (*NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject* (*NPN_RetainObjectProcPtr)(NPObject* obj);
typedef void (*NPN_ReleaseObjectProcPtr)(NPObject* obj);
typedef bool (*NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args,
                                  std::uint32_t argCount, NPVariant* result);
typedef bool (*NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj, const NPVariant* args, std::uint32_t argCount,
                                         NPVariant* result);
typedef bool (*NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result);
typedef bool (*NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value);
typedef bool (*NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef bool (*NPN_HasMethodProcPtr)(NPP npp, NPObject* obj, NPIdentifier propertyName);
typedef void (*NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void (*NPN_SetExceptionProcPtr)(NPObject* obj, const NPUTF8* message);
// Queues func(userData) to run on the browser's plug-in thread; usable only when the table's
// version is at least NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL.
typedef void (*NPN_PluginThreadAsyncCallProcPtr)(NPP instance, void (*func)(void*), void* userData);

// Slots follow the browser's order; unused ones are kept as placeholders so that every later slot
// stays at its offset.
typedef struct _NPNetscapeFuncs {
    std::uint16_t size;
    std::uint16_t version;
    NPN_UnusedProcPtr geturl;
    NPN_UnusedProcPtr posturl;
    NPN_UnusedProcPtr requestread;
    NPN_UnusedProcPtr newstream;
    NPN_UnusedProcPtr write;
    NPN_UnusedProcPtr destroystream;
    NPN_UnusedProcPtr status;
    NPN_UnusedProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_UnusedProcPtr memflush;
    NPN_UnusedProcPtr reloadplugins;
    NPN_UnusedProcPtr getJavaEnv;
    NPN_UnusedProcPtr getJavaPeer;
    NPN_UnusedProcPtr geturlnotify;
    NPN_UnusedProcPtr posturlnotify;
    NPN_GetValueProcPtr getvalue;
    NPN_SetValueProcPtr setvalue;
    NPN_UnusedProcPtr invalidaterect;
    NPN_UnusedProcPtr invalidateregion;
    NPN_UnusedProcPtr forceredraw;
    NPN_GetStringIdentifierProcPtr getstringidentifier;
    NPN_GetStringIdentifiersProcPtr getstringidentifiers;
    NPN_GetIntIdentifierProcPtr getintidentifier;
    NPN_IdentifierIsStringProcPtr identifierisstring;
    NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
    NPN_IntFromIdentifierProcPtr intfromidentifier;
    NPN_CreateObjectProcPtr createobject;
    NPN_RetainObjectProcPtr retainobject;
    NPN_ReleaseObjectProcPtr releaseobject;
    NPN_InvokeProcPtr invoke;
    NPN_InvokeDefaultProcPtr invokeDefault;
    NPN_UnusedProcPtr evaluate;
    NPN_GetPropertyProcPtr getproperty;
    NPN_SetPropertyProcPtr setproperty;
    NPN_UnusedProcPtr removeproperty;
    NPN_HasPropertyProcPtr hasproperty;
    NPN_HasMethodProcPtr hasmethod;
    NPN_ReleaseVariantValueProcPtr releasevariantvalue;
    NPN_SetExceptionProcPtr setexception;
    NPN_UnusedProcPtr pushpopupsenabledstate;
    NPN_UnusedProcPtr poppopupsenabledstate;
    NPN_UnusedProcPtr enumerate;
    NPN_PluginThreadAsyncCallProcPtr pluginthreadasynccall;
} NPNetscapeFuncs;

// Library entry points of a Unix plug-in.
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
// Fills only the plug-in table.
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFunc)(void);
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
// The first argument is an unused placeholder; this entry answers questions asked before any
// instance exists, such as the plug-in's name.
typedef NPError (*NP_GetValueFunc)(void* future, NPPVariable variable, void* value);

} // extern "C"
