#include "zvcore/core/storekeys.h"

namespace ZVCore {

quint64 storeCipherKey()
{
    return ZV_STORE_CIPHER_KEY;
}

QString storeKeyText()
{
    return QStringLiteral(ZV_STORE_KEY_TEXT);
}

} // namespace ZVCore
