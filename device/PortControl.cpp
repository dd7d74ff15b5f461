#include "PortControl.h"

#include "DeviceLink.h"
#include "FrameText.h"

namespace {
// After a failure the port must end closed, whatever the close itself reports.
void closeAfterFailure(DeviceLink &link, SerialPort &port)
{
    try {
        link.closePort(port);
    } catch (const PortError &) {
    }
}
} // namespace

void OpenSerialPort(DeviceLink &link, const QString &name)
{
    link.post([&link, name](SerialPort &port) {
        try {
            link.openPort(port, name);
            if (port.isOpen()) {
                link.lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
                link.texts.setText(StatusText::lbPanel0, DeviceIdLabel(link.DeviceId()));
            } else {
                link.lamps.setColour(Lamp::LEDRS232, LampColour::Red);
            }
        } catch (const PortError &) {
            link.texts.setText(StatusText::lbPanel2, PortNotFound);
            closeAfterFailure(link, port);
            link.reportLinkDown();
        }
    });
}

void ChangeSerialDevice(DeviceLink &link, const QString &name)
{
    link.post([&link, name](SerialPort &port) {
        try {
            if (port.isOpen())
                link.closePort(port);
            link.openPort(port, name);
        } catch (const PortError &) {
            // A lime lamp or serial activity would tell clients the link works
            // while no port is open.
            closeAfterFailure(link, port);
            link.reportLinkDown();
            // A device that has gone is still reported by the link, as for any job.
            throw;
        }
        // Otherwise a lamp turned red by a failed or vanished device would go on
        // telling clients the link is down while it works.
        link.lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
    });
}

void PostClosePort(DeviceLink &link)
{
    link.post([&link](SerialPort &port) { link.closePort(port); });
}
