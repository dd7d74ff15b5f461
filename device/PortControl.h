#pragma once

#include <QString>

class DeviceLink;

// Opening and closing the serial port, each as a job on the device thread, so the
// window never touches the port itself. Queued without waiting: the outcome shows
// in the lamps and status texts.

// Opens the stored device: a lime serial lamp and the device label when it is
// open, else a red lamp; a failure is reported in the status bar and closes the port.
void OpenSerialPort(DeviceLink &link, const QString &name);
// The user chose a device: close the port, then open that one and turn the
// serial lamp lime. A failure, at the close or the open, shows no message; it
// leaves the port closed, the serial lamp red and no serial activity reported.
void ChangeSerialDevice(DeviceLink &link, const QString &name);
void PostClosePort(DeviceLink &link);
