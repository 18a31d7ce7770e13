#pragma once

#include "driverinfo.h"

#include <QList>

// The installed drivers whose provider is not Microsoft, read from the
// device class keys of HKEY_LOCAL_MACHINE, in registry order; each record
// is a new child of parent. MainWindow::loadDrivers returns this.
QList<DriverInfo*> enumerateDrivers(QObject* parent);
