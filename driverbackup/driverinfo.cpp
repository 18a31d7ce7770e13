#include "driverinfo.h"

DriverInfo::DriverInfo(QObject* parent)
    : QObject(parent)
{
}
