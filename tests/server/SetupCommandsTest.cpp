#include "SetupCommands.h"

#include "CommandHandler.h"
#include "support/ServicesRig.h"

#include <gtest/gtest.h>

namespace {

using Lines = QList<QByteArray>;
const QByteArray &Ok = ReplyOk;
const QByteArray &NumberError = ReplyNumberError;
const QString SetupBox = QStringLiteral("TCPExecute block setup = ");

class SetupCommands : public ::testing::Test
{
protected:
    Lines send(const QByteArray &line) { return repliesTo(handler, line); }

    ServicesRig rig;
    CommandHandler handler{rig.services, SetupRows()};
};

TEST_F(SetupCommands, SelectionSetsTheDeviceSendsItsFrameAndShowsIt)
{
    struct Case
    {
        QByteArray line;
        QString deviceId;
        QByteArray frame;
        QByteArray panel0;
    };
    const Case cases[] = {
        {"SETUP;DCXID;ANNA;12", "0B ", "F00020320B0E3F0400F7", "DCX Id <12>"},
        {"SETUP;DCXID;ANNA;1", "00 ", "F0002032000E3F0400F7", "DCX Id <1>"},
        {"SETUP;DCXID;ANNA;16", "0F ", "F00020320F0E3F0400F7", "DCX Id <16>"},
    };
    for (const Case &c : cases) {
        rig.port->clear();
        EXPECT_EQ(send(c.line), Lines{Ok}) << c.line.constData();
        EXPECT_EQ(rig.link.DeviceId(), c.deviceId) << c.line.constData();
        EXPECT_EQ(rig.port->writes(), Lines{QByteArray::fromHex(c.frame)}) << c.line.constData();
        EXPECT_EQ(rig.texts.text(StatusText::lbPanel0), c.panel0) << c.line.constData();
        EXPECT_EQ(rig.texts.text(StatusText::lbPanel1), "ANNA") << c.line.constData();
    }
}

TEST_F(SetupCommands, ASelectionOfNoDeviceNumberChangesNothing)
{
    rig.link.setDeviceId(QStringLiteral("04 "));
    for (const QByteArray line :
         {"SETUP;DCXID;ANNA;0", "SETUP;DCXID;ANNA;17", "SETUP;DCXID;ANNA;-1", "SETUP;DCXID;ANNA;X",
          "SETUP;DCXID;ANNA"}) {
        EXPECT_EQ(send(line), Lines{NumberError}) << line.constData();
        EXPECT_EQ(rig.link.DeviceId(), "04 ") << line.constData();
        EXPECT_TRUE(rig.port->events().isEmpty()) << line.constData();
        EXPECT_EQ(rig.texts.text(StatusText::lbPanel1), "") << line.constData();
        EXPECT_TRUE(rig.messages.boxes().isEmpty()) << line.constData();
    }
}

// The device is selected before its frame fails; the status bar keeps the old one.
TEST_F(SetupCommands, ASelectionWhoseFrameFailsIsShownAndStillAnswered)
{
    const QByteArray panel0 = rig.texts.text(StatusText::lbPanel0);
    rig.port->failOn(FakePortLog::Op::Write, 1, QStringLiteral("Error 9: gone"));
    EXPECT_EQ(send("SETUP;DCXID;ANNA;3"), Lines{Ok});
    EXPECT_EQ(rig.link.DeviceId(), "02 ");
    EXPECT_EQ(rig.messages.boxes(), QStringList{SetupBox + "Error 9: gone"});
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel0), panel0);
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel1), "");
}

// After a close note: nothing goes out for the selected device, and the user is
// told as for any failed setup request.
TEST_F(SetupCommands, WithoutASelectedDeviceProbeAndPageRequestSendNothing)
{
    rig.link.setDeviceId({});
    struct Case
    {
        QByteArray line;
        QString box;
    };
    const Case cases[] = {
        {"SETUP;PINGT", SetupBox + "'' is not a valid integer value"},
        {"SETUP;READ_", SetupBox + "no device selected"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(send(c.line), Lines{Ok}) << c.line.constData();
        EXPECT_TRUE(rig.port->events().isEmpty()) << c.line.constData();
        ASSERT_FALSE(rig.messages.boxes().isEmpty()) << c.line.constData();
        EXPECT_EQ(rig.messages.boxes().back(), c.box) << c.line.constData();
    }
}

TEST_F(SetupCommands, AProbeOfTheSelectedDeviceIsRefusedDuringAScan)
{
    const LampState deviceLamp = rig.lamps.state(Lamp::LEDDCX);
    rig.link.PingBusy = 1;
    EXPECT_EQ(send("SETUP;PINGT"), Lines{Ok});
    EXPECT_TRUE(rig.port->events().isEmpty());
    EXPECT_EQ(rig.lamps.state(Lamp::LEDDCX), deviceLamp);
    EXPECT_EQ(rig.link.PingBusy.load(), 1);
}

} // namespace
