#include "CommandServer.h"
#include "Core.h"
#include "support/BlockingClient.h"
#include "support/DeviceHold.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingMessages.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int Timeout = 30000;
// What comes without waiting for the device or the window comes within this even
// on a busy machine; a fault that holds it fails the test after this, not after
// the longer limit.
constexpr int AtOnce = 5000;
const std::optional<QByteArray> Ok = ReplyOk + "\r\n";
const std::optional<QByteArray> NoReply = QByteArray();
constexpr quint8 ChangeFunction = 0x20;
constexpr qsizetype FunctionOffset = 6;
// Long enough to be stored as settings page 0.
const QByteArray Page0Answer = QByteArray(1100, '\x01') + '\xF7';

bool isChange(const QByteArray &frame)
{
    return frame.size() > FunctionOffset && quint8(frame[FunctionOffset]) == ChangeFunction;
}

using Client = std::unique_ptr<BlockingClient>;

// The command server around a core whose fake port is open and never answers, as
// a line whose processor is silent: every probe and page request waits out its
// whole time. Its handler counts the requests whose work has begun.
struct SilentDevice
{
    SilentDevice()
    {
        core.link.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); }, {});
        core.link.setDeviceId(QStringLiteral("00 "));
        log->clear();
        server.start(QHostAddress::LocalHost, 0);
    }

    // A client that has sent its line and waits for the reply.
    Client send(const QByteArray &line)
    {
        auto client = std::make_unique<BlockingClient>(server.serverPort());
        client->send(line);
        return client;
    }

    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    RecordingMessages messages;
    Core core{[log = log] { return std::make_unique<FakeSerialPort>(log); }, messages};
    std::atomic<int> begun = 0;
    CommandServer server{[this](const QByteArray &line, const LineWriter &writeLine) {
        Dispatch dispatch = core.handler.accept(line, writeLine);
        dispatch.run = [this, run = std::move(dispatch.run)](std::stop_token stop) {
            ++begun;
            return run(std::move(stop));
        };
        return dispatch;
    }};
};

QList<QByteArray> changesIn(QList<QByteArray> frames)
{
    frames.removeIf([](const QByteArray &frame) { return !isChange(frame); });
    return frames;
}

class DeviceLanes : public ::testing::Test, protected SilentDevice
{
protected:
    bool deviceWasWrittenTo() const { return !log->writes().isEmpty(); }
};

// Waits of a device that answers, if at all, at once: an answer a stop leaves
// owed is over soon.
constexpr AnswerWait ShortWait{10ms, 0, 0ms};
constexpr auto ShortWindow = ShortWait.fixed + ShortWait.pauses * ShortWait.pause;

// Closing the window or changing the port stops the server. Work of the requests
// it drops sends nothing after the stop: neither a job that was waiting for the
// device behind other work, nor the next probe of a scan or the next page of a
// read whose frame was on the line. The stop comes while the device thread is
// held, so what is written after it can only be such work; the test looks once
// the server has stopped, the device thread has run a job posted after the stop,
// and the answers the stop left owed are over, as dropped work that waited for
// them would send only then.
TEST_F(DeviceLanes, AStopEndsTheDeviceWorkOfTheRequestsItDrops)
{
    QList<QByteArray> scansAndReads;
    for (int i = 0; i < 8; ++i)
        scansAndReads += {"SETUP;PING_\n", "SETUP;READ_\n"};
    const QList<QByteArray> probeReadAndChange = {"SETUP;PINGT\n", "SETUP;READ_\n",
                                                  "IOMUT;AAAAA;;1\n"};
    const struct
    {
        const char *what;
        // Requests whose work has begun before the stop.
        int begun;
        // Held by another job, or else right after the first frame has been written.
        bool behindOtherWork;
        // The device's answer to the first frame.
        QByteArray answer;
        QList<QByteArray> lines;
    } cases[] = {
        {"scans and reads, one of them on the line", 2, false, {}, scansAndReads},
        {"a read whose page 00 comes", 1, false, Page0Answer, {"SETUP;READ_\n"}},
        {"a probe, a read and a change behind other work", 3, true, {}, probeReadAndChange},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto rig = std::make_unique<SilentDevice>();
        rig->core.link.probeWait = ShortWait;
        rig->core.link.pageWait = ShortWait;
        std::optional<DeviceHold> hold;
        if (c.behindOtherWork) {
            hold.emplace(rig->core.link);
        } else {
            rig->log->holdAfter(FakePortLog::Op::Write);
            if (!c.answer.isEmpty())
                rig->log->answerNextWrite(c.answer, 0ms);
        }
        std::vector<Client> clients;
        for (const QByteArray &line : c.lines)
            clients.push_back(rig->send(line));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return rig->begun >= c.begun &&
                       rig->log->writes().size() == (c.behindOtherWork ? 0 : 1);
            },
            Timeout));

        const qsizetype writtenBefore = rig->log->writes().size();
        rig->server.stop();
        const auto windowsOver = std::chrono::steady_clock::now() + ShortWindow;
        if (hold)
            hold->release();
        rig->log->allow(1000);
        // Shared, as a device thread still held would run it after the test.
        const auto posted = std::make_shared<std::atomic<bool>>(false);
        rig->core.link.post([posted](SerialPort &) { *posted = true; });
        const bool ended = QTest::qWaitFor(
            [&] {
                return !rig->server.isStopping() && *posted &&
                       std::chrono::steady_clock::now() >= windowsOver;
            },
            Timeout);
        EXPECT_TRUE(ended);

        EXPECT_EQ(rig->log->writes().mid(writtenBefore), QList<QByteArray>{});
        for (const Client &client : clients)
            EXPECT_EQ(client->readUntilClosed(), NoReply);
        // A dropped request is no failure to tell the user about.
        EXPECT_TRUE(rig->messages.boxes().isEmpty());
        EXPECT_EQ(rig->core.link.PingBusy.load(), 0);
        if (!ended)
            static_cast<void>(rig.release());
    }
}

// Each request runs on the lane of what it does with the device: the changes of
// a setting or of the selected device (a selection, a close note) take turns on
// one lane; probes, scans and settings reads each have a lane of their own; what
// does not use the port runs apart. A request on another lane would show in the
// tests of turns mostly as waits that run out; here it shows at once.
TEST_F(DeviceLanes, EachRequestRunsOnTheLaneOfWhatItDoesWithTheDevice)
{
    const std::pair<QByteArray, Lane> lanes[] = {
        {"SETUP;DCXID;;2", Lane::Change},   {"NOTE_;CLOSE;BYE", Lane::Change},
        {"SETUP;XOVER;;1", Lane::Change},   {"SETUP;INLNK;;1", Lane::Change},
        {"SETUP;INSUM;;1", Lane::Change},   {"SETUP;OUCNF;;1", Lane::Change},
        {"SETUP;OUSCR;5;1", Lane::Change},  {"IOGAI;__SUM;;3", Lane::Change},
        {"IOGAI;AAAAA;;3", Lane::Change},   {"IOGAI;DEAAA;;3", Lane::Change},
        {"IOMUT;AAAAA;;1", Lane::Change},   {"IOCRT;HP111;;1", Lane::Change},
        {"OUTTT;LI111;;1", Lane::Change},   {"IOEQQ;EQ111;;1", Lane::Change},
        {"SETUP;PINGT", Lane::Probe},       {"SETUP;PING_", Lane::Scan},
        {"SETUP;READ_", Lane::Read},        {"CHECK", Lane::Other},
        {"NOTE_;MSG__;hello", Lane::Other}, {"NOTE_;USER_;Anna", Lane::Other},
        {"CLIEN;SET11", Lane::Other},       {"CLIEN;GLD1", Lane::Other},
        {"SETUP;NOSUCH", Lane::Other},
    };
    for (const auto &[line, lane] : lanes)
        EXPECT_EQ(core.handler.accept(line, [](const QByteArray &) {}).lane, lane)
            << line.constData();
}

// Clients that give up on their probes, scans and reads leave work behind them; a
// later change still goes out after at most the jobs already waiting on the
// device thread, one for each worker of those requests: the probes', the scans'
// and the settings reads'.
TEST_F(DeviceLanes, AChangeDoesNotWaitBehindAbandonedProbesScansAndReads)
{
    const QByteArray burst[] = {"SETUP;PINGT\n", "SETUP;PING_\n", "SETUP;READ_\n"};
    for (int i = 0; i < 300; ++i)
        send(burst[i % 3]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deviceWasWrittenTo(); }, Timeout));

    const qsizetype writtenBefore = log->writes().size();
    const Client change = send("IOMUT;AAAAA;;1\n");
    ASSERT_EQ(change->readUntilClosed(std::chrono::milliseconds(Timeout)), Ok);

    const QList<QByteArray> writes = log->writes();
    const auto mute = std::find_if(writes.begin() + writtenBefore, writes.end(), isChange);
    ASSERT_NE(mute, writes.end());
    // One more for a job that a worker queued while the change waited for its pause.
    constexpr int QuestionWorkers = 3;
    EXPECT_LE(mute - (writes.begin() + writtenBefore), QuestionWorkers + 1);
}

// A question counts against the cap only while its work lives: a server that has
// answered twice the cap of them, one after another, still answers the next.
TEST_F(DeviceLanes, AnsweredQuestionsNoLongerCountAgainstTheCap)
{
    core.link.rtsSettle = 0ms;
    core.link.probeWait = {0ms, 0, 0ms};
    core.link.pageWait = {0ms, 0, 0ms};
    const std::pair<QByteArray, QByteArray> questions[] = {
        {"SETUP;PINGT\n", "SETUP;PINGT;0:;\r\n"},
        {"SETUP;PING_\n", "SETUP;PING_;0:;\r\n"},
        {"SETUP;READ_\n", ReplyOk + "\r\n"},
    };
    for (int i = 0; i < 2 * LaneLimits{}.maxQueries + 1; ++i) {
        const auto &[line, reply] = questions[i % 3];
        ASSERT_EQ(send(line)->readUntilClosed(std::chrono::milliseconds(Timeout)), reply)
            << "question " << i + 1;
    }
}

// Probes, scans and reads beyond the cap are closed at once without a reply, so
// those of clients that have gone cannot pile up; changes are never refused and
// reach the device in the order they came.
TEST_F(DeviceLanes, QuestionsBeyondTheCapAreRefusedAndChangesKeepTheirOrder)
{
    const int cap = LaneLimits{}.maxQueries;
    constexpr int Beyond = 3;
    constexpr int Changes = 20;
    const auto gain = [](int i) { return "IOGAI;AAAAA;;" + QByteArray::number(i) + "\n"; };

    for (const QByteArray question : {"SETUP;PINGT\n", "SETUP;PING_\n", "SETUP;READ_\n"}) {
        SCOPED_TRACE(question.trimmed().constData());
        // No answer waits, so the admitted questions soon make way for the changes.
        SilentDevice rig;
        rig.core.link.probeWait = {0ms, 0, 0ms};
        rig.core.link.pageWait = {0ms, 0, 0ms};
        std::vector<Client> questions;
        std::vector<Client> changes;
        {
            const DeviceHold hold(rig.core.link);
            for (int i = 0; i < std::max(cap + Beyond, Changes); ++i) {
                if (i < cap + Beyond)
                    questions.push_back(rig.send(question));
                if (i < Changes)
                    changes.push_back(rig.send(gain(i)));
            }
            const auto answered = [&] {
                return std::ranges::count_if(questions,
                                             [](const Client &c) { return !c->isQuiet(); });
            };
            // Nothing admitted can be answered while the device is held.
            EXPECT_TRUE(QTest::qWaitFor([&] { return answered() >= Beyond; }, AtOnce));
            EXPECT_EQ(answered(), Beyond);
            for (const Client &q : questions) {
                if (!q->isQuiet()) {
                    EXPECT_EQ(q->readUntilClosed(), NoReply);
                }
            }
        }
        for (const Client &change : changes)
            EXPECT_EQ(change->readUntilClosed(std::chrono::milliseconds(Timeout)), Ok);
        const QList<QByteArray> changed = changesIn(rig.log->writes());

        // The same changes one at a time give the order they must have gone in.
        rig.log->clear();
        for (int i = 0; i < Changes; ++i)
            EXPECT_EQ(rig.send(gain(i))->readUntilClosed(), Ok);
        ASSERT_EQ(changed.size(), Changes);
        EXPECT_EQ(changed, changesIn(rig.log->writes()));
    }
}

// The send of a request's frame has ended: its job is in its answer wait.
bool waitsForAnswer(const FakePortLog &log)
{
    const QList<FakePortLog::Op> ops = log.ops();
    return ops.contains(FakePortLog::Op::Write) && ops.last() == FakePortLog::Op::RtsOff;
}

// However long the device is given to answer, a stop ends the probe, scan or
// settings read waiting for it, in the fixed wait as in a pause: the server stops
// and the device thread is free again. What it drops is not reported as
// unanswered: no reply, no message box, and the device lamp as it was.
TEST(DeviceLanesStop, EndsAnAnswerWaitOfAnyLengthAndReportsNothing)
{
    const std::pair<const char *, AnswerWait> waits[] = {
        {"fixed wait", {1h, 0, 0ms}},
        {"pause", {0ms, 1, 1h}},
    };
    for (const auto &[where, wait] : waits) {
        for (const QByteArray line : {"SETUP;PINGT\n", "SETUP;PING_\n", "SETUP;READ_\n"}) {
            SCOPED_TRACE((QByteArray(where) + ": " + line.trimmed()).constData());
            // A rig each: the answer that a dropped request no longer waits for
            // stays owed for the hour, and the next request would wait for it.
            auto rig = std::make_unique<SilentDevice>();
            rig->core.link.probeWait = wait;
            rig->core.link.pageWait = wait;
            const LampState deviceLamp = rig->core.lamps.state(Lamp::LEDDCX);
            const Client client = rig->send(line);
            EXPECT_TRUE(QTest::qWaitFor([&] { return waitsForAnswer(*rig->log); }, Timeout));

            rig->server.stop();
            // Shared, as a device thread still held would run it after the test.
            const auto freed = std::make_shared<std::atomic<bool>>(false);
            rig->core.link.post([freed](SerialPort &) { *freed = true; });
            const bool ended =
                QTest::qWaitFor([&] { return !rig->server.isStopping() && *freed; }, Timeout);
            EXPECT_FALSE(rig->server.isStopping());
            EXPECT_TRUE(*freed) << "the device thread is still held";
            EXPECT_EQ(client->readUntilClosed(), NoReply);
            EXPECT_TRUE(rig->messages.boxes().isEmpty());
            EXPECT_EQ(rig->core.lamps.state(Lamp::LEDDCX), deviceLamp);
            // Its end would wait for work still in the hour: the rig is left to it,
            // so the test ends and reports.
            if (!ended)
                static_cast<void>(rig.release());
        }
    }
}

} // namespace
