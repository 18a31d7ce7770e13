#pragma once

// Wine's text registry format ("WINE REGISTRY Version 2"): one file per hive,
// "[Key\\Path] time" sections, "#time=", "#arch=" and "#class=" lines, and
// values as "name"=... or @=... with "string", str(n):"string", dword:,
// hex: and hex(n): data, hex lines continued with a trailing backslash.

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace Platform {

class WineRegistryTree
{
public:
    // Reads the whole text. Where a line cannot be read (a cut-off file, a
    // damaged line), reading stops: what came before is kept and *problem
    // says where it stopped; otherwise *problem is left alone.
    static WineRegistryTree parse(const QByteArray& text, QString* problem = nullptr);

    // "win64", "win32" or empty when the file names none.
    QString arch() const { return m_arch; }

    bool hasKey(const QString& path) const { return node(path) >= 0; }

    // Direct subkeys in the order Windows enumerates them: sorted without
    // regard to case. Empty for a missing key.
    QStringList subkeys(const QString& path) const;

    // The value as text (see Platform::registryValue); null when the key or
    // the value is missing. "" and "@" name the default value.
    QString value(const QString& path, const QString& name) const;

    // Every value of the key by its upper-case name ("" the default value);
    // empty for a missing key.
    QHash<QString, QString> values(const QString& path) const;

    // The direct subkeys in the order of subkeys(), each with its values
    // as values() gives them: a whole list read in one walk.
    QVector<QPair<QString, QHash<QString, QString>>> subkeyValues(const QString& path) const;

    int keyCount() const { return m_nodes.size(); }

private:
    struct Node
    {
        QString name;
        QVector<int> children;
        QHash<QString, QString> values; // upper-cased name -> text
    };

    int node(const QString& path) const;
    // The key's children in the order Windows enumerates them.
    QVector<int> sortedChildren(const QString& path) const;
    int ensureNode(const QStringList& parts);

    QVector<Node> m_nodes;
    QHash<QString, int> m_index; // upper-cased full path -> node
    QString m_arch;
    quint64 m_id = 0; // tells trees apart for the last-key memo
};

// The tree of a registry file, read again only when the file changed on disk
// (another inode, size or modification time). Null when the file cannot be
// opened. Problems of a fresh read are appended to *problems. Thread-safe.
std::shared_ptr<const WineRegistryTree> cachedRegistryFile(const QString& path, QStringList* problems = nullptr);

// While one lives, reads on this thread see each registry file as it was at
// its first read in the scope: a scan of thousands of values looks at the
// file on disk once, not once per value. Scopes nest.
class RegistryReadScope
{
public:
    RegistryReadScope();
    ~RegistryReadScope();
    RegistryReadScope(const RegistryReadScope&) = delete;
    RegistryReadScope& operator=(const RegistryReadScope&) = delete;
};

// Tells this thread's outermost RegistryReadScopes apart: 0 outside any,
// the same number for every read inside one.
quint64 registryReadScopeSerial();

} // namespace Platform
