#pragma once

#include <QString>

class DeviceLink;

// Port jobs that wait for their outcome, for tests and the benchmark; the program
// posts its own (PortControl). Failures throw PortError.
// Opens the device by path; the device already open under that name stays open.
void OpenPort(DeviceLink &link, const QString &name);
void ClosePort(DeviceLink &link);
bool IsPortOpen(DeviceLink &link);
