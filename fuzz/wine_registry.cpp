// A Wine registry file (system.reg, user.reg) as the registry stand-in reads it.
#include "fuzzcheck.h"
#include "platform/winereg.h"

#include <cstdint>

namespace {

// Walks every key the tree enumerates: each one must be found again by its
// path, and each lookup of a value must come back without a fault.
void walk(const Platform::WineRegistryTree& tree, const QString& path, int depth, int* visited)
{
    if (depth > 64 || *visited > 4096)
        return;
    ++*visited;
    FUZZ_CHECK(path.isEmpty() || tree.hasKey(path));
    tree.value(path, QString());
    tree.value(path, QStringLiteral("DisplayName"));
    const QStringList children = tree.subkeys(path);
    for (const QString& child : children) {
        FUZZ_CHECK(!child.isEmpty());
        walk(tree, path.isEmpty() ? child : path + QLatin1Char('\\') + child, depth + 1, visited);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString problem;
    const Platform::WineRegistryTree tree = Platform::WineRegistryTree::parse(text, &problem);
    int visited = 0;
    walk(tree, QString(), 0, &visited);
    return 0;
}
