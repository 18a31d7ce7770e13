/*
 * Defines the plug-in's fixed identity strings and answers the framework's name, description and
 * MIME-list queries. A description is looked up in a map that is built once, on first use, from
 * MimeDescriptionList.
 */
#include "plugin/identity.h"

#include "platform/pluginkit/factorybase.h"

#include <boost/algorithm/string/split.hpp>
#include <map>
#include <vector>

const char* const MimeDescriptionList = "application/x-zvlib::Zevra3;";

const char* const PluginClassId = "{2b9fdf0b-cbad-4184-81e3-e4384d41345c}";
const char* const PluginAppId = "{12D5D1A6-4508-4049-A184-D68D3EA29426}";
const char* const PluginTypeLibId = "{52bd9fda-6304-41d7-a1b0-192fd2b4a1ef}";
const char* const PluginMozillaId = "vesk.example/zvlib";

namespace {

// MIME type to description, from the list "type:extensions:description;...".
const std::map<std::string, std::string>& descriptionTable()
{
    // The static local is built on first call, and C++ makes that initialization happen once even
    // when several threads call at the same time.
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> t;
        const std::string list = MimeDescriptionList;
        std::vector<std::string> pieces;
        // The trailing ';' leaves a final empty piece. That piece splits into one field, and the
        // size check below skips it.
        boost::algorithm::split(pieces, list, [](char c) { return c == ';'; });
        for (const std::string& piece : pieces) {
            std::vector<std::string> fields;
            // An empty extensions field still counts, so "type::description" gives three fields
            // and maps the type to the third.
            boost::algorithm::split(fields, piece, [](char c) { return c == ':'; });
            if (fields.size() > 2)
                t[fields[0]] = fields[2];
        }
        return t;
    }();
    return table;
}

} // namespace

namespace FB {

std::string getPluginName()
{
    return "zvlib";
}

std::string getPluginDescription(const std::string& mimeType)
{
    const auto& table = descriptionTable();
    const auto it = table.find(mimeType);
    // Any type not in the list, the empty string included, gets the fixed fallback text.
    return it == table.end() ? std::string("Unknown Description") : it->second;
}

const char* getMimeDescriptionList()
{
    return MimeDescriptionList;
}

} // namespace FB
