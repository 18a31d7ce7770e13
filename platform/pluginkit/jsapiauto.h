#pragma once

#include "platform/pluginkit/jsapi.h"

#include <functional>

namespace FB {

using CallMethodFunctor = std::function<variant(const VariantList&)>;
using GetPropFunctor = std::function<variant()>;
using SetPropFunctor = std::function<void(const variant&)>;

// A scriptable object whose methods, properties and events are registered
// by name. Every object also has the members toString, getAttribute,
// setAttribute, addEventListener, removeEventListener and the read-only
// properties value and valid.
class JSAPIAuto : public JSAPI
{
public:
    explicit JSAPIAuto(const std::string& description = "<JSAPI-Auto Javascript Object>");
    ~JSAPIAuto() override;

    std::vector<std::string> memberNames() const override;
    bool HasMethod(const std::string& name) const override;
    bool HasProperty(const std::string& name) const override;
    variant Invoke(const std::string& name, const VariantList& args) override;
    variant GetProperty(const std::string& name) override;
    void SetProperty(const std::string& name, const variant& value) override;

protected:
    void registerMethod(const std::string& name, CallMethodFunctor fn);
    // Without a setter the property is read-only.
    void registerProperty(const std::string& name, GetPropFunctor get, SetPropFunctor set = SetPropFunctor());

private:
    struct Property {
        GetPropFunctor get;
        SetPropFunctor set;
    };

    std::string m_description;
    std::vector<std::string> m_order;
    std::map<std::string, CallMethodFunctor> m_methods;
    std::map<std::string, Property> m_properties;
    std::map<std::string, variant> m_attributes;
};

} // namespace FB
