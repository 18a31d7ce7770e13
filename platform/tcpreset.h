#pragma once

#include <QtGlobal>

namespace Platform {

// Makes closing the connection send a reset (RST) in place of the orderly
// end (FIN), as a crashed server or a broken middle box does. Returns false
// when the socket refuses.
bool setResetOnClose(qintptr socketDescriptor);

} // namespace Platform

namespace Platform {

// Bytes the system still holds for sending on a connected TCP socket (sent
// but not yet acknowledged included); -1 when unknown.
qint64 unsentBytes(qintptr socketDescriptor);

} // namespace Platform
