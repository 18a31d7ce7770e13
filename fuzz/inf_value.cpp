// An INF file of an installed driver, as the backup reads its entries.
#include "fuzzcheck.h"
#include "infreader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const QString keys[] = {QStringLiteral("Version/CatalogFile"), QStringLiteral("Version/DriverVer"),
                            QStringLiteral("Strings/Name"), QStringLiteral("version/catalogfile")};
    const QString catalog = infValue(content, keys[0]);
    for (const QString& key : keys) {
        const QString value = infValue(content, key);
        // A value ends at its line.
        FUZZ_CHECK(value.isNull() || !value.contains(QLatin1Char('\n')));
    }
    // Section and entry names match without regard to case.
    FUZZ_CHECK(infValue(content, keys[3]) == catalog);
    return 0;
}
