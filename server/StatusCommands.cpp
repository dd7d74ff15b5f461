/*
 * Handles the client's notes and the status check: each note copies field 2 into a status panel,
 * the close note also turns the network lamp yellow and deselects the device, and the check builds
 * a semicolon-separated reply.
 */
#include "StatusCommands.h"

#include "DeviceLink.h"
#include "FrameText.h"
#include "Lamps.h"
#include "StatusTexts.h"

namespace {

void noteMessage(Request &r)
{
    r.services.texts.setText(StatusText::lbPanel2, r.field(2));
}

void noteUser(Request &r)
{
    r.services.texts.setText(StatusText::lbPanel1, r.field(2));
}

void noteClose(Request &r)
{
    Services &s = r.services;
    s.texts.setText(StatusText::lbPanel2, r.field(2));
    s.texts.setText(StatusText::lbPanel1, {});
    s.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Yellow);
    // The id is cleared before panel 0 is relabelled, so the label shows the deselected id.
    s.link.setDeviceId({});
    s.texts.setText(StatusText::lbPanel0, DeviceIdLabel(s.link.DeviceId()));
}

void statusCheck(Request &r)
{
    const Services &s = r.services;
    // Only a lime serial lamp is reported as 1; any other colour gives 0.
    const bool serialLampLime = s.lamps.state(Lamp::LEDRS232).colour == LampColour::Lime;
    // Fields in order: version, panel 1 text (the user from USER_), serial activity count, lamp
    // flag, then a closing ";".
    r.reply = "CHECK;1;" + s.VersionText.toLatin1() + ';' + s.texts.text(StatusText::lbPanel1) +
              ';' + QByteArray::number(s.link.SerialActivity.load()) + ';' +
              (serialLampLime ? "1" : "0") + ';';
}

} // namespace

CommandRows StatusRows()
{
    return {
        {"NOTE_", "MSG__", CommandRow::Exact, false, noteMessage, Lane::Other},
        {"NOTE_", "USER_", CommandRow::Exact, false, noteUser, Lane::Other},
        // It deselects the device: in turn with the changes, so none that came
        // before it finds no device selected.
        {"NOTE_", "CLOSE", CommandRow::Exact, false, noteClose, Lane::Change},
        // The status check answers whatever follows CHECK.
        {"CHECK", "", CommandRow::Prefix, false, statusCheck, Lane::Other},
    };
}
