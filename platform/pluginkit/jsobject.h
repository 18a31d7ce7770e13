#pragma once

#include "platform/pluginkit/variant.h"

namespace FB {

// A script object of the page, such as an event handler function. Used and
// released on the browser's main thread only.
class JSObject
{
public:
    virtual ~JSObject() = default;
    // Calls the object as a function.
    virtual bool InvokeDefault(const VariantList& args) = 0;
    // Tells two wrappers of the same page object apart from others.
    virtual const void* identity() const = 0;
};

} // namespace FB
