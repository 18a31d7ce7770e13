#pragma once

#include <QMetaType>

// Values shared with the platform's local service.
namespace Enums {

// Kinds of the lines exchanged with the local service; the service may send
// kinds this list does not name, which pass through as their number (the
// fixed underlying type makes every int a value of the type).
enum IPCMessageType : int {
    UnknownMessage = 0,
    ProductIdsMessage = 4,
    UserMessage = 5
};

// States of the local service as its controller reports them.
enum ServiceStatus : int {
    ServiceUnknown = 0,
    ServiceStopped = 1,
    ServiceStartPending = 2,
    ServiceStopPending = 3,
    ServiceRunning = 4
};

} // namespace Enums

Q_DECLARE_METATYPE(Enums::IPCMessageType)
Q_DECLARE_METATYPE(Enums::ServiceStatus)
