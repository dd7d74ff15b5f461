#include "SetupCommands.h"

#include "CommandHandler.h"
#include "Core.h"
#include "support/DeviceHold.h"
#include "support/RowsTest.h"
#include "support/ThreadPause.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Lines = QList<QByteArray>;
const QByteArray &Ok = ReplyOk;
const QByteArray &NumberError = ReplyNumberError;
const QString SetupBox = QStringLiteral("TCPExecute block setup = ");
// Only a run that has gone wrong waits this long.
constexpr int Timeout = 10000;
// What a scan in which no device answers replies.
const QByteArray NothingFound = "SETUP;PING_;0:;";

using SetupCommands = RowsTest<SetupRows>;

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

// The device's answer to a probe of id 0.
const QByteArray AnswerOfDevice1 = QByteArray::fromHex("F0002032000E440000F7");

// Lets the device thread finish every job queued so far.
void drain(DeviceLink &link)
{
    link.run([](SerialPort &) {}, {});
}

// A probe result is shown within its job: its lime never overwrites the red
// that the next job shows when it finds the device gone.
TEST_F(SetupCommands, AProbeResultNeverOverwritesTheReportOfALaterJob)
{
    rig.link.probeWait = {0ms, 0, 0ms};
    // The probe's look waits until the next job is queued behind it.
    rig.port->holdAfter(FakePortLog::Op::Read);
    const CommandHandler all{rig.services, AllCommandRows()};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        rig.port->clear();
        rig.port->queueInput(AnswerOfDevice1);
        rig.lamps.setColour(Lamp::LEDRS232, LampColour::LightGrey);
        std::jthread prober([&] { EXPECT_EQ(send("SETUP;PINGT"), Lines{"SETUP;PINGT;1;"}); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.port->writes().isEmpty(); }, 10000));
        rig.link.post([](SerialPort &) { throw DeviceGone("device gone"); });
        rig.port->allow(1);
        prober.join();
        drain(rig.link);

        EXPECT_EQ(rig.lamps.state(Lamp::LEDRS232).colour, LampColour::Red);
        const QList<QByteArray> check = repliesTo(all, "CHECK");
        ASSERT_EQ(check.size(), 1);
        EXPECT_TRUE(check.first().endsWith(";0;")) << check.first().constData();
    }
}

// However the port fails after a device has answered, the serial lamp and a
// status check agree that the link is down: red, and no serial activity.
TEST(PortFailures, LeaveTheSerialLampRedAndNoSerialActivity)
{
    const std::pair<const char *, std::function<void(ServicesRig &, const CommandHandler &)>>
        failures[] = {
            {"device gone",
             [](ServicesRig &rig, const CommandHandler &) {
                 rig.link.post([](SerialPort &) { throw DeviceGone("device gone"); });
             }},
            {"failed write",
             [](ServicesRig &rig, const CommandHandler &all) {
                 rig.port->failOn(FakePortLog::Op::Write, 1, QStringLiteral("Error 9: gone"));
                 EXPECT_EQ(repliesTo(all, "IOMUT;AAAAA;;1"), Lines{});
             }},
            {"write past its deadline",
             [](ServicesRig &rig, const CommandHandler &all) {
                 rig.port->failOn(FakePortLog::Op::WaitWritten, 1,
                                  QStringLiteral("Error 12: Operation timed out"));
                 EXPECT_EQ(repliesTo(all, "IOMUT;AAAAA;;1"), Lines{});
             }},
        };
    for (const auto &[name, fail] : failures) {
        SCOPED_TRACE(name);
        ServicesRig rig;
        const CommandHandler all{rig.services, AllCommandRows()};
        rig.link.probeWait = {0ms, 0, 0ms};
        rig.port->queueInput(AnswerOfDevice1);
        ASSERT_EQ(repliesTo(all, "SETUP;PINGT"), Lines{"SETUP;PINGT;1;"});
        ASSERT_TRUE(repliesTo(all, "CHECK").value(0).endsWith(";1;1;"));

        fail(rig, all);
        drain(rig.link);
        EXPECT_EQ(rig.lamps.state(Lamp::LEDRS232).colour, LampColour::Red);
        const QByteArray check = repliesTo(all, "CHECK").value(0);
        EXPECT_TRUE(check.endsWith(";0;0;")) << check.constData();
    }
}

// A scan is marked from before its first probe to its end, so a single-device
// probe that overlaps its start neither unmarks it nor turns the device lamp red,
// and a further one during the scan is refused. Each probe's look waits for the
// test, so the overlaps do not depend on timing.
TEST_F(SetupCommands, AProbeThatOverlapsTheStartOfAScanLeavesTheScanMarked)
{
    rig.link.probeWait = {0ms, 0, 0ms};
    rig.port->holdAfter(FakePortLog::Op::Read);
    const LampState deviceLamp = rig.lamps.state(Lamp::LEDDCX);
    const CommandHandler all{rig.services, AllCommandRows()};

    std::jthread prober([&] { EXPECT_EQ(send("SETUP;PINGT"), Lines{"SETUP;PINGT;0:;"}); });
    // The scan is asked for while the probe waits for its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.port->writes().size() == 1; }, 10000));
    std::jthread scanner(
        [&] { EXPECT_EQ(repliesTo(all, "SETUP;PING_"), Lines{"SETUP;PING_;0:;"}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link.PingBusy.load() != 0; }, 10000));
    rig.port->allow(1);
    prober.join();

    EXPECT_EQ(rig.lamps.state(Lamp::LEDDCX), deviceLamp);
    ASSERT_NE(rig.link.PingBusy.load(), 0);
    EXPECT_EQ(send("SETUP;PINGT"), Lines{Ok});
    rig.port->allow(16);
    scanner.join();
    EXPECT_EQ(rig.link.PingBusy.load(), 0);
    // The first probe and the scan's sixteen, none besides.
    EXPECT_EQ(rig.port->writes().size(), 1 + 16);
    EXPECT_EQ(rig.lamps.state(Lamp::LEDDCX), deviceLamp);
}

// Two scans overlap: when the first ends, the second still marks its run, so a
// probe of the selected device is refused until the second has ended too.
TEST_F(SetupCommands, AProbeIsRefusedWhileTheLaterOfTwoOverlappingScansRuns)
{
    rig.link.probeWait = {0ms, 0, 0ms};
    // The first text change is the first scan's result, shown in its last job: the
    // first scan is held there until the second has begun.
    QSemaphore inLastJob;
    QSemaphore lastJobGoesOn;
    rig.texts.seen();
    const QMetaObject::Connection hook = QObject::connect(&rig.texts, &StatusTexts::changed, [&] {
        inLastJob.release();
        lastJobGoesOn.acquire();
    });
    // Once the first scan has ended, the second waits behind this hold.
    QSemaphore holding;
    QSemaphore holdEnds;
    Lines firstReply;
    Lines secondReply;
    Lines probeReply;
    std::atomic<bool> probeReplied = false;
    std::jthread first;
    std::jthread second;
    std::jthread prober;
    const auto releaseAll = qScopeGuard([&] {
        QObject::disconnect(hook);
        lastJobGoesOn.release();
        holdEnds.release();
    });

    first = std::jthread([&] { firstReply = send("SETUP;PING_"); });
    ASSERT_TRUE(inLastJob.tryAcquire(1, Timeout)) << "the first scan never reached its end";
    second = std::jthread([&] { secondReply = send("SETUP;PING_"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.link.PingBusy == 2; }, Timeout));
    rig.link.post([&](SerialPort &) {
        holding.release();
        holdEnds.acquire();
    });
    lastJobGoesOn.release();
    first.join();
    EXPECT_EQ(firstReply, Lines{NothingFound});
    ASSERT_TRUE(holding.tryAcquire(1, Timeout));

    // A refused probe answers at once; one that went ahead would wait behind the hold.
    prober = std::jthread([&] {
        probeReply = send("SETUP;PINGT");
        probeReplied = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return probeReplied.load(); }, Timeout));
    holdEnds.release();
    prober.join();
    second.join();

    EXPECT_EQ(probeReply, Lines{Ok});
    EXPECT_EQ(secondReply, Lines{NothingFound});
    // Each scan's sixteen probes, none besides.
    EXPECT_EQ(rig.port->writes().size(), 2 * 16);
    EXPECT_EQ(rig.link.PingBusy.load(), 0);
}

// A scan that begins while probes of the selected device wait for their turn on
// the device: once their jobs run, they send nothing. Nothing shows that a probe
// has passed the check it makes before it waits, so several are sent before the
// scan begins; the scan's mark is taken here, so it lasts until every probe is done.
TEST_F(SetupCommands, AProbeWaitingForTheDeviceSendsNothingOnceAScanHasBegun)
{
    rig.link.probeWait = {0ms, 0, 0ms};
    const LampState deviceLamp = rig.lamps.state(Lamp::LEDDCX);
    constexpr int Probes = 4;
    std::array<Lines, Probes> replies;
    {
        DeviceHold hold(rig.link);
        std::latch sending(Probes);
        std::array<std::jthread, Probes> probers;
        for (int i = 0; i < Probes; ++i)
            probers[i] = std::jthread([&, i] {
                sending.count_down();
                replies[i] = send("SETUP;PINGT");
            });
        sending.wait();
        ++rig.link.PingBusy;
        hold.release();
    }
    --rig.link.PingBusy;

    for (const Lines &reply : replies)
        EXPECT_EQ(reply, Lines{Ok});
    EXPECT_TRUE(rig.port->events().isEmpty());
    EXPECT_EQ(rig.lamps.state(Lamp::LEDDCX), deviceLamp);
}

// A scan's answered probe shows lime within its job as well: a job that runs
// after it, before the scan's worker goes on, and finds the device gone leaves
// the serial lamp red.
TEST_F(SetupCommands, AScansProbeResultNeverOverwritesTheReportOfALaterJob)
{
    rig.link.probeWait = {0ms, 0, 0ms};
    rig.port->queueInput(AnswerOfDevice1);
    // The first lamp change once the scan has begun is the answer arriving in its
    // first probe: the device thread is held there, while the worker waits for it.
    QSemaphore inProbe;
    QSemaphore probeGoesOn;
    std::atomic<bool> held = false;
    rig.lamps.seen();
    const QMetaObject::Connection hook = QObject::connect(&rig.lamps, &Lamps::changed, [&] {
        rig.lamps.seen();
        if (rig.link.PingBusy != 0 && !held.exchange(true)) {
            inProbe.release();
            probeGoesOn.acquire();
        }
    });
    Lines scanReply;
    std::jthread scanner;
    const auto releaseAll = qScopeGuard([&] {
        QObject::disconnect(hook);
        probeGoesOn.release();
    });

    scanner = std::jthread([&] { scanReply = send("SETUP;PING_"); });
    ASSERT_TRUE(inProbe.tryAcquire(1, Timeout)) << "the scan's first probe never got its answer";
    {
        // The worker would go on as soon as the probe ends; paused, it goes on
        // only after the job that finds the device gone.
        const ThreadPause workerPaused(scanner.native_handle());
        rig.link.post([](SerialPort &) { throw DeviceGone("device gone"); });
        probeGoesOn.release();
        drain(rig.link);
    }
    scanner.join();

    EXPECT_EQ(scanReply, Lines{"SETUP;PING_;1;"});
    EXPECT_EQ(rig.lamps.state(Lamp::LEDRS232).colour, LampColour::Red);
}

} // namespace
