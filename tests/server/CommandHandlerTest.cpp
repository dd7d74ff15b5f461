/*
 * Exercises the command handler through a fixture that builds one from the rig's services and the
 * status rows, plus any extra rows a test adds, and returns the lines it writes for a single
 * request line. The tests check side effects on the rig's lamps, texts and message boxes as well
 * as the reply lines. The row-rules fixture supplies rows that record the numeric field, fail
 * while reading an integer, or throw a port error.
 */
#include "CommandHandler.h"
#include "StatusCommands.h"
#include "support/ServicesRig.h"

#include <gtest/gtest.h>

namespace {

class CommandHandlerTest : public ::testing::Test
{
protected:
    // The lines written to the client, or nothing when the connection was dropped.
    QList<QByteArray> send(const QByteArray &line, CommandRows extra = {})
    {
        // Extra rows go after the status rows, so a test can add rows of its own to the ones the
        // handler already has.
        CommandRows rows = StatusRows();
        rows.insert(rows.end(), extra.begin(), extra.end());
        return repliesTo(CommandHandler(rig.services, rows), line);
    }

    ServicesRig rig;
};

using Lines = QList<QByteArray>;
const QByteArray &Ok = ReplyOk;

TEST_F(CommandHandlerTest, EveryRequestTurnsTheNetworkLampLimeAndBlinksIt)
{
    send("FOO;BAR");
    // The lamp brightens by 0.4 with each request: the first gives 0.4, the second 0.8.
    EXPECT_EQ(rig.lamps.state(Lamp::LEDNetzwerk), (LampState{LampColour::Lime, 0.4f}));
    send("FOO;BAR");
    EXPECT_EQ(rig.lamps.state(Lamp::LEDNetzwerk).opacity, 0.8f);
}

TEST_F(CommandHandlerTest, BytesOtherThanLowerCaseLettersPassUnchanged)
{
    // a and z with their neighbours in the byte table.
    const QByteArray name("\xc3\xa9t\x00\xff`az{@AZ[;x", 15);
    send("NOTE_;USER_;" + name);
    // Only the lower-case letters change (t, a and z become T, A and Z); the ';' ends the field,
    // so the trailing x is dropped.
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel1), QByteArray("\xc3\xa9T\x00\xff`AZ{@AZ[", 13));
}

TEST_F(CommandHandlerTest, UnknownGroupsAndCommandsAreAnsweredOk)
{
    EXPECT_EQ(send("FOO;BAR"), Lines{Ok});
    EXPECT_EQ(send("NOTE_;XYZ"), Lines{Ok});
}

TEST_F(CommandHandlerTest, LinesWithoutFieldsOrTooManyGetAnEarlyErrorLine)
{
    EXPECT_EQ(send(""), (Lines{ReplySplitError, Ok}));
    EXPECT_EQ(send(" \r"), (Lines{ReplySplitError, Ok}));
    // The first twelve fields still run: here a user note.
    EXPECT_EQ(send("NOTE_;USER_;EVE;4;5;6;7;8;9;10;11;12;13"), (Lines{ReplySplitError, Ok}));
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel1), "EVE");
    EXPECT_EQ(send("NOTE_;USER_;EVE;4;5;6;7;8;9;10;11;12"), Lines{Ok});
}

class RowRulesTest : public CommandHandlerTest
{
protected:
    CommandRows rows()
    {
        // Records the numeric field, or -1 if there is none.
        auto record = [this](Request &r) { ran.push_back(r.number.value_or(-1)); };
        // Reading field 4 as an integer fails on a non-numeric value such as Q.
        auto fail = [](Request &r) { r.integer(4); };
        return {
            {"IOMUT", "AAAAA", CommandRow::Exact, true, record},
            {"IOMUT", "FAIL_", CommandRow::Exact, false, fail},
            {"SETUP", "OUCNF", CommandRow::Exact, true, record},
            {"SETUP", "FAIL_", CommandRow::Exact, false, fail},
            {"SETUP", "PORT_", CommandRow::Exact, false,
             [](Request &) -> void { throw PortError("port gone"); }},
        };
    }
    QList<int> ran;
};

TEST_F(RowRulesTest, ARowThatNeedsTheNumericFieldRunsOnlyWithANumber)
{
    EXPECT_EQ(send("IOMUT;AAAAA;;1", rows()), Lines{Ok});
    EXPECT_EQ(send("IOMUT;AAAAA;;$10", rows()), Lines{Ok});
    EXPECT_EQ(send("IOMUT;AAAAA;;X", rows()), Lines{ReplyNumberError});
    EXPECT_EQ(send("IOMUT;AAAAA", rows()), Lines{ReplyNumberError});
    EXPECT_EQ(send("SETUP;OUCNF;;", rows()), Lines{ReplyNumberError});
    // '$10' is read as hexadecimal, giving 16; the three requests rejected for their number never
    // ran.
    EXPECT_EQ(ran, (QList<int>{1, 16}));
}

TEST_F(RowRulesTest, AFailedSetupRowIsShownAndStillAnswered)
{
    EXPECT_EQ(send("SETUP;FAIL_;;;Q", rows()), Lines{Ok});
    EXPECT_EQ(send("SETUP;PORT_", rows()), Lines{Ok});
    // Each setup failure is shown in a box prefixed with the block name, and the reply is still
    // Ok.
    EXPECT_EQ(rig.messages.boxes(),
              (QStringList{"TCPExecute block setup = 'Q' is not a valid integer value",
                           "TCPExecute block setup = port gone"}));
}

TEST_F(RowRulesTest, AFailedRowOfAnotherGroupEndsWithoutReply)
{
    // A row of another group that fails writes nothing back and shows no message box.
    EXPECT_EQ(send("IOMUT;FAIL_;;;Q", rows()), Lines{});
    EXPECT_TRUE(rig.messages.boxes().isEmpty());
}

} // namespace
