#pragma once

#include <QString>
#include <stop_token>

class DeviceLink;

// What the command server asks of the link besides parameter changes. A probe is
// one job on the device thread (send, wait, look for the answer), and so is the
// request of one settings page: nothing of another request lands inside either.
// A port failure (PortError) ends a routine at the failing operation; a request
// dropped by a stop (`stop`, the stop of the request it belongs to) ends at its
// next wait with WorkDropped.

// The result of a probe or of a scan that nothing answered.
inline constexpr const char *NoAnswer = "0:";

// Probes device id `id` (its low 8 bits): the device number id + 1 in decimal when
// that id answered, else "0:". An answer also turns the serial lamp lime.
QString PingDevices(DeviceLink &link, qint32 id, const std::stop_token &stop);
// Probes ids 0 to 15, one job each, so other requests wait at most one probe. The
// answering device numbers joined by ':' ("1:3"), or "0:"; also shown in lbPanel2.
// PingBusy is non-zero from before its first probe until it returns or fails.
QString PingAllDevices(DeviceLink &link, const std::stop_token &stop);
// Tells the selected device that it has been selected (function 3F); nothing is read.
// Throws NoDeviceSelected while none is, sending nothing.
void SendSelectionFrame(DeviceLink &link, const std::stop_token &stop);
// Requests settings page 00 and then page 01 of the selected device, one job each;
// the receive event stores each by its size, and replies see what it stored once
// it returns, unless a stop cut it short. Reads must not overlap (see
// SettingsPages::Read). A page that does not come turns the device lamp red and
// ends the requests. Throws NoDeviceSelected while no device is selected, sending
// nothing.
void ReadDeviceDump(DeviceLink &link, const std::stop_token &stop);
