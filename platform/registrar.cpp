/*
 * Turns registration scripts into a tree of Nodes and applies that tree to a RegistryModel held in
 * memory. Registrar::parse first puts the replacement table into the whole text. The Lexer then
 * cuts the result into tokens, and the Parser builds one Node per root key. registerScript and
 * unregisterScript walk each root's children through applyRegister and applyUnregister, joining
 * paths with backslashes. RegistryModel keeps each key under its lower-cased path, with the
 * spelling it was created with stored beside it, so every lookup ignores case and a key sorts
 * before its subkeys.
 */
#include "platform/registrar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Platform {

namespace {

std::string lower(const std::string& s)
{
    // Lowers byte by byte, through unsigned char so that bytes above 127 never reach tolower as
    // negative values.
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string parentOf(const std::string& path)
{
    // "HKCR\a\b" gives "HKCR\a", and "HKCR" gives an empty string, which is where createKey stops
    // climbing.
    const std::size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string rootName(const std::string& name)
{
    // Short and long root names, in any case, map to the short upper-case form. Anything else
    // gives an empty string, which the parser rejects.
    static const std::map<std::string, std::string> roots = {
        { "hkcr", "HKCR" }, { "hkey_classes_root", "HKCR" },
        { "hkcu", "HKCU" }, { "hkey_current_user", "HKCU" },
        { "hklm", "HKLM" }, { "hkey_local_machine", "HKLM" },
        { "hku", "HKU" }, { "hkey_users", "HKU" },
        { "hkcc", "HKCC" }, { "hkey_current_config", "HKCC" },
    };
    const auto it = roots.find(lower(name));
    return it == roots.end() ? std::string() : it->second;
}

struct Token {
    enum Kind { Word, Quoted, Equals, Open, Close, End } kind = End;
    std::string text;
};

class Lexer
{
public:
    // Holds only a reference: the text must outlive the lexer, as Registrar::parse's local text
    // does.
    explicit Lexer(const std::string& text) : m_text(text) {}

    // False only for an unterminated quote. At the end of the text it returns true with an End
    // token, which is what stops the parser's loops.
    bool next(Token& t, std::string* error)
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        t = Token();
        if (m_pos >= m_text.size())
            return true;
        const char c = m_text[m_pos];
        if (c == '{' || c == '}' || c == '=') {
            t.kind = c == '{' ? Token::Open : c == '}' ? Token::Close : Token::Equals;
            ++m_pos;
            return true;
        }
        if (c == '\'') {
            ++m_pos;
            t.kind = Token::Quoted;
            for (;;) {
                if (m_pos >= m_text.size()) {
                    if (error)
                        *error = "unterminated quoted text";
                    return false;
                }
                // A doubled quote inside quoted text stands for one quote: 'it''s' gives it's.
                if (m_text[m_pos] == '\'') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                        t.text += '\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    return true;
                }
                t.text += m_text[m_pos++];
            }
        }
        // A word runs until a blank, a brace, '=' or a quote, so "a'b'" is the word a followed by
        // the quoted b. A word is never empty.
        t.kind = Token::Word;
        while (m_pos < m_text.size()) {
            const char d = m_text[m_pos];
            if (std::isspace(static_cast<unsigned char>(d)) || d == '{' || d == '}' || d == '=' || d == '\'')
                break;
            t.text += d;
            ++m_pos;
        }
        return true;
    }

private:
    const std::string& m_text;
    std::size_t m_pos = 0;
};

class Parser
{
public:
    Parser(const std::string& text, std::string* error) : m_lexer(text), m_error(error) {}

    // Each root must be a known root name followed by a braced body. Roots are appended only once
    // their closing brace is read, so on failure the vector keeps only the roots that were
    // complete.
    bool parseScript(std::vector<Registrar::Node>& roots)
    {
        if (!advance())
            return false;
        while (m_tok.kind != Token::End) {
            if (m_tok.kind != Token::Word || rootName(m_tok.text).empty())
                return fail("expected a root key, got '" + m_tok.text + "'");
            Registrar::Node root;
            root.name = rootName(m_tok.text);
            root.flag = Registrar::Node::NoRemove;
            if (!advance() || !expect(Token::Open) || !parseBody(root) || !expect(Token::Close))
                return false;
            roots.push_back(std::move(root));
        }
        return true;
    }

private:
    bool advance() { return m_lexer.next(m_tok, m_error); }

    bool fail(const std::string& why)
    {
        if (m_error)
            *m_error = why;
        return false;
    }

    // Consumes the token only when it matches. Open, Close, Equals and End tokens carry no text,
    // so their messages show empty quotes.
    bool expect(Token::Kind kind)
    {
        if (m_tok.kind != kind)
            return fail("unexpected '" + m_tok.text + "'");
        return advance();
    }

    bool parseValue(RegistryModel::Value& value)
    {
        if (m_tok.kind != Token::Word)
            return fail("expected a value type");
        const std::string type = lower(m_tok.text);
        if (!advance())
            return false;
        if (m_tok.kind != Token::Quoted)
            return fail("expected a quoted value");
        if (type == "s") {
            value.type = RegistryModel::Value::String;
            value.text = m_tok.text;
        } else if (type == "d") {
            char* end = nullptr;
            // Base 0 accepts "0x1F" as 31, "010" as octal 8 and "16" as 16. The empty check is
            // needed because strtoul reads "" as 0 with end at the terminator.
            const unsigned long n = std::strtoul(m_tok.text.c_str(), &end, 0);
            if (m_tok.text.empty() || *end != '\0' || n > 0xFFFFFFFFul)
                return fail("bad number '" + m_tok.text + "'");
            value.type = RegistryModel::Value::Dword;
            value.number = static_cast<std::uint32_t>(n);
        } else {
            return fail("unknown value type '" + type + "'");
        }
        return advance();
    }

    bool parseBody(Registrar::Node& parent)
    {
        // Stops at the first token that is neither a word nor quoted, usually the Close that the
        // caller then expects.
        while (m_tok.kind == Token::Word || m_tok.kind == Token::Quoted) {
            // Only an unquoted "val" starts a value, so a key literally named val has to be
            // written 'val'.
            if (m_tok.kind == Token::Word && lower(m_tok.text) == "val") {
                if (!advance())
                    return false;
                if (m_tok.kind != Token::Word && m_tok.kind != Token::Quoted)
                    return fail("expected a value name");
                std::pair<std::string, RegistryModel::Value> v;
                v.first = m_tok.text;
                if (!advance() || !expect(Token::Equals) || !parseValue(v.second))
                    return false;
                parent.values.push_back(std::move(v));
                continue;
            }
            Registrar::Node node;
            if (m_tok.kind == Token::Word) {
                const std::string word = lower(m_tok.text);
                // A quoted 'NoRemove' is a plain key name. A flag word must be followed by the
                // key's name, which may itself be "val".
                const Registrar::Node::Flag flag = word == "noremove" ? Registrar::Node::NoRemove
                    : word == "forceremove"                           ? Registrar::Node::ForceRemove
                    : word == "delete"                                ? Registrar::Node::Delete
                                                                      : Registrar::Node::None;
                if (flag != Registrar::Node::None) {
                    node.flag = flag;
                    if (!advance())
                        return false;
                    if (m_tok.kind != Token::Word && m_tok.kind != Token::Quoted)
                        return fail("expected a key name");
                }
            }
            node.name = m_tok.text;
            // A backslash would split the name into several levels once it is joined into a path,
            // and an empty quoted name would give a path ending in "\".
            if (node.name.empty() || node.name.find('\\') != std::string::npos)
                return fail("bad key name '" + node.name + "'");
            if (!advance())
                return false;
            if (m_tok.kind == Token::Equals) {
                if (!advance() || !parseValue(node.defaultValue))
                    return false;
                node.hasDefault = true;
            }
            // A key may have a default, a body, both or neither. The default is set before the
            // body's values.
            if (m_tok.kind == Token::Open) {
                if (!advance() || !parseBody(node) || !expect(Token::Close))
                    return false;
            }
            parent.children.push_back(std::move(node));
        }
        return true;
    }

    Lexer m_lexer;
    std::string* m_error;
    Token m_tok;
};

void applyRegister(const Registrar::Node& node, const std::string& parent, RegistryModel& reg)
{
    // Root nodes are never applied themselves, so the top-level path is, for example,
    // "HKCR\CLSID".
    const std::string path = parent.empty() ? node.name : parent + "\\" + node.name;
    // Delete removes the whole subtree and ignores the node's values and children.
    if (node.flag == Registrar::Node::Delete) {
        reg.deleteTree(path);
        return;
    }
    // ForceRemove empties the subtree first, so that afterwards only what the script writes is
    // there.
    if (node.flag == Registrar::Node::ForceRemove)
        reg.deleteTree(path);
    reg.createKey(path);
    // The default value is stored under the empty value name.
    if (node.hasDefault)
        reg.setValue(path, std::string(), node.defaultValue);
    for (const auto& v : node.values)
        reg.setValue(path, v.first, v.second);
    for (const auto& child : node.children)
        applyRegister(child, path, reg);
}

void applyUnregister(const Registrar::Node& node, const std::string& parent, RegistryModel& reg)
{
    const std::string path = parent.empty() ? node.name : parent + "\\" + node.name;
    // A key that is missing skips its whole subtree.
    if (!reg.hasKey(path))
        return;
    if (node.flag == Registrar::Node::ForceRemove) {
        reg.deleteTree(path);
        return;
    }
    // Children go first, so that a key whose only subkeys were the script's can be found empty and
    // removed below.
    for (const auto& child : node.children)
        applyUnregister(child, path, reg);
    // NoRemove and Delete keys stay, keeping every value they hold.
    if (node.flag == Registrar::Node::NoRemove || node.flag == Registrar::Node::Delete)
        return;
    // Keys that others filled in stay until they are empty of subkeys.
    if (reg.subKeys(path).empty())
        reg.deleteKey(path);
    else
        for (const auto& v : node.values)
            reg.deleteValue(path, v.first);
}

// Scans once and never rescans what it inserted: "a%%b%X%c" with X as "1" gives "a%b1c". Names
// compare with their case. The result is lexed afterwards, so any quote, brace or '=' in a
// replacement value is read as script syntax.
bool replaceAll(const std::string& in, const std::map<std::string, std::string>& table, std::string& out,
                std::string* error)
{
    out.clear();
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '%') {
            out += in[i++];
            continue;
        }
        // A lone '%' with no closing one fails rather than being copied.
        const std::size_t end = in.find('%', i + 1);
        if (end == std::string::npos) {
            if (error)
                *error = "unterminated replacement";
            return false;
        }
        const std::string name = in.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out += '%';
        } else {
            const auto it = table.find(name);
            if (it == table.end()) {
                if (error)
                    *error = "unknown replacement " + name;
                return false;
            }
            out += it->second;
        }
        i = end + 1;
    }
    return true;
}

} // namespace

bool RegistryModel::hasKey(const std::string& path) const
{
    return m_keys.count(lower(path)) != 0;
}

// Missing parents are created first, from the root down. A key that already exists keeps the
// spelling it was first created with.
void RegistryModel::createKey(const std::string& path)
{
    if (path.empty() || hasKey(path))
        return;
    const std::string parent = parentOf(path);
    if (!parent.empty())
        createKey(parent);
    Key key;
    key.path = path;
    m_keys.emplace(lower(path), std::move(key));
}

bool RegistryModel::deleteKey(const std::string& path)
{
    // Mirrors Windows: a key with subkeys cannot go on its own, and deleteTree is the way to
    // remove it.
    if (!hasKey(path) || !subKeys(path).empty())
        return false;
    m_keys.erase(lower(path));
    return true;
}

void RegistryModel::deleteTree(const std::string& path)
{
    const std::string key = lower(path);
    // The trailing "\" keeps "hkcr\ab" from matching when "hkcr\a" is deleted. A path that is not
    // there deletes nothing.
    const std::string prefix = key + "\\";
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->first == key || it->first.compare(0, prefix.size(), prefix) == 0)
            it = m_keys.erase(it);
        else
            ++it;
    }
}

std::vector<std::string> RegistryModel::subKeys(const std::string& path) const
{
    std::vector<std::string> out;
    const std::string prefix = lower(path) + "\\";
    for (const auto& entry : m_keys) {
        // Direct children only: for "HKCR\a", "hkcr\a\b" is listed and "hkcr\a\b\c" is not.
        if (entry.first.compare(0, prefix.size(), prefix) == 0
            && entry.first.find('\\', prefix.size()) == std::string::npos)
            out.push_back(entry.second.path);
    }
    return out;
}

std::vector<std::string> RegistryModel::allKeys() const
{
    std::vector<std::string> out;
    for (const auto& entry : m_keys)
        out.push_back(entry.second.path);
    return out;
}

void RegistryModel::setValue(const std::string& path, const std::string& name, const Value& value)
{
    // Creating the key first means the operator[] below always finds an entry that carries its
    // spelling.
    createKey(path);
    // Setting a name again in another case replaces the value and takes the new spelling.
    m_keys[lower(path)].values[lower(name)] = { name, value };
}

void RegistryModel::deleteValue(const std::string& path, const std::string& name)
{
    const auto it = m_keys.find(lower(path));
    if (it != m_keys.end())
        it->second.values.erase(lower(name));
}

bool RegistryModel::hasValue(const std::string& path, const std::string& name) const
{
    const auto it = m_keys.find(lower(path));
    return it != m_keys.end() && it->second.values.count(lower(name));
}

RegistryModel::Value RegistryModel::value(const std::string& path, const std::string& name) const
{
    const auto it = m_keys.find(lower(path));
    // A missing key or value gives a default Value (an empty string), the same as an empty string
    // value, so hasValue is what tells them apart.
    if (it == m_keys.end())
        return Value();
    const auto v = it->second.values.find(lower(name));
    return v == it->second.values.end() ? Value() : v->second.second;
}

void Registrar::addReplacement(const std::string& name, const std::string& value)
{
    // A later call with the same name replaces the earlier value.
    m_replacements[name] = value;
}

bool Registrar::parse(const std::string& script, std::vector<Node>& roots, std::string* error) const
{
    // The replacement runs over the whole script before any lexing.
    std::string text;
    if (!replaceAll(script, m_replacements, text, error))
        return false;
    Parser parser(text, error);
    return parser.parseScript(roots);
}

bool Registrar::registerScript(const std::string& script, RegistryModel& registry, std::string* error) const
{
    std::vector<Node> roots;
    // A script that fails to parse changes nothing in the registry, because the parse finishes
    // before anything is applied.
    if (!parse(script, roots, error))
        return false;
    for (const Node& root : roots)
        for (const Node& child : root.children)
            applyRegister(child, root.name, registry);
    return true;
}

bool Registrar::unregisterScript(const std::string& script, RegistryModel& registry, std::string* error) const
{
    std::vector<Node> roots;
    if (!parse(script, roots, error))
        return false;
    for (const Node& root : roots)
        for (const Node& child : root.children)
            applyUnregister(child, root.name, registry);
    return true;
}

} // namespace Platform
