#include "SetupCommands.h"

#include "DeviceLink.h"
#include "DeviceRequests.h"
#include "FrameText.h"
#include "Lamps.h"
#include "StatusTexts.h"
#include "StrictInt.h"

namespace {

constexpr qint32 FirstDevice = 1;
constexpr qint32 LastDevice = 16;

DeviceLink &linkOf(Request &r)
{
    return r.services.link;
}

void readSettings(Request &r)
{
    ReadDeviceDump(linkOf(r), r.stop);
}

void selectDevice(Request &r)
{
    const qint32 number = *r.number;
    // No device answers to another id: such a selection changes nothing.
    if (number < FirstDevice || number > LastDevice) {
        r.reply = ReplyNumberError;
        return;
    }
    DeviceLink &link = linkOf(r);
    link.setDeviceId(ByteElement(quint8(number - 1)));
    // One job, so the texts follow the frame in the order of the device's work.
    link.run(
        [&](SerialPort &) {
            SendSelectionFrame(link, r.stop);
            r.services.texts.setText(StatusText::lbPanel0, DeviceIdLabel(link.DeviceId()));
            r.services.texts.setText(StatusText::lbPanel1, r.field(2));
        },
        r.stop);
}

void scanDevices(Request &r)
{
    r.reply = "SETUP;PING_;" + PingAllDevices(linkOf(r), r.stop).toLatin1() + ';';
}

// Fails while no device is selected, as for a client's number that is none.
qint32 selectedDeviceNumber(const DeviceLink &link)
{
    const QString number = DeviceNumberText(link.DeviceId());
    if (const auto value = StrictToInt(number))
        return *value;
    throw ConversionError("'" + number.toStdString() + "' is not a valid integer value");
}

void probeSelectedDevice(Request &r)
{
    DeviceLink &link = linkOf(r);
    // A scan in progress probes every device anyway.
    if (link.PingBusy != 0)
        return;
    // One job, so its lamp follows the probe in the order of the device's work.
    link.run(
        [&](SerialPort &) {
            // A scan may have begun while this waited for its turn.
            if (link.PingBusy != 0)
                return;
            const QString result = PingDevices(link, selectedDeviceNumber(link) - 1, r.stop);
            const bool answered = result != QLatin1String(NoAnswer);
            // A scan asked for meanwhile has begun: a missing answer says nothing then.
            if (answered || link.PingBusy == 0)
                r.services.lamps.BlinkDeviceLed(answered ? LampMode::Blink : LampMode::RedFull);
            r.reply = "SETUP;PINGT;" + result.toLatin1() + ';';
        },
        r.stop);
}

} // namespace

CommandRows SetupRows()
{
    return {
        {"SETUP", "READ_", CommandRow::Exact, false, readSettings, Lane::Read},
        {"SETUP", "DCXID", CommandRow::Exact, true, selectDevice, Lane::Change},
        {"SETUP", "PING_", CommandRow::Exact, false, scanDevices, Lane::Scan},
        {"SETUP", "PINGT", CommandRow::Exact, false, probeSelectedDevice, Lane::Probe},
    };
}
