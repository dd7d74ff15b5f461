#include "ParameterBuilders.h"
#include "EqualiserBuilders.h"
#include "FrameText.h"
#include "ParameterFrame.h"
#include "support/Frames.h"
#include "support/ServicesRig.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stop_token>
#include <thread>

namespace {

using Builder = std::function<void(DeviceLink &)>;
using Op = FakePortLog::Op;

// One call of every builder, each of which sends at least one frame.
const std::pair<const char *, Builder> EveryBuilder[] = {
    {"SendCrossoverLink", [](DeviceLink &l) { SendCrossoverLink(l, {}, true); }},
    {"SendInputLink", [](DeviceLink &l) { SendInputLink(l, {}, 1); }},
    {"SendInputSumMode", [](DeviceLink &l) { SendInputSumMode(l, {}, 1); }},
    {"SendOutputConfig", [](DeviceLink &l) { SendOutputConfig(l, {}, 2, true); }},
    {"SendOutputSource", [](DeviceLink &l) { SendOutputSource(l, {}, 6, 1); }},
    {"SendChannelGain", [](DeviceLink &l) { SendChannelGain(l, {}, "01 ", 1.5f); }},
    {"SendSumGain", [](DeviceLink &l) { SendSumGain(l, {}, 2, 1.5f); }},
    {"SendChannelDelay", [](DeviceLink &l) { SendChannelDelay(l, {}, "04 ", true, 10); }},
    {"SendChannelMute", [](DeviceLink &l) { SendChannelMute(l, {}, "04 ", true); }},
    {"SendCrossoverFilter",
     [](DeviceLink &l) { SendCrossoverFilter(l, {}, "05 ", "42 ", 3, 120); }},
    {"SendOutputSettings",
     [](DeviceLink &l) { SendOutputSettings(l, {}, "05 ", true, 35, 100, true, false); }},
    {"SendOutputPhase", [](DeviceLink &l) { SendOutputPhase(l, {}, "06 ", 1); }},
    {"SendLimiter", [](DeviceLink &l) { SendLimiter(l, {}, "07 ", true, 300, 5); }},
    {"SendEqBand", [](DeviceLink &l) { SendEqBand(l, {}, "08 ", true, 1, 300, 150, 7, 1); }},
    {"SendDynamicEq",
     [](DeviceLink &l) { SendDynamicEq(l, {}, 0, "09 ", true, 1, 2, 3, 1, 4, 5, 6, 7); }},
};

// After a close note no device is selected; a frame would lack its id byte.
TEST(ParameterBuilders, SendNothingWhileNoDeviceIsSelected)
{
    ServicesRig rig;
    rig.link.setDeviceId({});
    for (const auto &[name, build] : EveryBuilder) {
        EXPECT_THROW(build(rig.link), NoDeviceSelected) << name;
        EXPECT_TRUE(rig.port->events().isEmpty()) << name;
    }
}

// Each frame carries the device selected when it is composed.
TEST(ParameterBuilders, AddressTheDeviceSelectedNow)
{
    ServicesRig rig;
    rig.link.setDeviceId("0B ");
    for (const auto &[name, build] : EveryBuilder) {
        rig.port->clear();
        build(rig.link);
        const QList<QByteArray> writes = rig.port->writes();
        ASSERT_FALSE(writes.isEmpty()) << name;
        for (const QByteArray &frame : writes)
            EXPECT_TRUE(frame.startsWith(QByteArray::fromHex("F00020320B0E20"))) << name;
    }
}

TEST(SendSumGain, AnUnknownSelectorPulsesRtsAroundAnEmptyWrite)
{
    ServicesRig rig;
    for (const qint32 selector : {4, -1, 255}) {
        rig.port->clear();
        SendSumGain(rig.link, {}, selector, 3.0f);
        EXPECT_EQ(rig.port->ops(), (QList<Op>{Op::RtsOn, Op::Write, Op::WaitWritten, Op::RtsOff}))
            << selector;
        EXPECT_EQ(rig.port->writes(), QList<QByteArray>{QByteArray()}) << selector;
    }
    rig.port->clear();
    SendSumGain(rig.link, {}, 256 + 1, 0.0f);
    EXPECT_EQ(rig.port->writes(), hexFrames({"F0 00 20 32 00 0E 20 01 00 16 01 16 F7"}));
}

TEST(SendCrossoverFilter, EveryTypeOtherThanHighPassUsesTheLowPassFrequency)
{
    ServicesRig rig;
    SendCrossoverFilter(rig.link, {}, "05 ", "44 ", 2, 500);
    SendCrossoverFilter(rig.link, {}, "05 ", "40 ", 2, 500);
    EXPECT_EQ(rig.port->writes(),
              hexFrames({"F0 00 20 32 00 0E 20 02 05 45 03 74 05 44 00 02 F7",
                         "F0 00 20 32 00 0E 20 02 05 45 03 74 05 40 00 02 F7"}));
}

// A type text that is not one element would shift every byte after it.
TEST(SendCrossoverFilter, RefusesATypeTextThatIsNotOneElement)
{
    ServicesRig rig;
    for (const char *type : {"", "4", "42", "42 43 ", "C2 "})
        EXPECT_THROW(SendCrossoverFilter(rig.link, {}, "05 ", type, 2, 500), FrameTextError)
            << type;
    EXPECT_TRUE(rig.port->events().isEmpty());
}

TEST(SendOutputConfig, APortFailureOnTheFirstFrameSendsNoSecond)
{
    ServicesRig rig;
    rig.port->failOn(Op::WaitWritten, 1);
    EXPECT_THROW(SendOutputConfig(rig.link, {}, 2, true), PortError);
    EXPECT_EQ(rig.port->writes(), hexFrames({"F0 00 20 32 00 0E 20 01 00 05 00 02 F7"}));
    // The line is not left raised after the failure.
    EXPECT_EQ(rig.port->ops().last(), Op::RtsOff);
}

// A stop cuts a builder short only before its first frame: once that has gone
// out, the rest of its frames follow it, so the device never gets half a change.
TEST(SendOutputConfig, AStopAfterTheFirstFrameStillSendsTheSecond)
{
    ServicesRig rig;
    rig.port->holdAfter(Op::Write);
    std::stop_source stop;
    std::exception_ptr failure;
    std::thread call([&] {
        try {
            SendOutputConfig(rig.link, stop.get_token(), 2, true);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.port->writes().size() == 1; }, 10000));
    stop.request_stop();
    rig.port->allow(1000);
    call.join();

    EXPECT_FALSE(failure);
    EXPECT_EQ(rig.port->writes(), hexFrames({"F0 00 20 32 00 0E 20 01 00 05 00 02 F7",
                                             "F0 00 20 32 00 0E 20 01 00 06 00 01 F7"}));
}

std::vector<std::string> hexOf(const QList<QByteArray> &frames)
{
    std::vector<std::string> hex;
    for (const QByteArray &frame : frames)
        hex.push_back(frame.toHex(' ').toUpper().toStdString());
    return hex;
}

// A call of a builder with several changes or frames whose first frame is unique
// to `id` (2 to 16383).
void multiFrameCall(DeviceLink &link, int id)
{
    const QString channel = ByteToHex(quint8(1 + id % 10)) + ' ';
    switch (id % 4) {
    case 0:
        SendLimiter(link, {}, channel, id % 3 == 0, id, id + 1);
        break;
    case 1:
        SendEqBand(link, {}, channel, true, 1 + id % 9, id, id, id, id % 2 ? 1 : 2);
        break;
    case 2:
        SendOutputSettings(link, {}, channel, id % 3 == 0, id, quint16(id), true, id % 5 == 0);
        break;
    default:
        SendDynamicEq(link, {}, 0, channel, true, id, id, id, id, 0, 0, 0, 0);
        break;
    }
}

// Sixteen clients at once: every frame arrives whole, and the frames of each call
// arrive together and in the order that call sends them alone.
TEST(ParameterBuilders, ConcurrentCallsNeverInterleaveTheirFrames)
{
    constexpr int Threads = 16;
    constexpr int CallsPerThread = 5;
    const auto idOf = [](int thread, int call) { return 100 + thread * CallsPerThread + call; };

    // Each call's frames when it is alone on the link.
    std::map<QByteArray, QList<QByteArray>> callByFirstFrame;
    {
        ServicesRig alone;
        for (int t = 0; t < Threads; ++t)
            for (int c = 0; c < CallsPerThread; ++c) {
                alone.port->clear();
                multiFrameCall(alone.link, idOf(t, c));
                const QList<QByteArray> writes = alone.port->writes();
                ASSERT_FALSE(writes.isEmpty());
                ASSERT_TRUE(callByFirstFrame.emplace(writes.first(), writes).second);
            }
    }

    ServicesRig rig;
    std::vector<std::thread> clients;
    for (int t = 0; t < Threads; ++t)
        clients.emplace_back([&, t] {
            for (int c = 0; c < CallsPerThread; ++c)
                multiFrameCall(rig.link, idOf(t, c));
        });
    for (std::thread &client : clients)
        client.join();

    const QList<QByteArray> writes = rig.port->writes();
    expectWellFormedFrames(writes);

    qsizetype at = 0;
    size_t calls = 0;
    while (at < writes.size()) {
        const auto call = callByFirstFrame.find(writes[at]);
        ASSERT_NE(call, callByFirstFrame.end()) << "frame " << at << " starts no call";
        const QList<QByteArray> &expected = call->second;
        ASSERT_EQ(hexOf(writes.mid(at, expected.size())), hexOf(expected))
            << "call at frame " << at;
        at += expected.size();
        callByFirstFrame.erase(call); // last: `expected` lives in this node
        ++calls;
    }
    EXPECT_EQ(calls, size_t(Threads * CallsPerThread));
    EXPECT_TRUE(callByFirstFrame.empty());
}

} // namespace
