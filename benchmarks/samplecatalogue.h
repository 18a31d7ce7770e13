#pragma once

#include "zvcore/net/message.h"

#include <QString>

// Catalogues of any size for the benchmarks, shaped like real ones.
namespace SampleCatalogue {

constexpr int categoryCount = 21;

// A category reply with categoryCount categories (ids 1..categoryCount).
ZVModel::Message* categoryReply();
// A software-list reply of count entries with ids from firstId, every text
// field filled, spread over the categories.
ZVModel::Message* softwareReply(int count, int firstId = 1);
// Writes both replies as the catalogue cache at path; false on failure.
bool writeCache(const QString& path, int count, int firstId = 1);

} // namespace SampleCatalogue
