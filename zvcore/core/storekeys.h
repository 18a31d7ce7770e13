#pragma once

#include <QString>
#include <QtGlobal>

namespace ZVCore {

// The local settings store's cipher key and storage-key text, fixed when the
// program is built (CMake: ZV_STORE_CIPHER_KEY, ZV_STORE_KEY_TEXT).
quint64 storeCipherKey();
QString storeKeyText();

} // namespace ZVCore
