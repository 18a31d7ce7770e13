#pragma once

#include <string>

// Receives the decoded lines of a pipe client, on its reader thread. It must
// return without waiting for the browser's main thread and must not call
// back into the pipe client.
class IPCListenerBase
{
public:
    virtual ~IPCListenerBase() = default;
    virtual void receive(std::string line) = 0;
};
