/*
 * Declares the plug-in factory, which overrides FactoryBase's creation and global setup hooks.
 */
#pragma once

#include "platform/pluginkit/factorybase.h"

class PluginFactory : public FB::FactoryBase
{
public:
    FB::PluginCorePtr createPlugin(const std::string& mimetype) override;
    void globalPluginInitialize() override;
    void globalPluginDeinitialize() override;
};
