/*
 * Tests the status commands through the RowsTest fixture: `send` feeds a command line and returns
 * the reply lines, while `rig` exposes the texts, link and lamps that the commands read or change.
 */
#include "StatusCommands.h"

#include "CommandHandler.h"
#include "support/RowsTest.h"

#include <gtest/gtest.h>

namespace {

using Lines = QList<QByteArray>;
const QByteArray &Ok = ReplyOk;

using StatusCommands = RowsTest<StatusRows>;

TEST_F(StatusCommands, StatusCheckIgnoresCaseBlanksAndTrailingFields)
{
    // Every spelling gets the same reply, so letter case, surrounding blanks, a trailing carriage
    // return and any fields after the command are all ignored. With no user set, the user field is
    // empty and both flags are 0.
    for (const QByteArray line :
         {"CHECK", "check", "  CHECK \r", "CHECK;", "CHECK;;;X", "CHECK;XYZ", "CHECK;XYZ;1"})
        EXPECT_EQ(send(line), Lines{"CHECK;1;2.7.0.0;;0;0;"}) << line.constData();
}

TEST_F(StatusCommands, StatusCheckReportsUserSerialActivityAndSerialLamp)
{
    EXPECT_EQ(send("NOTE_;USER_;Anna"), Lines{Ok});
    rig.link.SerialActivity = 1;
    rig.lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
    // The user name comes back upper-cased. The serial activity value is reported as 1, and a lime
    // serial lamp also reports 1.
    EXPECT_EQ(send("CHECK"), Lines{"CHECK;1;2.7.0.0;ANNA;1;1;"});
}

TEST_F(StatusCommands, NotesSetTheStatusTexts)
{
    // Only the first text field after MSG__ reaches the panel, upper-cased; the "b" is dropped.
    send("NOTE_;MSG__;a;b");
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel2), "A");

    send("NOTE_;USER_;bob");
    // CLOSE puts its text on panel 2, empties panel 1 and the device id, resets panel 0 to an
    // empty id and turns the network lamp yellow.
    EXPECT_EQ(send("NOTE_;CLOSE;bye"), Lines{Ok});
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel2), "BYE");
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel1), "");
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel0), "DCX Id <>");
    EXPECT_EQ(rig.link.DeviceId(), "");
    EXPECT_EQ(rig.lamps.state(Lamp::LEDNetzwerk).colour, LampColour::Yellow);
}

} // namespace
