#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace FB {

class JSObject;
using JSObjectPtr = std::shared_ptr<JSObject>;

struct FBVoid {};
struct FBNull {};

// A value crossing between the page and native code.
class variant
{
public:
    variant() = default;
    variant(FBNull) : m_value(FBNull()) {}
    variant(bool b) : m_value(b) {}
    variant(std::int32_t i) : m_value(i) {}
    variant(double d) : m_value(d) {}
    variant(const std::string& s) : m_value(s) {}
    variant(std::string&& s) : m_value(std::move(s)) {}
    variant(const char* s) : m_value(std::string(s ? s : "")) {}
    variant(JSObjectPtr o) : m_value(std::move(o)) {}

    bool is_void() const { return std::holds_alternative<FBVoid>(m_value); }
    bool is_null() const { return std::holds_alternative<FBNull>(m_value); }
    template <class T>
    bool is_of() const { return std::holds_alternative<T>(m_value); }
    template <class T>
    const T& cast() const { return std::get<T>(m_value); }

    // The conversions applied to page arguments. False when the value has no
    // such form (void, null and objects are no text, for one).
    bool toString(std::string& out) const;
    bool toInt(std::int32_t& out) const;
    bool toDouble(double& out) const;
    bool toBool(bool& out) const;

private:
    std::variant<FBVoid, FBNull, bool, std::int32_t, double, std::string, JSObjectPtr> m_value;
};

using VariantList = std::vector<variant>;

} // namespace FB
