// What "devcon driverfiles" prints, as the backup reads the files to copy.
#include "devconprocess.h"
#include "fuzzcheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    for (const QString& path : driverFilePaths(output)) {
        // Only whole, trimmed drive paths on one line come out.
        FUZZ_CHECK(path.size() >= 3 && path.at(1) == QLatin1Char(':'));
        FUZZ_CHECK(path == path.trimmed());
        FUZZ_CHECK(!path.contains(QLatin1String("\r\n")));
    }
    return 0;
}
