#pragma once

#include <QString>
#include <stop_token>

class DeviceLink;

// The equaliser builders. Like the other parameter-change builders, each call is
// one job on the device thread and its frames go out together, in order.

// Sets band `Band` (1 to 9) of `Channel`: frequency, gain, type, then Q (type 1)
// or shelving slope (any other type); band 1 also sets the channel's equaliser on
// flag. A band outside 1 to 9 sends nothing.
void SendEqBand(DeviceLink &link, const std::stop_token &stop, const QString &Channel, bool EqOn,
                qint32 Band, qint32 Frequency, qint32 Gain, qint32 QOrSlope, qint32 BandType);

// Mode 0 sends the first set of dynamic-equaliser values, any other mode the
// second; the arguments of the other set are ignored.
void SendDynamicEq(DeviceLink &link, const std::stop_token &stop, quint8 Mode,
                   const QString &Channel, bool Flag0D, qint32 Value0E, qint32 Value10,
                   qint32 Value0FOr12, qint32 Value11, qint32 Value0C, qint32 Value0B,
                   qint32 Value09, qint32 Value0A);
