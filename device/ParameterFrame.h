#pragma once

#include "SerialPort.h"

#include <QString>
#include <initializer_list>

class DeviceLink;

// A frame for the selected device while none is selected: without its id byte the
// frame is malformed on the link, so nothing is sent and the request fails like a
// port failure.
class NoDeviceSelected : public PortError
{
public:
    NoDeviceSelected()
        : PortError("no device selected")
    {}
};

// Throws NoDeviceSelected when the frame head carries no device id.
void RequireDevice(const QString &frameHead);

// One change of a parameter-change frame, each part as frame text.
struct ParameterChange
{
    QString channel; // channel byte, "00 " to "0A "
    QString code;    // parameter code, one element
    QString value;   // value pair, two elements
};

inline constexpr int MaxParameterChanges = 3;

// A parameter code as frame text: 0x47 gives "47 ".
QString ParameterCode(quint8 code);
// An integer as its value pair: the low 16 bits, as the device takes them.
QString IntegerValue(qint32 value);
// An on/off value as the value pair of 1 or 0.
QString FlagValue(bool on);

// The parameter-change frame (function 20) behind `frameHead`. Throws
// NoDeviceSelected when the head carries no device id, and FrameTextError for a
// change whose parts are not 7-bit elements, so no malformed frame is composed.
QString ParameterChangeFrame(const QString &frameHead,
                             std::initializer_list<ParameterChange> changes);

// Composes the frame with the link's head as it is now and sends it. Runs inside
// a job on the device thread, so the frames of one builder go out together.
void SendParameterChanges(DeviceLink &link, SerialPort &port,
                          std::initializer_list<ParameterChange> changes);
