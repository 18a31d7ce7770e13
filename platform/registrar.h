#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Platform {

// A registry held in memory, with the Windows rules that registration
// scripts rely on: key and value names compare without letter case, a key
// with subkeys cannot be deleted on its own. Paths are "HKCR\a\b".
class RegistryModel
{
public:
    struct Value {
        enum Type { String, Dword } type = String;
        std::string text;
        std::uint32_t number = 0;
    };

    bool hasKey(const std::string& path) const;
    void createKey(const std::string& path);
    // Deletes a key without subkeys; false when it has some or is missing.
    bool deleteKey(const std::string& path);
    void deleteTree(const std::string& path);
    std::vector<std::string> subKeys(const std::string& path) const;
    // Every key, parents before children, with the spelling it was made with.
    std::vector<std::string> allKeys() const;

    void setValue(const std::string& path, const std::string& name, const Value& value);
    void deleteValue(const std::string& path, const std::string& name);
    bool hasValue(const std::string& path, const std::string& name) const;
    Value value(const std::string& path, const std::string& name) const;

private:
    struct Key {
        std::string path;
        std::map<std::string, std::pair<std::string, Value>> values;
    };
    std::map<std::string, Key> m_keys;
};

// Applies registration scripts in the registrar's text format:
//
//   HKCR { NoRemove CLSID { ForceRemove '%CLSID%' = s 'Name' { val X = d '0' } } }
//
// %NAME% is replaced from the table (%% gives %). NoRemove keys stay on
// unregistration, ForceRemove keys are deleted with everything under them
// before they are written and on unregistration, other keys go on
// unregistration once they have no subkeys left.
class Registrar
{
public:
    void addReplacement(const std::string& name, const std::string& value);

    bool registerScript(const std::string& script, RegistryModel& registry, std::string* error = nullptr) const;
    bool unregisterScript(const std::string& script, RegistryModel& registry, std::string* error = nullptr) const;

    struct Node {
        enum Flag { None, NoRemove, ForceRemove, Delete } flag = None;
        std::string name;
        bool hasDefault = false;
        RegistryModel::Value defaultValue;
        std::vector<std::pair<std::string, RegistryModel::Value>> values;
        std::vector<Node> children;
    };
    // Parses a script after replacement; roots are the top-level nodes.
    bool parse(const std::string& script, std::vector<Node>& roots, std::string* error) const;

private:
    std::map<std::string, std::string> m_replacements;
};

} // namespace Platform
