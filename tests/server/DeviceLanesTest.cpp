#include "CommandServer.h"
#include "Core.h"
#include "support/BlockingClient.h"
#include "support/DeviceHold.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingMessages.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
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
class DeviceLanes : public ::testing::Test
{
protected:
    DeviceLanes()
    {
        core.link.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); });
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
    bool deviceWasWrittenTo() const { return !log->writes().isEmpty(); }
    QList<QByteArray> changesWritten() const
    {
        QList<QByteArray> changes = log->writes();
        changes.removeIf([](const QByteArray &frame) { return !isChange(frame); });
        return changes;
    }

    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    RecordingMessages messages;
    Core core{[log = log] { return std::make_unique<FakeSerialPort>(log); }, messages};
    CommandServer server{core.requestHandler()};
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
// device thread, one for each worker of those requests.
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
    EXPECT_LE(mute - (writes.begin() + writtenBefore), LaneLimits{}.queryWorkers + 1);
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

} // namespace
