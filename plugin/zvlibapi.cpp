/*
 * Implements the object the page scripts. Its constructor registers the methods, the version
 * property and the onrecvdata event, then creates a pipe client with this object as its listener.
 * Writes frame their text with IPCMessage::line and a message type before sending it. Lines from
 * the reader thread come back through receive and fire onrecvdata.
 */
#include "plugin/zvlibapi.h"

#include "plugin/ipc/ipcmessage.h"
#include "plugin/ipc/ipcobject.h"
#include "common/localserverpipename.h"
#include "plugin/ipc/textconv.h"
#include "plugin/zvlib.h"
#include "platform/pluginkit/methodbinding.h"

#include <new>

zvlibAPI::zvlibAPI(const std::shared_ptr<zvlib>& p, const FB::BrowserHostPtr& h)
    : FB::JSAPIAuto("<JSAPI-Auto Javascript Object>"), plugin(p), host(h)
{
    registerMembers();
    // The client gets the default 5000 ms write timeout.
    ipc = std::make_unique<IPCObject>(this);
}

void zvlibAPI::registerMembers()
{
    registerMethod("connect", FB::make_method(this, &zvlibAPI::connect));
    registerMethod("disconnect", FB::make_method(this, &zvlibAPI::disconnect));
    registerMethod("getLastErrorCode", FB::make_method(this, &zvlibAPI::getLastErrorCode));
    registerMethod("writeProductIds", FB::make_method(this, &zvlibAPI::writeProductIds));
    registerMethod("writeUser", FB::make_method(this, &zvlibAPI::writeUser));
    registerProperty("version", FB::make_property(this, &zvlibAPI::get_version));
    registerEvent("onrecvdata");
}

zvlibAPI::~zvlibAPI()
{
    // First of all: after this no line reaches this object.
    ipc->close();
    ipc.reset();
}

bool zvlibAPI::connect()
{
    // The wide pipe name is narrowed to UTF-8 here and widened again inside IPCObject::connect.
    return ipc->connect(toNarrow(LocalServerPipeName));
}

void zvlibAPI::disconnect()
{
    ipc->close();
}

std::int32_t zvlibAPI::getLastErrorCode()
{
    // The unsigned platform code is reinterpreted as signed for the script, so codes above
    // 0x7FFFFFFF show as negative.
    return static_cast<std::int32_t>(ipc->lastError());
}

bool zvlibAPI::writeProductIds(const std::string& text)
{
    return sendMessage(text, IPCMessage::ProductIds);
}

bool zvlibAPI::writeUser(const std::string& text)
{
    return sendMessage(text, IPCMessage::User);
}

std::string zvlibAPI::get_version()
{
    return "1.0.0.0";
}

bool zvlibAPI::sendMessage(const std::string& info, unsigned type)
{
    try {
        // Framing the line can throw bad_alloc; the script then sees false.
        return ipc->write(IPCMessage::line(info, type));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void zvlibAPI::receive(std::string line)
{
    try {
        // One event per line, with the line moved into the event's argument.
        FireEvent("onrecvdata", FB::VariantList { FB::variant(std::move(line)) });
    } catch (...) {
        // Out of memory at worst: the line is lost, the reader goes on.
    }
}
