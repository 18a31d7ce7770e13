// The stored list of finished downloads, as the download manager reads it.
#include "fuzzcheck.h"
#include "internalconfigure.h"
#include "downloadedsoftware.h"

#include <cstdint>

namespace {

bool sameRecords(const QList<SoftModel::DownloadedSoftware*>& a, const QList<SoftModel::DownloadedSoftware*>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i)->softID != b.at(i)->softID || a.at(i)->name() != b.at(i)->name()
            || a.at(i)->completedDate() != b.at(i)->completedDate() || a.at(i)->fileSize != b.at(i)->fileSize
            || a.at(i)->filePath() != b.at(i)->filePath())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read the way the store hands it over: UTF-8, up to the first NUL.
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QList<SoftModel::DownloadedSoftware*> first = InternalConfigure::parseDownloadedSoftware(QString::fromUtf8(bytes));
    // Whatever was read is saved and read back unchanged.
    const QString saved = InternalConfigure::serializeDownloadedSoftware(first);
    const QList<SoftModel::DownloadedSoftware*> second = InternalConfigure::parseDownloadedSoftware(saved);
    FUZZ_CHECK(sameRecords(first, second));
    FUZZ_CHECK(InternalConfigure::serializeDownloadedSoftware(second) == saved);
    qDeleteAll(first);
    qDeleteAll(second);
    return 0;
}
