#pragma once

#include <QString>

class DeviceLink;

// Opening, closing and asking after the serial port, each as a job on the device
// thread, so the window never touches the port itself. Failures throw PortError.

// Opens the device by path; the device already open under that name stays open.
void OpenPort(DeviceLink &link, const QString &name);
void ClosePort(DeviceLink &link);
bool IsPortOpen(DeviceLink &link);
