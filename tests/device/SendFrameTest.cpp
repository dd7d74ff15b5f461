/*
 * Checks SendFrame as it runs on a DeviceThread over a fake port that logs each operation with a
 * timestamp. Every send must raise RTS, write, wait for the write, and lower RTS in that order,
 * with a pause of at least 4 ms between RTS and the bytes on both sides. Failures in the write or
 * the wait, and malformed frame text, must still lower RTS and pass the exception on. A failure to
 * raise RTS must write nothing.
 */
#include "SendFrame.h"

#include "DeviceThread.h"
#include "FrameText.h"
#include "support/FakeSerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using Op = FakePortLog::Op;

class SendFrameOnDeviceThread : public ::testing::Test
{
protected:
    SendFrameOnDeviceThread()
    {
        device.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); });
        // Clearing the log drops the open, so each test's ops start at the send.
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
    // fromHex skips the space; events[1] is the write.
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
        // The fake throws PortError with this text at the chosen op, and the test expects the same
        // text to reach the caller.
        log->failOn(c.failing, 1, QStringLiteral("Error 7: line gone"));
        try {
            send(QStringLiteral("F0 00 20 32 00 0E 3F 04 00 F7 "));
            ADD_FAILURE() << "no failure passed on";
        } catch (const PortError &e) {
            EXPECT_STREQ(e.what(), "Error 7: line gone");
        }
        // The failing op itself is not logged, but RtsOff always follows.
        EXPECT_EQ(log->ops(), c.seen);
    }
}

TEST_F(SendFrameOnDeviceThread, MalformedTextLowersRtsAndSendsNothing)
{
    // The double space makes the text malformed; RTS has already gone up when parsing fails, so it
    // is lowered again.
    EXPECT_THROW(send(QStringLiteral("F0  F7 ")), FrameTextError);
    EXPECT_EQ(log->ops(), (QList<Op>{Op::RtsOn, Op::RtsOff}));
}

TEST_F(SendFrameOnDeviceThread, FailingToRaiseRtsWritesNothing)
{
    log->failOn(Op::RtsOn);
    EXPECT_THROW(send(QStringLiteral("F0 F7 ")), PortError);
    // With RtsOn failing, the write is never reached.
    EXPECT_TRUE(log->writes().isEmpty());
}

} // namespace
