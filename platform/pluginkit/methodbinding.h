#pragma once

#include "platform/pluginkit/jsapi.h"
#include "platform/pluginkit/jsapiauto.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace FB {

namespace detail {

// Converts argument i of the page's call to a native type, or rejects the
// call with a script error before the method runs.
template <class T>
T argument(const VariantList& args, std::size_t i, std::size_t expected);

template <>
inline std::string argument<std::string>(const VariantList& args, std::size_t i, std::size_t expected)
{
    if (args.size() != expected)
        throw script_error("Invalid argument count");
    std::string out;
    if (!args[i].toString(out))
        throw script_error("Invalid argument " + std::to_string(i + 1) + ": text is expected");
    return out;
}

template <>
inline std::int32_t argument<std::int32_t>(const VariantList& args, std::size_t i, std::size_t expected)
{
    if (args.size() != expected)
        throw script_error("Invalid argument count");
    std::int32_t out = 0;
    if (!args[i].toInt(out))
        throw script_error("Invalid argument " + std::to_string(i + 1) + ": a number is expected");
    return out;
}

template <>
inline bool argument<bool>(const VariantList& args, std::size_t i, std::size_t expected)
{
    if (args.size() != expected)
        throw script_error("Invalid argument count");
    bool out = false;
    if (!args[i].toBool(out))
        throw script_error("Invalid argument " + std::to_string(i + 1) + ": a boolean is expected");
    return out;
}

template <class C, class R, class... A, std::size_t... I>
variant call(C* obj, R (C::*fn)(A...), const VariantList& args, std::index_sequence<I...>)
{
    if (args.size() != sizeof...(A))
        throw script_error("Invalid argument count");
    if constexpr (std::is_void_v<R>) {
        (obj->*fn)(argument<std::decay_t<A>>(args, I, sizeof...(A))...);
        return variant();
    } else {
        return variant((obj->*fn)(argument<std::decay_t<A>>(args, I, sizeof...(A))...));
    }
}

} // namespace detail

// Binds a member function as a script method: the page's arguments are
// converted to the parameter types and the result back to a page value.
template <class C, class R, class... A>
CallMethodFunctor make_method(C* obj, R (C::*fn)(A...))
{
    return [obj, fn](const VariantList& args) {
        return detail::call(obj, fn, args, std::index_sequence_for<A...>());
    };
}

template <class C, class R>
GetPropFunctor make_property(C* obj, R (C::*getter)())
{
    return [obj, getter]() { return variant((obj->*getter)()); };
}

} // namespace FB
