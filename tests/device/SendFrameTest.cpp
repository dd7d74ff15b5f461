#include "SendFrame.h"

#include "DeviceThread.h"
#include "FrameText.h"
#include "support/FakeSerialPort.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Op = FakePortLog::Op;

class SendFrameOnDeviceThread : public ::testing::Test
{
protected:
    SendFrameOnDeviceThread()
    {
        device.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); });
        log->clear();
    }

    void send(const QString &text)
    {
        device.run([&text](SerialPort &port) { SendFrame(port, text); });
    }

    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    DeviceThread device{[l = log] { return std::make_unique<FakeSerialPort>(l); }};
};

TEST_F(SendFrameOnDeviceThread, RaisesRtsAroundTheWriteWithPauses)
{
    send(QStringLiteral("F0 00 20 32 00 0E 20 01 01 03 00 01 F7 "));
    const auto events = log->events();
    ASSERT_EQ(log->ops(), (QList<Op>{Op::RtsOn, Op::Write, Op::WaitWritten, Op::RtsOff}));
    EXPECT_EQ(events[1].bytes, QByteArray::fromHex("F0002032000E2001010300 01F7"));
    // At least the pauses lie between RTS and the bytes; how much longer is the
    // machine's business and is measured in the benchmark.
    EXPECT_GE(events[1].at - events[0].at, std::chrono::milliseconds(4));
    EXPECT_GE(events[3].at - events[2].at, std::chrono::milliseconds(4));
}

TEST_F(SendFrameOnDeviceThread, EmptyTextStillFramesAnEmptyWrite)
{
    send(QString());
    const auto events = log->events();
    ASSERT_EQ(log->ops(), (QList<Op>{Op::RtsOn, Op::Write, Op::WaitWritten, Op::RtsOff}));
    EXPECT_TRUE(events[1].bytes.isEmpty());
}

TEST_F(SendFrameOnDeviceThread, AFailureAfterRtsWentUpLowersItAndPassesTheFailureOn)
{
    struct Case
    {
        Op failing;
        QList<Op> seen;
    };
    const Case cases[] = {
        {Op::Write, {Op::RtsOn, Op::RtsOff}},
        {Op::WaitWritten, {Op::RtsOn, Op::Write, Op::RtsOff}},
    };
    for (const Case &c : cases) {
        log->clear();
        log->failOn(c.failing, 1, QStringLiteral("Error 7: line gone"));
        try {
            send(QStringLiteral("F0 00 20 32 00 0E 3F 04 00 F7 "));
            ADD_FAILURE() << "no failure passed on";
        } catch (const PortError &e) {
            EXPECT_STREQ(e.what(), "Error 7: line gone");
        }
        EXPECT_EQ(log->ops(), c.seen);
    }
}

TEST_F(SendFrameOnDeviceThread, MalformedTextLowersRtsAndSendsNothing)
{
    EXPECT_THROW(send(QStringLiteral("F0  F7 ")), FrameTextError);
    EXPECT_EQ(log->ops(), (QList<Op>{Op::RtsOn, Op::RtsOff}));
}

TEST_F(SendFrameOnDeviceThread, FailingToRaiseRtsWritesNothing)
{
    log->failOn(Op::RtsOn);
    EXPECT_THROW(send(QStringLiteral("F0 F7 ")), PortError);
    EXPECT_TRUE(log->writes().isEmpty());
}

TEST(DeviceThread, AJobsFailureReachesItsCaller)
{
    DeviceThread device(
        [] { return std::make_unique<FakeSerialPort>(std::make_shared<FakePortLog>()); });
    EXPECT_THROW(device.run([](SerialPort &) { throw PortError("gone"); }), PortError);
    EXPECT_THROW(device.run([](SerialPort &port) { return port.readPending(); }), PortError);
    // The thread goes on serving jobs after a failure.
    EXPECT_EQ(device.run([](SerialPort &) { return 42; }), 42);
}

TEST(DeviceThread, RunsJobsOnItsOwnThread)
{
    DeviceThread device(
        [] { return std::make_unique<FakeSerialPort>(std::make_shared<FakePortLog>()); });
    QThread *jobThread = device.run([](SerialPort &) { return QThread::currentThread(); });
    EXPECT_NE(jobThread, QThread::currentThread());
    EXPECT_EQ(device.run([](SerialPort &) { return QThread::currentThread(); }), jobThread);
}

TEST(DeviceThread, JobsFromSeveralThreadsNeverInterleave)
{
    auto log = std::make_shared<FakePortLog>();
    DeviceThread device([log] { return std::make_unique<FakeSerialPort>(log); });
    device.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); });
    log->clear();

    constexpr int Threads = 6;
    constexpr int JobsEach = 5;
    constexpr int FramesPerJob = 3;
    std::atomic<bool> go = false;
    std::vector<std::thread> clients;
    for (int t = 0; t < Threads; ++t) {
        clients.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int j = 0; j < JobsEach; ++j) {
                device.run([t, j](SerialPort &port) {
                    for (int f = 0; f < FramesPerJob; ++f)
                        SendFrame(port, QStringLiteral("F0 %1 %2 %3 F7 ")
                                            .arg(t, 2, 10, QChar('0'))
                                            .arg(j, 2, 10, QChar('0'))
                                            .arg(f, 2, 10, QChar('0')));
                });
            }
        });
    }
    go = true;
    for (auto &c : clients)
        c.join();

    const auto writes = log->writes();
    ASSERT_EQ(writes.size(), Threads * JobsEach * FramesPerJob);
    std::vector<int> nextJob(Threads, 0);
    for (qsizetype i = 0; i < writes.size(); i += FramesPerJob) {
        const int t = writes[i][1];
        const int j = writes[i][2];
        // Each thread's jobs in the order it submitted them ...
        EXPECT_EQ(j, nextJob[t]++);
        // ... and the frames of one job back to back.
        for (int f = 0; f < FramesPerJob; ++f)
            EXPECT_EQ(writes[i + f], QByteArray::fromHex(QStringLiteral("F0 %1 %2 %3 F7")
                                                             .arg(t, 2, 10, QChar('0'))
                                                             .arg(j, 2, 10, QChar('0'))
                                                             .arg(f, 2, 10, QChar('0'))
                                                             .toLatin1()))
                << i;
    }
    // RTS went up and down exactly once per frame, never twice in a row.
    const auto ops = log->ops();
    for (qsizetype i = 0; i < ops.size(); i += 4)
        EXPECT_EQ(ops.mid(i, 4), (QList<Op>{Op::RtsOn, Op::Write, Op::WaitWritten, Op::RtsOff}));
}

} // namespace
