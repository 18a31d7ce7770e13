#pragma once

#include "platform/npapi/npapi.h"
#include "platform/pluginkit/browserhost.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace FB {
namespace Npapi {

struct NPJavascriptObject;

// The browser host of one NPAPI instance.
//
// Calls for the main thread wait in a queue of the instance; the browser is
// asked to run a drain that carries only a number, never a pointer, so a
// drain that the browser runs late (or never) finds nothing to free and
// nothing dangling.
class NpapiBrowserHost : public BrowserHost
{
public:
    explicit NpapiBrowserHost(NPP npp);
    ~NpapiBrowserHost() override;

    bool ScheduleOnMainThread(std::function<void()> fn) override;
    void freeRetainedObjects() override;
    void shutdown() override;
    bool isShutDown() const override;

    NPP instance() const { return m_npp; }

    // Main thread: the script objects given to the browser.
    void retain(NPJavascriptObject* object);
    void forget(NPJavascriptObject* object);

    struct AsyncQueue;

private:
    NPP m_npp;
    std::shared_ptr<AsyncQueue> m_queue;
    std::uintptr_t m_queueId;
    std::vector<NPJavascriptObject*> m_retained;
};

} // namespace Npapi
} // namespace FB
