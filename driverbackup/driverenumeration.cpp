#include "driverenumeration.h"

QList<DriverInfo*> enumerateDrivers(QObject*)
{
    return {};
}
