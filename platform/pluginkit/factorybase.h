#pragma once

#include "platform/pluginkit/plugincore.h"

#include <memory>
#include <string>

namespace FB {

// Makes the plug-in objects. The plug-in supplies one, reached through
// getFactoryInstance().
class FactoryBase : public std::enable_shared_from_this<FactoryBase>
{
public:
    virtual ~FactoryBase();

    virtual PluginCorePtr createPlugin(const std::string& mimetype) = 0;
    // Once per process, when the browser loads and unloads the library.
    virtual void globalPluginInitialize();
    virtual void globalPluginDeinitialize();
    // The window object for a windowed plug-in.
    virtual std::unique_ptr<PluginWindow> createPluginWindow(void* nativeWindow);
};

using FactoryBasePtr = std::shared_ptr<FactoryBase>;

// Supplied by the plug-in.
std::string getPluginName();
std::string getPluginDescription(const std::string& mimeType);
const char* getMimeDescriptionList();

} // namespace FB

// Supplied by the plug-in: the one factory of the process.
FB::FactoryBasePtr getFactoryInstance();
