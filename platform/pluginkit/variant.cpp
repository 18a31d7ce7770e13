#include "platform/pluginkit/variant.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace FB {

bool variant::toString(std::string& out) const
{
    if (const auto* s = std::get_if<std::string>(&m_value)) {
        out = *s;
        return true;
    }
    if (const auto* i = std::get_if<std::int32_t>(&m_value)) {
        out = std::to_string(*i);
        return true;
    }
    if (const auto* b = std::get_if<bool>(&m_value)) {
        out = *b ? "true" : "false";
        return true;
    }
    if (const auto* d = std::get_if<double>(&m_value)) {
        if (std::isnan(*d)) {
            out = "NaN";
        } else if (std::isinf(*d)) {
            out = *d > 0 ? "Infinity" : "-Infinity";
        } else if (std::floor(*d) == *d && std::fabs(*d) < 1e15) {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%.0f", *d);
            out = buf;
        } else {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%.17g", *d);
            out = buf;
        }
        return true;
    }
    return false;
}

// Strings are not parsed, so "5" has no number form.
bool variant::toDouble(double& out) const
{
    if (const auto* i = std::get_if<std::int32_t>(&m_value)) {
        out = *i;
        return true;
    }
    if (const auto* d = std::get_if<double>(&m_value)) {
        out = *d;
        return true;
    }
    if (const auto* b = std::get_if<bool>(&m_value)) {
        out = *b ? 1 : 0;
        return true;
    }
    return false;
}

bool variant::toInt(std::int32_t& out) const
{
    double d = 0;
    // NaN, infinities and out-of-range values fail; the cast truncates toward zero, so 2.9 gives 2
    // and -2.9 gives -2.
    if (!toDouble(d) || std::isnan(d) || d < std::numeric_limits<std::int32_t>::min()
        || d > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(d);
    return true;
}

bool variant::toBool(bool& out) const
{
    if (const auto* b = std::get_if<bool>(&m_value)) {
        out = *b;
        return true;
    }
    double d = 0;
    if (toDouble(d)) {
        // NaN counts as false, like zero.
        out = d != 0 && !std::isnan(d);
        return true;
    }
    return false;
}

} // namespace FB
