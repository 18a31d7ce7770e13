/*
 * Default factory behaviour: nothing happens when the library loads or unloads, and windowed
 * plug-ins get a plain PluginWindow made from the native window handle.
 */
#include "platform/pluginkit/factorybase.h"

namespace FB {

FactoryBase::~FactoryBase() = default;

// Left empty, so a factory needs to override these only when it has per-process setup or teardown.
void FactoryBase::globalPluginInitialize()
{
}

void FactoryBase::globalPluginDeinitialize()
{
}

std::unique_ptr<PluginWindow> FactoryBase::createPluginWindow(void* nativeWindow)
{
    return std::make_unique<PluginWindow>(nativeWindow);
}

} // namespace FB
