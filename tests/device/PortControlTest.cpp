#include "PortControl.h"

#include "DeviceLink.h"
#include "Lamps.h"
#include "QtSerialPort.h"
#include "SettingsPages.h"
#include "StatusTexts.h"
#include "support/DeviceHold.h"
#include "support/FakeSerialPort.h"
#include "support/PortJobs.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

using Op = FakePortLog::Op;

// The port jobs on a fake port, with device 1 selected and the serial lamp red.
// The jobs are posted: a waiting job after them sees their outcome, since the
// device thread runs jobs in order.
class PortControl : public ::testing::Test
{
protected:
    PortControl()
    {
        link.setDeviceId(QStringLiteral("00 "));
        lamps.setColour(Lamp::LEDRS232, LampColour::Red);
    }

    Argb serialLamp() const { return lamps.state(Lamp::LEDRS232).colour; }

    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
    DeviceLink link{[l = log] { return std::make_unique<FakeSerialPort>(l); }, lamps, texts, pages};
};

TEST_F(PortControl, OpeningTheStoredDeviceTurnsTheSerialLampLimeAndShowsTheDevice)
{
    OpenSerialPort(link, QStringLiteral("/dev/ttyS7"));
    EXPECT_TRUE(IsPortOpen(link));
    EXPECT_EQ(log->ops(), QList<Op>{Op::Open});
    EXPECT_EQ(log->events().first().bytes, "/dev/ttyS7");
    EXPECT_EQ(serialLamp(), LampColour::Lime);
    EXPECT_EQ(texts.text(StatusText::lbPanel0), "DCX Id <1>");
    EXPECT_EQ(texts.text(StatusText::lbPanel2), StatusTexts().text(StatusText::lbPanel2));
}

TEST_F(PortControl, AStoredDeviceThatDoesNotOpenIsReportedAndLeavesThePortClosed)
{
    link.SerialActivity = 1;
    log->openFails = true;
    OpenSerialPort(link, QStringLiteral("/dev/ttyS7"));
    EXPECT_FALSE(IsPortOpen(link));
    EXPECT_EQ(log->ops(), QList<Op>{Op::Close});
    EXPECT_EQ(texts.text(StatusText::lbPanel2), PortNotFound);
    EXPECT_EQ(link.SerialActivity.load(), 0);
    EXPECT_EQ(serialLamp(), LampColour::Red);
    EXPECT_EQ(texts.text(StatusText::lbPanel0), StatusTexts().text(StatusText::lbPanel0));
}

TEST_F(PortControl, ChoosingADeviceClosesTheOpenOneOpensTheChosenAndTurnsTheLampLime)
{
    OpenPort(link, QStringLiteral("/dev/ttyS7"));
    log->clear();
    ChangeSerialDevice(link, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(IsPortOpen(link));
    EXPECT_EQ(log->ops(), (QList<Op>{Op::Close, Op::Open}));
    EXPECT_EQ(log->events().last().bytes, "/dev/ttyUSB0");
    EXPECT_EQ(serialLamp(), LampColour::Lime);

    // From a closed port the chosen device is only opened.
    ClosePort(link);
    log->clear();
    ChangeSerialDevice(link, QStringLiteral("/dev/ttyS7"));
    EXPECT_TRUE(IsPortOpen(link));
    EXPECT_EQ(log->ops(), QList<Op>{Op::Open});
}

// Whether the close of the old device or the open of the chosen one fails, the
// port ends closed, the lamp red and the serial activity seen before forgotten, so
// a status check no longer reports a working link; nothing else changes.
TEST_F(PortControl, AFailedChangeOfDeviceLeavesThePortClosedAndTheLampRed)
{
    for (const auto &[name, fail] : DeviceChangeFailures) {
        SCOPED_TRACE(name);
        log->openFails = false;
        OpenPort(link, QStringLiteral("/dev/ttyS7"));
        lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
        link.SerialActivity = 1;
        fail(*log);
        ChangeSerialDevice(link, QStringLiteral("/dev/ttyUSB0"));
        EXPECT_FALSE(IsPortOpen(link));
        EXPECT_EQ(serialLamp(), LampColour::Red);
        EXPECT_EQ(link.SerialActivity.load(), 0);
        const StatusTexts untouched;
        for (auto text : {StatusText::lbPanel0, StatusText::lbPanel1, StatusText::lbPanel2,
                          StatusText::lbCOMPort})
            EXPECT_EQ(texts.text(text), untouched.text(text)) << int(text);
    }
}

// Posted, so a caller on the UI thread never waits for a device job in progress.
TEST_F(PortControl, EveryJobIsQueuedBehindTheJobInProgress)
{
    OpenPort(link, QStringLiteral("/dev/ttyS7"));
    log->clear();
    {
        DeviceHold hold(link);
        // From a thread of its own, so a job that waited would fail the test, not hang it.
        auto posting = std::async(std::launch::async, [this] {
            PostClosePort(link);
            ChangeSerialDevice(link, QStringLiteral("/dev/ttyUSB0"));
            PostClosePort(link);
            OpenSerialPort(link, QStringLiteral("/dev/ttyS7"));
        });
        EXPECT_EQ(posting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(log->ops().isEmpty());
        hold.release(); // before the task is waited for
    }
    EXPECT_TRUE(IsPortOpen(link));
    EXPECT_EQ(log->ops(), (QList<Op>{Op::Close, Op::Open, Op::Close, Op::Open}));
}

// The real port class, on a pseudo-terminal.
TEST(PortControlOnPty, OpensChangesAndClosesTheRealPort)
{
    PseudoTerminal pty;
    PseudoTerminal other;
    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
    DeviceLink link([] { return std::make_unique<QtSerialPort>(); }, lamps, texts, pages);

    OpenSerialPort(link, pty.slavePath());
    EXPECT_TRUE(IsPortOpen(link));
    // The window opens the stored name again after selecting it: nothing changes.
    OpenSerialPort(link, pty.slavePath());
    EXPECT_TRUE(IsPortOpen(link));
    EXPECT_EQ(texts.text(StatusText::lbPanel2), StatusTexts().text(StatusText::lbPanel2));

    ChangeSerialDevice(link, other.slavePath());
    EXPECT_TRUE(IsPortOpen(link));
    link.run(
        [](SerialPort &port) {
            port.write("x");
            port.waitForWriteCompletion();
        },
        {});
    EXPECT_EQ(other.read(1), "x");

    PostClosePort(link);
    EXPECT_FALSE(IsPortOpen(link));

    OpenSerialPort(link, pty.slavePath() + QStringLiteral("-gone"));
    EXPECT_FALSE(IsPortOpen(link));
    EXPECT_EQ(texts.text(StatusText::lbPanel2), PortNotFound);
}

} // namespace
