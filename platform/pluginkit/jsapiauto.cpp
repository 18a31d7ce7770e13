#include "platform/pluginkit/jsapiauto.h"

#include "platform/pluginkit/methodbinding.h"

namespace FB {

namespace {

std::string eventNameOf(const std::string& name)
{
    return name.compare(0, 2, "on") == 0 ? name : "on" + name;
}

} // namespace

JSAPIAuto::JSAPIAuto(const std::string& description) : m_description(description)
{
    registerMethod("toString", [this](const VariantList&) { return variant(m_description); });
    registerMethod("getAttribute", [this](const VariantList& args) {
        const std::string name = detail::argument<std::string>(args, 0, 1);
        const auto it = m_attributes.find(name);
        return it == m_attributes.end() ? variant() : it->second;
    });
    registerMethod("setAttribute", [this](const VariantList& args) {
        if (args.size() != 2)
            throw script_error("Invalid argument count");
        m_attributes[detail::argument<std::string>(args, 0, 2)] = args[1];
        return variant();
    });
    const auto listener = [this](bool add) {
        return [this, add](const VariantList& args) {
            if (args.size() < 2 || args.size() > 3)
                throw script_error("Invalid argument count");
            const std::string event = eventNameOf(detail::argument<std::string>(args, 0, args.size()));
            if (!args[1].is_of<JSObjectPtr>())
                throw script_error("Invalid argument: a function is expected");
            if (add)
                addEventListener(event, args[1].cast<JSObjectPtr>());
            else
                removeEventListener(event, args[1].cast<JSObjectPtr>());
            return variant();
        };
    };
    registerMethod("addEventListener", listener(true));
    registerMethod("removeEventListener", listener(false));
    registerProperty("value", [this]() { return variant(m_description); });
    registerProperty("valid", []() { return variant(true); });
}

JSAPIAuto::~JSAPIAuto() = default;

void JSAPIAuto::registerMethod(const std::string& name, CallMethodFunctor fn)
{
    if (!m_methods.count(name) && !m_properties.count(name))
        m_order.push_back(name);
    m_methods[name] = std::move(fn);
}

void JSAPIAuto::registerProperty(const std::string& name, GetPropFunctor get, SetPropFunctor set)
{
    if (!m_methods.count(name) && !m_properties.count(name))
        m_order.push_back(name);
    m_properties[name] = Property { std::move(get), std::move(set) };
}

std::vector<std::string> JSAPIAuto::memberNames() const
{
    return m_order;
}

bool JSAPIAuto::HasMethod(const std::string& name) const
{
    return m_methods.count(name) != 0;
}

bool JSAPIAuto::HasProperty(const std::string& name) const
{
    return m_properties.count(name) != 0 || HasEvent(name);
}

variant JSAPIAuto::Invoke(const std::string& name, const VariantList& args)
{
    const auto it = m_methods.find(name);
    if (it == m_methods.end())
        throw script_error("No such method: " + name);
    return it->second(args);
}

variant JSAPIAuto::GetProperty(const std::string& name)
{
    const auto it = m_properties.find(name);
    if (it != m_properties.end())
        return it->second.get();
    if (HasEvent(name)) {
        JSObjectPtr handler = eventProperty(name);
        return handler ? variant(handler) : variant(FBNull());
    }
    throw script_error("No such property: " + name);
}

void JSAPIAuto::SetProperty(const std::string& name, const variant& value)
{
    const auto it = m_properties.find(name);
    if (it != m_properties.end()) {
        if (!it->second.set)
            throw script_error("Property is read-only: " + name);
        it->second.set(value);
        return;
    }
    if (HasEvent(name)) {
        if (value.is_of<JSObjectPtr>())
            setEventProperty(name, value.cast<JSObjectPtr>());
        else if (value.is_null() || value.is_void())
            setEventProperty(name, JSObjectPtr());
        else
            throw script_error("An event handler must be a function");
        return;
    }
    throw script_error("No such property: " + name);
}

} // namespace FB
