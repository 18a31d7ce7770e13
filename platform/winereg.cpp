/*
 * Parses Wine's text registry files into an in-memory key tree and keeps parsed trees cached per
 * file path. parse walks the lines: key headers become nodes through ensureNode, and value lines
 * become text through readEscaped and parseData, stored under upper-cased names. Lookups fold a
 * path to upper case and find its node in one hash. cachedRegistryFile reuses a tree while the
 * file's device, inode, size and modification time match. Inside a RegistryReadScope it also pins
 * the first tree read per path for the thread, so repeated reads skip even the stat.
 */
#include "platform/winereg.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace Platform {

namespace {

// Windows compares key names by their upper-case UTF-16 units.
QString foldName(const QString& name)
{
    // Every hash key for paths and value names goes through this, so lookups ignore case:
    // "Software\Wine" and "SOFTWARE\wine" find the same node.
    return name.toUpper();
}

QStringList splitPath(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts;
}

// Gives 0 to 15 for a hex digit and -1 for any other byte.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads an escaped string from line[*pos] up to the unescaped terminator
// (not included); *pos ends on the terminator. False when there is none.
bool readEscaped(const QByteArray& line, int* pos, char terminator, QString* out)
{
    // Plain bytes gather in raw and are decoded as UTF-8 together, so a multi-byte character
    // decodes whole. Each escape flushes raw first to keep the order.
    QByteArray raw; // unescaped bytes not yet decoded (UTF-8)
    QString result;
    auto flush = [&]() {
        if (!raw.isEmpty()) {
            result += QString::fromUtf8(raw);
            raw.clear();
        }
    };
    int i = *pos;
    const int n = line.size();
    while (i < n) {
        const char c = line.at(i);
        if (c == terminator) {
            flush();
            *pos = i;
            *out = result;
            return true;
        }
        if (c != '\\') {
            raw.append(c);
            ++i;
            continue;
        }
        // A backslash as the line's last byte leaves the escape unfinished, so there is no
        // terminator.
        if (++i >= n)
            return false;
        const char e = line.at(i++);
        ushort unit = 0;
        switch (e) {
        case 'a': unit = 7; break;
        case 'b': unit = 8; break;
        case 'e': unit = 0x1b; break;
        case 'f': unit = 0x0c; break;
        case 'n': unit = 0x0a; break;
        case 'r': unit = 0x0d; break;
        case 't': unit = 0x09; break;
        case 'v': unit = 0x0b; break;
        // \x takes up to four hex digits as one UTF-16 unit: \x41 gives A. With no digits at all,
        // the result is a literal x.
        case 'x': {
            int digits = 0;
            while (digits < 4 && i < n && hexDigit(line.at(i)) >= 0) {
                unit = static_cast<ushort>(unit * 16 + hexDigit(line.at(i)));
                ++i;
                ++digits;
            }
            if (digits == 0)
                unit = 'x';
            break;
        }
        default:
            // Octal takes one to three digits: \101 gives 65, which is A, and \0 gives a NUL unit.
            if (e >= '0' && e <= '7') {
                unit = static_cast<ushort>(e - '0');
                for (int digits = 1; digits < 3 && i < n && line.at(i) >= '0' && line.at(i) <= '7'; ++digits)
                    unit = static_cast<ushort>(unit * 8 + (line.at(i++) - '0'));
            } else {
                // Any other escaped byte stands for itself (\\, \", \]) and joins raw for UTF-8
                // decoding.
                raw.append(e);
                continue;
            }
        }
        flush();
        // Escape results are appended as raw UTF-16 units, so two \x escapes can together form a
        // surrogate pair.
        result.append(QChar(unit));
    }
    // The end of the line came without the terminator.
    return false;
}

QString stripTrailingNuls(QString text)
{
    // Every trailing NUL unit goes, both a string's terminator and a multi-string's closing pair;
    // inner NULs stay as separators.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Text of binary data of a registry type, as the helpers hand it out.
QString renderData(qint64 type, const QByteArray& data)
{
    switch (type) {
    case 1: case 2: case 6: case 7: { // REG_SZ, REG_EXPAND_SZ, REG_LINK, REG_MULTI_SZ
        // The bytes are read as little-endian UTF-16 pairs, and an odd last byte is dropped: 5
        // bytes give 2 characters.
        QString text(data.size() / 2, Qt::Uninitialized);
        for (int i = 0; i + 1 < data.size(); i += 2)
            text[i / 2] = QChar(static_cast<ushort>(static_cast<uchar>(data.at(i)) | (static_cast<uchar>(data.at(i + 1)) << 8)));
        return stripTrailingNuls(text);
    }
    case 4: case 5: { // REG_DWORD, REG_DWORD_BIG_ENDIAN
        // Data of the wrong size breaks out to the hex rendering at the end.
        if (data.size() != 4)
            break;
        quint32 v = 0;
        for (int i = 0; i < 4; ++i) {
            // Type 4 is little-endian and type 5 big-endian: bytes 01 00 00 00 give 1 as type 4
            // and 16777216 as type 5.
            const int shift = type == 4 ? 8 * i : 8 * (3 - i);
            v |= static_cast<quint32>(static_cast<uchar>(data.at(i))) << shift;
        }
        return QString::number(v);
    }
    case 11: { // REG_QWORD
        if (data.size() != 8)
            break;
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<quint64>(static_cast<uchar>(data.at(i))) << (8 * i);
        return QString::number(v);
    }
    default:
        break;
    }
    // Other types, and dword or qword data of the wrong size, come out as lower-case hex without
    // separators: bytes 0a 1b give "0a1b".
    return QString::fromLatin1(data.toHex());
}

// Parses the data after "=" of a value line. False for damaged data.
bool parseData(const QByteArray& text, QString* out)
{
    int pos = 0;
    if (text.startsWith('"')) {
        pos = 1;
        QString s;
        // pos stops on the closing quote and only blanks may follow it. An empty result is made a
        // non-null empty string, because null means a missing value.
        if (!readEscaped(text, &pos, '"', &s) || !text.mid(pos + 1).trimmed().isEmpty())
            return false;
        *out = s.isNull() ? QString(QLatin1String("")) : s;
        return true;
    }
    if (text.startsWith("str(")) {
        const int close = text.indexOf("):\"");
        if (close < 0)
            return false;
        bool ok = false;
        // The type is the hex number between "str(" and the closing "):" before the quote.
        const qint64 type = static_cast<qint64>(text.mid(4, close - 4).toUInt(&ok, 16));
        if (!ok)
            return false;
        pos = close + 3;
        QString s;
        if (!readEscaped(text, &pos, '"', &s) || !text.mid(pos + 1).trimmed().isEmpty())
            return false;
        // Type 7, a multi-string, loses its trailing NULs as hex(7) data does in renderData.
        s = type == 7 ? stripTrailingNuls(s) : s;
        *out = s.isNull() ? QString(QLatin1String("")) : s;
        return true;
    }
    if (text.startsWith("dword:")) {
        const QByteArray digits = text.mid(6).trimmed();
        bool ok = false;
        const quint32 v = digits.toUInt(&ok, 16);
        // More than eight digits is refused even when toUInt accepts them: dword:000000001 fails.
        if (!ok || digits.size() > 8)
            return false;
        *out = QString::number(v);
        return true;
    }
    qint64 type = 3; // REG_BINARY
    QByteArray bytes;
    if (text.startsWith("hex:")) {
        bytes = text.mid(4);
    } else if (text.startsWith("hex(")) {
        const int close = text.indexOf("):");
        if (close < 0)
            return false;
        bool ok = false;
        // Wine's own property types run up to 0xffffffff.
        type = static_cast<qint64>(text.mid(4, close - 4).toUInt(&ok, 16));
        if (!ok)
            return false;
        bytes = text.mid(close + 2);
    } else {
        return false;
    }
    QByteArray data;
    // Bytes are separated by commas and have one or two hex digits each. Blank items, such as
    // those after a trailing comma, are skipped: "de,ad," gives two bytes and "f" gives 15.
    for (const QByteArray& item : bytes.split(',')) {
        const QByteArray b = item.trimmed();
        if (b.isEmpty())
            continue;
        if (b.size() > 2 || hexDigit(b.at(0)) < 0 || (b.size() == 2 && hexDigit(b.at(1)) < 0))
            return false;
        data.append(static_cast<char>(b.size() == 2 ? hexDigit(b.at(0)) * 16 + hexDigit(b.at(1)) : hexDigit(b.at(0))));
    }
    *out = renderData(type, data);
    // A null text from renderData becomes a non-null empty string, so value() does not read it as
    // missing.
    if (out->isNull())
        *out = QString(QLatin1String(""));
    return true;
}

} // namespace

// Node 0 is the root: an empty path, or one made only of backslashes, finds it.
int WineRegistryTree::node(const QString& path) const
{
    if (m_nodes.isEmpty())
        return -1;
    // A scan reads many values of one key in a row: remember the last key.
    thread_local quint64 lastTree = 0;
    thread_local QString lastPath;
    thread_local int lastNode = -1;
    // The memo is per thread and keyed by the tree's id and the exact path string, so A\B and a\b
    // each miss once. A hit skips folding and hashing.
    if (lastTree == m_id && lastPath == path)
        return lastNode;
    int found;
    if (!path.startsWith(QLatin1Char('\\')) && !path.endsWith(QLatin1Char('\\')) && !path.contains(QLatin1String("\\\\"))) {
        found = path.isEmpty() ? 0 : m_index.value(foldName(path), -1);
    } else {
        const QStringList parts = splitPath(path);
        found = parts.isEmpty() ? 0 : m_index.value(foldName(parts.join(QLatin1Char('\\'))), -1);
    }
    lastTree = m_id;
    lastPath = path;
    lastNode = found;
    return found;
}

// Walks from the root while building the folded prefix one part at a time. A prefix already in
// m_index is reused; otherwise a child keeping the part's original case is added. On an empty
// tree, A and B add nodes 1 and 2 and return 2.
int WineRegistryTree::ensureNode(const QStringList& parts)
{
    if (m_nodes.isEmpty())
        m_nodes.append(Node());
    int current = 0;
    QString folded;
    for (const QString& part : parts) {
        if (!folded.isEmpty())
            folded += QLatin1Char('\\');
        folded += foldName(part);
        auto found = m_index.constFind(folded);
        if (found != m_index.constEnd()) {
            current = found.value();
            continue;
        }
        Node child;
        child.name = part;
        m_nodes.append(child);
        const int index = m_nodes.size() - 1;
        // m_nodes is indexed again after the append, because the append may have moved the
        // vector's storage.
        m_nodes[current].children.append(index);
        m_index.insert(folded, index);
        current = index;
    }
    return current;
}

QVector<int> WineRegistryTree::sortedChildren(const QString& path) const
{
    const int index = node(path);
    if (index < 0)
        return QVector<int>();
    // The ASCII names upper-cased side by side in one buffer, compared as
    // bytes; a pair where either name is not ASCII compares by foldName
    // (case mapping past ASCII may change lengths: "\u00df" is "SS").
    struct Folded
    {
        int child;
        int offset; // in upper; -1 for a name that is not ASCII
        int size;
    };
    const QVector<int>& children = m_nodes.at(index).children;
    QVector<Folded> folded;
    folded.reserve(children.size());
    // The first pass sizes the buffer for every name. A name that is not ASCII leaves its share
    // unused.
    int total = 0;
    for (int child : children)
        total += m_nodes.at(child).name.size();
    QByteArray upper(total, Qt::Uninitialized);
    char* out = upper.data();
    int used = 0;
    for (int child : children) {
        const QString& name = m_nodes.at(child).name;
        const ushort* in = reinterpret_cast<const ushort*>(name.constData());
        int i = 0;
        // The copy stops at the first unit that is not ASCII. Such a name keeps offset -1, and
        // because used does not advance, the next name overwrites its partial bytes.
        for (; i < name.size() && in[i] < 128; ++i)
            out[used + i] = static_cast<char>(in[i] >= 'a' && in[i] <= 'z' ? in[i] - ('a' - 'A') : in[i]);
        const bool ascii = i == name.size();
        folded.append(Folded{child, ascii ? used : -1, name.size()});
        if (ascii)
            used += name.size();
    }
    const char* bytes = upper.constData();
    // Siblings never fold to the same name: the order is total.
    std::sort(folded.begin(), folded.end(), [this, bytes](const Folded& a, const Folded& b) {
        if (a.offset < 0 || b.offset < 0)
            return foldName(m_nodes.at(a.child).name) < foldName(m_nodes.at(b.child).name);
        const int common = qMin(a.size, b.size);
        const int order = common == 0 ? 0 : std::memcmp(bytes + a.offset, bytes + b.offset, static_cast<size_t>(common));
        // When the common prefix is equal, the shorter name sorts first: AB comes before ABC.
        return order != 0 ? order < 0 : a.size < b.size;
    });
    QVector<int> sorted;
    sorted.reserve(folded.size());
    for (const Folded& item : folded)
        sorted.append(item.child);
    return sorted;
}

QStringList WineRegistryTree::subkeys(const QString& path) const
{
    QStringList names;
    for (int child : sortedChildren(path))
        names.append(m_nodes.at(child).name);
    return names;
}

QVector<QPair<QString, QHash<QString, QString>>> WineRegistryTree::subkeyValues(const QString& path) const
{
    QVector<QPair<QString, QHash<QString, QString>>> keys;
    for (int child : sortedChildren(path))
        keys.append(qMakePair(m_nodes.at(child).name, m_nodes.at(child).values));
    return keys;
}

QString WineRegistryTree::value(const QString& path, const QString& name) const
{
    const int index = node(path);
    if (index < 0)
        return QString();
    // "@" and "" both map to the non-null empty key that parse stores the default value under.
    // Other names are upper-cased like the stored keys.
    const QString key = name == QLatin1String("@") ? QString(QLatin1String("")) : foldName(name);
    auto found = m_nodes.at(index).values.constFind(key.isNull() ? QString(QLatin1String("")) : key);
    if (found == m_nodes.at(index).values.constEnd())
        return QString();
    return found.value();
}

QHash<QString, QString> WineRegistryTree::values(const QString& path) const
{
    const int index = node(path);
    return index < 0 ? QHash<QString, QString>() : m_nodes.at(index).values;
}

// Node 0, the root, exists even for empty text. current stays -1 until the first key line, so a
// value before any key fails and #arch= counts only in the header. Each tree takes a new id from a
// process-wide counter, so the node() memo cannot mix up trees.
WineRegistryTree WineRegistryTree::parse(const QByteArray& text, QString* problem)
{
    static std::atomic<quint64> trees{0};
    WineRegistryTree tree;
    tree.m_id = ++trees;
    tree.m_nodes.append(Node());
    int current = -1;
    int lineNumber = 0;
    int pos = 0;
    const int size = text.size();
    auto fail = [&](const char* what) {
        // The tree built so far is returned, so a cut-off file still gives its earlier keys.
        if (problem)
            *problem = QStringLiteral("line %1: %2; read up to there").arg(lineNumber).arg(QLatin1String(what));
        return tree;
    };
    // The next line without its end; pos moves past it.
    auto nextLine = [&]() {
        int end = text.indexOf('\n', pos);
        if (end < 0)
            end = size;
        QByteArray line = text.mid(pos, end - pos);
        // A final line without a newline is still read; pos then passes size and the loop ends.
        pos = end + 1;
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    while (pos < size) {
        const QByteArray line = nextLine();

        if (line.startsWith('[')) {
            int at = 1;
            QString path;
            if (!readEscaped(line, &at, ']', &path))
                return fail("key line without its closing \"]\"");
            current = tree.ensureNode(splitPath(path));
            continue;
        }
        if (line.startsWith('#')) {
            // Only the header's #arch= is kept. #time= and #class= lines, and any # line inside a
            // key, are skipped.
            if (line.startsWith("#arch=") && current < 0)
                tree.m_arch = QString::fromLatin1(line.mid(6).trimmed());
            continue;
        }
        if (line.startsWith('"') || line.startsWith('@')) {
            if (current < 0)
                return fail("value outside any key");
            QString name;
            int at = 0;
            if (line.startsWith('@')) {
                name = QLatin1String("");
                at = 1;
            } else {
                at = 1;
                if (!readEscaped(line, &at, '"', &name))
                    return fail("value name without its closing quote");
                ++at;
                if (name.isNull())
                    name = QLatin1String("");
            }
            if (at >= line.size() || line.at(at) != '=')
                return fail("value line without \"=\"");
            QByteArray data = line.mid(at + 1);
            // hex data goes on over lines that end with a backslash
            while (data.startsWith("hex") && data.endsWith('\\')) {
                data.chop(1);
                // A backslash on the file's last line means the data was cut off.
                if (pos >= size)
                    return fail("hex data cut off");
                data += nextLine().trimmed();
            }
            QString value;
            if (!parseData(data, &value))
                return fail("damaged value data");
            // A later value of the same name in one key replaces the earlier one.
            tree.m_nodes[current].values.insert(foldName(name).isNull() ? QString(QLatin1String("")) : foldName(name), value);
            continue;
        }
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || (lineNumber == 1 && trimmed.startsWith("WINE REGISTRY")))
            continue;
        return fail("unreadable line");
    }
    return tree;
}

namespace {

struct CachedFile
{
    // These are the stat fields the cached tree was read with; a difference in any of them counts
    // as a changed file.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    std::shared_ptr<const WineRegistryTree> tree;
};

std::mutex cacheMutex;

struct PinnedFiles
{
    int depth = 0;
    quint64 serial = 0; // counts the outermost scopes of this thread
    // Trees pinned for this thread's current outermost scope, cleared when that scope ends.
    QHash<QString, std::shared_ptr<const WineRegistryTree>> trees;
};
thread_local PinnedFiles pinned;
// A function-local static, built on first use, that every caller guards with cacheMutex.
QHash<QString, CachedFile>& cache()
{
    static QHash<QString, CachedFile> files;
    return files;
}

} // namespace

RegistryReadScope::RegistryReadScope()
{
    // Only the outermost scope moves the serial, so nested scopes share one number.
    if (pinned.depth++ == 0)
        ++pinned.serial;
}

quint64 registryReadScopeSerial()
{
    return pinned.depth > 0 ? pinned.serial : 0;
}

RegistryReadScope::~RegistryReadScope()
{
    // Pins are dropped only when the outermost scope ends.
    if (--pinned.depth == 0)
        pinned.trees.clear();
}

static std::shared_ptr<const WineRegistryTree> readRegistryFile(const QString& path, QStringList* problems);

std::shared_ptr<const WineRegistryTree> cachedRegistryFile(const QString& path, QStringList* problems)
{
    // Outside a scope every call checks the file on disk. Inside one, the first result per path,
    // null included, is kept until the scope ends.
    if (pinned.depth == 0)
        return readRegistryFile(path, problems);
    auto found = pinned.trees.constFind(path);
    if (found != pinned.trees.constEnd())
        return found.value();
    auto tree = readRegistryFile(path, problems);
    pinned.trees.insert(path, tree);
    return tree;
}

static std::shared_ptr<const WineRegistryTree> readRegistryFile(const QString& path, QStringList* problems)
{
    struct stat info;
    const QByteArray encoded = QFile::encodeName(path);
    // A file that cannot be stat'ed loses its cache entry and gives null, with no problem
    // reported.
    if (::stat(encoded.constData(), &info) != 0) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        cache().remove(path);
        return nullptr;
    }
    std::shared_ptr<const WineRegistryTree> stale;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto found = cache().find(path);
        if (found != cache().end()) {
            // All five fields must match, down to the nanoseconds of the modification time, before
            // the cached tree is reused.
            if (found->device == info.st_dev && found->inode == info.st_ino && found->size == info.st_size
                && found->modified.tv_sec == info.st_mtim.tv_sec && found->modified.tv_nsec == info.st_mtim.tv_nsec)
                return found->tree;
            // The stale tree is taken out under the lock and released after it, so other threads
            // are not held while it is destroyed. A copy still held elsewhere lives on through its
            // shared pointer.
            stale = std::move(found->tree);
            cache().erase(found);
        }
    }
    // The old tree of a changed file goes before the new one is read: the
    // read reuses its memory instead of growing the heap by a second tree.
    stale.reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problems)
            problems->append(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    // A change between the stat and the read shows as a changed file next time.
    const QByteArray text = file.readAll();
    QString problem;
    auto tree = std::make_shared<const WineRegistryTree>(WineRegistryTree::parse(text, &problem));
    // A partial parse is still cached and returned. Its problem is reported only on this fresh
    // read, not on later cache hits.
    if (!problem.isEmpty() && problems)
        problems->append(QStringLiteral("%1: %2").arg(path, problem));
    CachedFile entry;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    entry.size = info.st_size;
    entry.modified = info.st_mtim;
    entry.tree = tree;
    // If two threads read the same changed file at once, the later insert replaces the earlier
    // entry, and each thread keeps the tree it parsed.
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache().insert(path, entry);
    return tree;
}

} // namespace Platform
