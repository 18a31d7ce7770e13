#pragma once

#include "plugin/ipc/ipclistenerbase.h"
#include "plugin/jsonobject.h"
#include "platform/pluginkit/browserhost.h"
#include "platform/pluginkit/jsapiauto.h"

#include <cstdint>
#include <memory>
#include <string>

class IPCObject;
class zvlib;

// What the page scripts: connect to the local service, send it user and
// product-id strings, and get its messages as "onrecvdata" events.
class zvlibAPI : public FB::JSAPIAuto, public IPCListenerBase
{
public:
    zvlibAPI(const std::shared_ptr<zvlib>& plugin, const FB::BrowserHostPtr& host);
    ~zvlibAPI() override;

    bool connect();
    void disconnect();
    std::int32_t getLastErrorCode();
    bool writeProductIds(const std::string& text);
    bool writeUser(const std::string& text);
    std::string get_version();

    // Reader thread of the pipe client.
    void receive(std::string line) override;

private:
    void registerMembers();
    bool sendMessage(const std::string& info, unsigned type);

    std::weak_ptr<zvlib> plugin;
    FB::BrowserHostPtr host;
    std::unique_ptr<IPCObject> ipc;
    JsonObject json;
};
