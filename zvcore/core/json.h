#pragma once

#include <QString>
#include <QVariant>

namespace ZVCore {
namespace Json {

// The value of a JSON text: an object comes back as a QVariantMap, an array
// as a QVariantList. An invalid QVariant when the text is not JSON.
QVariant parse(const QString& text);

} // namespace Json
} // namespace ZVCore
