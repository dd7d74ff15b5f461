/*
 * Tests DeviceThread, which builds a SerialPort from the factory it is given and runs each job
 * passed to run on a thread of its own. run returns the job's result or rethrows the job's
 * exception in the caller. One test checks that jobs submitted from several threads at once are
 * executed whole and in each caller's submission order.
 */
#include "DeviceThread.h"

#include "SendFrame.h"
#include "support/FakeSerialPort.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Op = FakePortLog::Op;

TEST(DeviceThread, AJobsFailureReachesItsCaller)
{
    DeviceThread device(
        [] { return std::make_unique<FakeSerialPort>(std::make_shared<FakePortLog>()); });
    EXPECT_THROW(device.run([](SerialPort &) { throw PortError("gone"); }), PortError);
    // readPending on a fake port that was never opened throws PortError, and that error reaches
    // the caller in the same way.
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
    // Both jobs report the same thread, so all jobs share one device thread.
    EXPECT_EQ(device.run([](SerialPort &) { return QThread::currentThread(); }), jobThread);
}

TEST(DeviceThread, JobsFromSeveralThreadsNeverInterleave)
{
    auto log = std::make_shared<FakePortLog>();
    DeviceThread device([log] { return std::make_unique<FakeSerialPort>(log); });
    device.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); });
    // Clearing the log after the open leaves only the frames the clients send.
    log->clear();

    constexpr int Threads = 6;
    constexpr int JobsEach = 5;
    constexpr int FramesPerJob = 3;
    // The clients spin until go is set, so they all submit at about the same time and contend for
    // the device thread.
    std::atomic<bool> go = false;
    std::vector<std::thread> clients;
    for (int t = 0; t < Threads; ++t) {
        clients.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int j = 0; j < JobsEach; ++j) {
                device.run([t, j](SerialPort &port) {
                    // t, j and f are all below 10, so each two-digit decimal field reads back as a
                    // hex byte of the same value. For example, t 5, j 3, f 1 gives the bytes F0 05
                    // 03 01 F7.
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
    // 6 threads × 5 jobs × 3 frames gives 90 writes.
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
    // Each frame accounts for exactly four log entries, so the log is checked in steps of four.
    for (qsizetype i = 0; i < ops.size(); i += 4)
        EXPECT_EQ(ops.mid(i, 4), (QList<Op>{Op::RtsOn, Op::Write, Op::WaitWritten, Op::RtsOff}));
}

} // namespace
