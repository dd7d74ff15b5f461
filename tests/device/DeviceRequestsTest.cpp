#include "DeviceRequests.h"

#include "ParameterFrame.h"
#include "support/ServicesRig.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Op = FakePortLog::Op;
using Routine = std::function<void(DeviceLink &)>;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A page-sized chunk ending in F7, as the receive event sorts it by size.
QByteArray page(qsizetype size)
{
    QByteArray bytes(size, '\x01');
    bytes.back() = char(0xF7);
    return bytes;
}

int countOf(const FakePortLog &log, Op op)
{
    int n = 0;
    for (const FakePortLog::Event &e : log.events())
        n += e.op == op ? 1 : 0;
    return n;
}

// Position of the n-th event of op (0-based), or -1.
qsizetype indexOf(const QList<FakePortLog::Event> &events, Op op, int n = 0)
{
    for (qsizetype i = 0; i < events.size(); ++i)
        if (events[i].op == op && n-- == 0)
            return i;
    return -1;
}

TEST(DeviceRequests, SendTheirFrames)
{
    struct Case
    {
        const char *name;
        const char *deviceId;
        QList<QByteArray> input;
        Routine call;
        QList<QByteArray> writes;
    };
    const Case cases[] = {
        {"probe of id 10",
         "00 ",
         {},
         [](DeviceLink &l) { PingDevices(l, 10, {}); },
         {hex("F00020320A0E440000F7")}},
        // Only the low 8 bits of the id travel.
        {"probe of id 266",
         "00 ",
         {},
         [](DeviceLink &l) { PingDevices(l, 266, {}); },
         {hex("F00020320A0E440000F7")}},
        // A probe carries its own id, so it needs no selection.
        {"probe without a selection",
         "",
         {},
         [](DeviceLink &l) { PingDevices(l, 2, {}); },
         {hex("F0002032020E440000F7")}},
        {"selection",
         "0B ",
         {},
         [](DeviceLink &l) { SendSelectionFrame(l, {}); },
         {hex("F00020320B0E3F0400F7")}},
        {"page requests",
         "00 ",
         {page(1014), page(734)},
         [](DeviceLink &l) { ReadDeviceDump(l, {}); },
         {hex("F0002032000E50010000F7"), hex("F0002032000E50010001F7")}},
    };
    for (const Case &c : cases) {
        ServicesRig rig;
        rig.link.setDeviceId(c.deviceId);
        for (const QByteArray &chunk : c.input)
            rig.port->queueInput(chunk);
        c.call(rig.link);
        EXPECT_EQ(rig.port->writes(), c.writes) << c.name;
    }
}

TEST(DeviceRequests, AProbeCountsOnlyTheProbedIdsAnswer)
{
    struct Case
    {
        const char *name;
        qint32 id;
        QByteArray input;
        QString result;
        int reads; // a look takes the input only once it ends a frame
    };
    const Case cases[] = {
        {"its answer", 10, hex("F00020320A0E440000F7"), "11", 1},
        {"another device's answer", 10, hex("F0002032030E440000F7"), "0:", 1},
        {"an answer without a readable id", 10, hex("F0F7"), "0:", 1},
        // Id FF plus one wraps to 0, as if nothing had answered: the wait goes on.
        {"id 255", 255, hex("F0002032FF0E440000F7"), "0:", 2},
        {"half an answer", 10, hex("F00020320A0E"), "0:", 1},
        {"nothing", 10, {}, "0:", 1},
    };
    for (const Case &c : cases) {
        ServicesRig rig;
        rig.link.PingReply = 5; // left from an earlier probe
        if (!c.input.isEmpty())
            rig.port->queueInput(c.input);

        EXPECT_EQ(PingDevices(rig.link, c.id, {}), c.result) << c.name;
        EXPECT_EQ(countOf(*rig.port, Op::Read), c.reads) << c.name;
        const bool answered = c.result != NoAnswer;
        EXPECT_EQ(rig.lamps.state(Lamp::LEDRS232).colour == LampColour::Lime, answered) << c.name;
        EXPECT_EQ(rig.link.PingBusy.load(), 0) << c.name;
    }
}

// A probe looks for its answer after 175 ms and after each of at most 15 pauses
// of 10 ms: an answer 300 ms after the probe went out still counts, and so does
// one that turns up at the sixteenth look, but not one that would need a
// seventeenth. Counted in looks, so a busy machine that stretches the pauses
// changes nothing.
TEST(DeviceRequests, AProbeAnswerCountsOnlyWithinTheBoundedWait)
{
    using namespace std::chrono_literals;
    const QByteArray answer = hex("F00020320A0E440000F7");
    {
        ServicesRig rig;
        rig.port->answerNextWrite(answer, 300ms);
        EXPECT_EQ(PingDevices(rig.link, 10, {}), "11");
    }
    const std::pair<int, QString> cases[] = {{16, "11"}, {17, NoAnswer}};
    for (const auto &[look, result] : cases) {
        ServicesRig rig;
        QList<QByteArray> arrivals(look - 1);
        arrivals.push_back(answer);
        rig.port->scriptArrivals(arrivals);
        EXPECT_EQ(PingDevices(rig.link, 10, {}), result) << look;
    }
}

// Only a scan marks itself busy, and it clears the mark also when one of its
// probes fails; a single probe, failed or not, leaves a scan's mark alone.
TEST(DeviceRequests, OnlyAScanMarksItselfBusyAndClearsTheMarkOnEveryExit)
{
    for (const Op fault : {Op::Write, Op::Read}) {
        ServicesRig rig;
        rig.link.probeWait = {std::chrono::milliseconds(0), 0, std::chrono::milliseconds(0)};
        rig.port->failOn(fault, 2);
        EXPECT_THROW(PingAllDevices(rig.link, {}), PortError);
        EXPECT_EQ(rig.link.PingBusy.load(), 0);

        rig.link.PingBusy = 1;
        rig.port->failOn(fault);
        EXPECT_THROW(PingDevices(rig.link, 3, {}), PortError);
        EXPECT_EQ(rig.link.PingBusy.load(), 1);
        EXPECT_EQ(PingDevices(rig.link, 3, {}), QString(NoAnswer));
        EXPECT_EQ(rig.link.PingBusy.load(), 1);
    }
}

// A closed port ends each routine at its first send; nothing after it happens.
TEST(DeviceRequests, AClosedPortEndsEveryRoutineAtItsFirstSend)
{
    const std::pair<const char *, Routine> routines[] = {
        {"PingDevices", [](DeviceLink &l) { PingDevices(l, 0, {}); }},
        {"PingAllDevices", [](DeviceLink &l) { PingAllDevices(l, {}); }},
        {"SendSelectionFrame", [](DeviceLink &l) { SendSelectionFrame(l, {}); }},
        {"ReadDeviceDump", [](DeviceLink &l) { ReadDeviceDump(l, {}); }},
    };
    for (const auto &[name, call] : routines) {
        ServicesRig rig;
        rig.link.run([](SerialPort &port) { port.close(); }, {});
        const QByteArray panel2 = rig.texts.text(StatusText::lbPanel2);
        const LampState deviceLamp = rig.lamps.state(Lamp::LEDDCX);
        EXPECT_THROW(call(rig.link), PortError) << name;
        EXPECT_TRUE(rig.port->writes().isEmpty()) << name;
        EXPECT_EQ(rig.texts.text(StatusText::lbPanel2), panel2) << name;
        EXPECT_EQ(rig.lamps.state(Lamp::LEDDCX), deviceLamp) << name;
        EXPECT_EQ(rig.link.PingBusy.load(), 0) << name;
    }
}

TEST(DeviceRequests, NothingGoesOutForTheSelectedDeviceWhileNoneIsSelected)
{
    for (const Routine &call : {Routine([](DeviceLink &l) { SendSelectionFrame(l, {}); }),
                                Routine([](DeviceLink &l) { ReadDeviceDump(l, {}); })}) {
        ServicesRig rig;
        rig.link.setDeviceId({});
        EXPECT_THROW(call(rig.link), NoDeviceSelected);
        EXPECT_TRUE(rig.port->events().isEmpty());
    }
}

// Another client's change that comes while a probe or a page request is waiting
// for its answer goes out only once that wait is over. The request is held just
// after its write until the change is queued, as another client's request would
// queue it.
TEST(DeviceRequests, AnotherRequestWaitsForTheProbeOrPageRequestInProgress)
{
    const QByteArray change = hex("F0002032000E200101030001F7");
    struct Case
    {
        const char *name;
        QList<QByteArray> input;
        Routine call;
        QList<QByteArray> writes;
    };
    const Case cases[] = {
        {"probe",
         {hex("F0002032030E440000F7")},
         [](DeviceLink &l) { PingDevices(l, 3, {}); },
         {hex("F0002032030E440000F7"), change}},
        // Each page is a job of its own: the change goes out between the two.
        {"page requests",
         {page(1014), page(734)},
         [](DeviceLink &l) { ReadDeviceDump(l, {}); },
         {hex("F0002032000E50010000F7"), change, hex("F0002032000E50010001F7")}},
    };
    for (const Case &c : cases) {
        ServicesRig rig;
        for (const QByteArray &chunk : c.input)
            rig.port->queueInput(chunk);
        rig.port->holdAfter(Op::Write);
        std::jthread request([&] { c.call(rig.link); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.port->writes().isEmpty(); }, 10000));
        ASSERT_TRUE(rig.link.post([&](SerialPort &port) { port.write(change); }));
        rig.port->allow(1000);
        request.join();
        rig.link.run([](SerialPort &) {}, {}); // the change has gone out too

        EXPECT_EQ(rig.port->writes(), c.writes) << c.name;
        const QList<FakePortLog::Event> events = rig.port->events();
        EXPECT_LT(indexOf(events, Op::Read), indexOf(events, Op::Write, 1)) << c.name;
    }
}

} // namespace
