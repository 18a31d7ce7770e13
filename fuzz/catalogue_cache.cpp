// The catalogue cache file read at start.
#include "catalogue.h"
#include "fuzzcheck.h"
#include "zvcore/net/message.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

// Goes, with what is in it, when the program ends.
std::unique_ptr<QTemporaryDir> folder;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder.reset(new QTemporaryDir);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = folder->filePath(QStringLiteral("software"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    file.close();
    std::unique_ptr<ZVModel::Message> whole(CatalogueCache(path).read());

    // Read for a start that draws first, in pieces: what it gives is what
    // the whole file gives. A small page: entries given out of a cache found
    // damaged later are kept for good.
    std::unique_ptr<CachedCatalogue> cached = CachedCatalogue::open(path, 3, nullptr, {});
    if (!cached)
        return 0;
    QList<ZVModel::Software*> page;
    int total = 0;
    const bool pageRead = cached->firstPage(&page, &total);
    std::unique_ptr<ZVModel::Softwares> entries = cached->takeEntries();
    if (!entries)
        return 0;
    FUZZ_CHECK(pageRead);
    FUZZ_CHECK(whole);
    const ZVModel::Softwares* expected = whole->parameters()->value<ZVModel::Softwares>(1);
    FUZZ_CHECK(expected && expected->value().size() == entries->value().size());
    for (int i = 0; i < entries->value().size(); ++i)
        FUZZ_CHECK(expected->value().at(i)->id == entries->value().at(i)->id);
    return 0;
}
