/*
 * Makes a new zvlib for every createPlugin call, whatever the MIME type, from one shared factory
 * instance.
 */
#include "plugin/pluginfactory.h"

#include "plugin/zvlib.h"

FB::PluginCorePtr PluginFactory::createPlugin(const std::string&)
{
    return std::make_shared<zvlib>();
}

void PluginFactory::globalPluginInitialize()
{
}

void PluginFactory::globalPluginDeinitialize()
{
}

FB::FactoryBasePtr getFactoryInstance()
{
    // Built on the first call; every later call returns the same pointer.
    static const FB::FactoryBasePtr factory = std::make_shared<PluginFactory>();
    return factory;
}
