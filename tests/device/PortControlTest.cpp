#include "PortControl.h"

#include "DeviceLink.h"
#include "Lamps.h"
#include "QtSerialPort.h"
#include "SettingsPages.h"
#include "StatusTexts.h"
#include "support/FakeSerialPort.h"
#include "support/PseudoTerminal.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

struct Rig
{
    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
};

TEST(PortControl, OpensAndClosesTheRealPortOnTheDeviceThread)
{
    PseudoTerminal pty;
    Rig rig;
    DeviceLink link([] { return std::make_unique<QtSerialPort>(); }, rig.lamps, rig.texts,
                    rig.pages);

    EXPECT_FALSE(IsPortOpen(link));
    OpenPort(link, pty.slavePath());
    EXPECT_TRUE(IsPortOpen(link));
    // The window opens the stored name again after selecting it: nothing changes.
    OpenPort(link, pty.slavePath());
    EXPECT_TRUE(IsPortOpen(link));
    ClosePort(link);
    EXPECT_FALSE(IsPortOpen(link));
    ClosePort(link);

    EXPECT_THROW(OpenPort(link, pty.slavePath() + QStringLiteral("-gone")), PortError);
    EXPECT_FALSE(IsPortOpen(link));
}

TEST(PortControl, RunsEveryCallAsADeviceJob)
{
    auto log = std::make_shared<FakePortLog>();
    Rig rig;
    QThread *portThread = nullptr;
    DeviceLink link(
        [log, &portThread] {
            portThread = QThread::currentThread();
            return std::make_unique<FakeSerialPort>(log);
        },
        rig.lamps, rig.texts, rig.pages);

    OpenPort(link, QStringLiteral("/dev/ttyS7"));
    EXPECT_TRUE(IsPortOpen(link));
    ClosePort(link);
    EXPECT_FALSE(IsPortOpen(link));
    EXPECT_NE(portThread, QThread::currentThread());

    const auto events = log->events();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].op, FakePortLog::Op::Open);
    EXPECT_EQ(events[0].bytes, "/dev/ttyS7");
    EXPECT_EQ(events[1].op, FakePortLog::Op::Close);

    log->openFails = true;
    EXPECT_THROW(OpenPort(link, QStringLiteral("/dev/ttyS7")), PortError);
}

} // namespace
