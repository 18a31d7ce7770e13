#include "zvcore/core/consts.h"

namespace ZVCore {

const QString Consts::programName = QStringLiteral("Zevra");

} // namespace ZVCore
