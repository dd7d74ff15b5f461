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
const std::optional<QByteArray> Ok = ReplyOk + "\r\n";
const std::optional<QByteArray> NoReply = QByteArray();
constexpr quint8 ChangeFunction = 0x20;
constexpr qsizetype FunctionOffset = 6;

bool isChange(const QByteArray &frame)
{
    return frame.size() > FunctionOffset && quint8(frame[FunctionOffset]) == ChangeFunction;
}

using Client = std::unique_ptr<BlockingClient>;

// The command server around a core whose fake port is open and never answers, as
// a line whose processor is silent: every probe and page request waits out its
// whole time.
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
    CommandServer server{core.requestHandler()};
};

class DeviceLanes : public ::testing::Test, protected SilentDevice
{
protected:
    bool deviceWasWrittenTo() const { return !log->writes().isEmpty(); }
    QList<QByteArray> changesWritten() const
    {
        QList<QByteArray> changes = log->writes();
        changes.removeIf([](const QByteArray &frame) { return !isChange(frame); });
        return changes;
    }
};

// Closing the window or changing the port stops the server: what its dropped
// requests asked of the device ends at the next wait, and the rest never runs.
TEST_F(DeviceLanes, AStopEndsTheDeviceWorkOfTheRequestsItDrops)
{
    std::vector<Client> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(send("SETUP;PING_\n"));
        clients.push_back(send("SETUP;READ_\n"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return deviceWasWrittenTo(); }, Timeout));

    const qsizetype writtenBefore = log->writes().size();
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.isStopping(); }, Timeout));

    // At most the frame of a job that was just starting as the stop came.
    EXPECT_LE(log->writes().size() - writtenBefore, 1);
    for (const Client &client : clients)
        EXPECT_EQ(client->readUntilClosed(), NoReply);
    // A dropped request is no failure to tell the user about.
    EXPECT_TRUE(messages.boxes().isEmpty());
    EXPECT_EQ(core.link.PingBusy.load(), 0);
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

// Probes, scans and reads beyond the cap are closed at once without a reply;
// changes are never refused and reach the device in the order they came.
TEST_F(DeviceLanes, QuestionsBeyondTheCapAreRefusedAndChangesKeepTheirOrder)
{
    const int cap = LaneLimits{}.maxQueries;
    constexpr int Beyond = 3;
    constexpr int Changes = 20;
    const auto gain = [](int i) { return "IOGAI;AAAAA;;" + QByteArray::number(i) + "\n"; };

    std::vector<Client> questions;
    std::vector<Client> changes;
    {
        const DeviceHold hold(core.link);
        for (int i = 0; i < std::max(cap + Beyond, Changes); ++i) {
            if (i < cap + Beyond)
                questions.push_back(send("SETUP;PINGT\n"));
            if (i < Changes)
                changes.push_back(send(gain(i)));
        }
        const auto answered = [&] {
            return std::ranges::count_if(questions, [](const Client &c) { return !c->isQuiet(); });
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered() >= Beyond; }, Timeout));
        EXPECT_EQ(answered(), Beyond);
        for (const Client &question : questions) {
            if (!question->isQuiet()) {
                EXPECT_EQ(question->readUntilClosed(), NoReply);
            }
        }
    }
    for (const Client &change : changes)
        EXPECT_EQ(change->readUntilClosed(std::chrono::milliseconds(Timeout)), Ok);
    const QList<QByteArray> changed = changesWritten();

    // The same changes one at a time give the order they must have gone in.
    log->clear();
    for (int i = 0; i < Changes; ++i)
        EXPECT_EQ(send(gain(i))->readUntilClosed(), Ok);
    ASSERT_EQ(changed.size(), Changes);
    EXPECT_EQ(changed, changesWritten());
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
