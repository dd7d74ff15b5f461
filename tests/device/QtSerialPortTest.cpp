/*
 * Checks the Qt serial port class against a pseudo-terminal, with the test acting as the far end
 * on the master side. The fixture builds a DeviceLink whose factory makes a QtSerialPort, and it
 * opens the pty's slave on the device thread before any test body runs. Each test then runs port
 * calls on that thread through link.run and writes to or reads from the master to see what crossed
 * the line. The cases cover exact frame bytes, whole-chunk reads sorted into settings pages by
 * size, peeking, reopening, a write that never drains, and a closed port. The two plain TESTs use
 * a QtSerialPort directly on the test thread.
 */
#include "QtSerialPort.h"

#include "DeviceLink.h"
#include "Lamps.h"
#include "ReceiveEvent.h"
#include "SendFrame.h"
#include "SettingsPages.h"
#include "StatusTexts.h"
#include "support/PseudoTerminal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The real port class on the device thread, opened on the slave of a pty; the test
// plays the processor on the master.
class QtSerialPortOnPty : public ::testing::Test
{
protected:
    QtSerialPortOnPty()
    {
        // The port is opened through the link so that it lives on the device thread from the
        // start; every fixture test takes the slave as already open.
        link.run([this](SerialPort &port) { port.open(pty.slavePath()); }, {});
    }

    PseudoTerminal pty;
    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
    // Declared last so the pty and the three models it is handed are built before it, and by C++
    // member order are destroyed after it.
    DeviceLink link{[] { return std::make_unique<QtSerialPort>(); }, lamps, texts, pages};
};

TEST_F(QtSerialPortOnPty, SendFrameDeliversTheExactBytes)
{
    // A pty has no modem-control lines: the frame goes out without RTS.
    link.run([](SerialPort &port) { SendFrame(port, "F0 00 20 32 00 0E 20 01 01 03 00 01 F7 "); },
             {});
    // fromHex skips the space, so these are the 13 bytes of the text above, and reading exactly
    // that many takes only this frame.
    const QByteArray expected = QByteArray::fromHex("F0002032000E20010103 0001F7");
    EXPECT_EQ(pty.read(expected.size()), expected);

    // An empty text makes an empty write, so the master should then see only the following frame;
    // readUntilQuiet would show any stray byte.
    link.run([](SerialPort &port) { SendFrame(port, QString()); }, {});
    link.run([](SerialPort &port) { SendFrame(port, "F0 00 20 32 05 0E 44 00 00 F7 "); }, {});
    EXPECT_EQ(pty.readUntilQuiet(), QByteArray::fromHex("F0002032050E440000F7"));
}

TEST_F(QtSerialPortOnPty, OneReadTakesAWholeChunkAndSortsIt)
{
    struct Case
    {
        qsizetype size;
        bool stored;
        SettingsPages::Page page;
    };
    // The sizes straddle the limits: up to 500 bytes nothing is stored, 501 to 1000 go to the
    // short page, and above 1000 to the long page.
    const Case cases[] = {{500, false, SettingsPages::DumpBufferShort},
                          {501, true, SettingsPages::DumpBufferShort},
                          {1000, true, SettingsPages::DumpBufferShort},
                          {1001, true, SettingsPages::DumpBufferLong}};
    for (const Case &c : cases) {
        QByteArray chunk(c.size, '\0');
        for (qsizetype i = 0; i < c.size; ++i)
            chunk[i] = char((i * 13 + c.size) & 0xFF);
        // The link is shared by all cases, so the dump flag is cleared; SerialActivity is not
        // cleared yet must read 1, so a read sets it rather than counting.
        link.DumpArrived = 0;
        ASSERT_TRUE(pty.write(chunk)) << c.size;
        // Waiting until the slave holds all c.size bytes makes the single ReadPort below take the
        // chunk whole instead of in pieces.
        ASSERT_TRUE(pty.waitSlaveWaiting(c.size)) << c.size;

        link.run([this](SerialPort &port) { ReadPort(link, port); }, {});

        EXPECT_EQ(link.DumpArrived.load(), c.stored ? 1 : 0) << c.size;
        EXPECT_EQ(link.SerialActivity.load(), 1) << c.size;
        const QByteArray page =
            pages.read([&](const QByteArray &longPage, const QByteArray &shortPage) {
                return c.page == SettingsPages::DumpBufferLong ? longPage : shortPage;
            });
        EXPECT_EQ(page.first(c.size) == chunk, c.stored) << c.size;
        // Nothing was left behind for a later read.
        EXPECT_TRUE(link.run([](SerialPort &port) { return port.readPending(); }, {}).isEmpty())
            << c.size;
    }
}

TEST_F(QtSerialPortOnPty, ReadingWithNothingWaitingGivesNothing)
{
    // Nothing was written to the master, so the read is empty and does not mark serial activity.
    EXPECT_TRUE(link.run([](SerialPort &port) { return port.readPending(); }, {}).isEmpty());
    EXPECT_EQ(link.SerialActivity.load(), 0);
}

TEST_F(QtSerialPortOnPty, PeekingLeavesTheInputForTheNextRead)
{
    const QByteArray answer = QByteArray::fromHex("F0002032050E440000F7");
    ASSERT_TRUE(pty.write(answer.first(4)));
    ASSERT_TRUE(pty.waitSlaveWaiting(4));
    // The peek returns the four waiting bytes without consuming them, so the later peek sees them
    // again with the rest.
    EXPECT_EQ(link.run([](SerialPort &port) { return port.peekPending(); }, {}), answer.first(4));

    // What arrives after a look joins what the look saw.
    ASSERT_TRUE(pty.write(answer.sliced(4)));
    ASSERT_TRUE(pty.waitSlaveWaiting(answer.size() - 4));
    EXPECT_EQ(link.run([](SerialPort &port) { return port.peekPending(); }, {}), answer);
    // Only the read consumes the input; the peek after it finds nothing.
    EXPECT_EQ(link.run([](SerialPort &port) { return port.readPending(); }, {}), answer);
    EXPECT_TRUE(link.run([](SerialPort &port) { return port.peekPending(); }, {}).isEmpty());
}

TEST_F(QtSerialPortOnPty, OpeningTheOpenDeviceAgainKeepsItOpen)
{
    // Opening the same path a second time neither throws nor closes the port, as the frame sent
    // afterwards shows.
    link.run([this](SerialPort &port) { port.open(pty.slavePath()); }, {});
    EXPECT_TRUE(link.run([](SerialPort &port) { return port.isOpen(); }, {}));
    link.run([](SerialPort &port) { SendFrame(port, "F7 "); }, {});
    EXPECT_EQ(pty.read(1), QByteArray::fromHex("F7"));
}

TEST_F(QtSerialPortOnPty, OpeningAnotherDeviceWhileOpenFails)
{
    PseudoTerminal other;
    // A different path while open throws PortError.
    EXPECT_THROW(link.run([&](SerialPort &port) { port.open(other.slavePath()); }, {}), PortError);
    // The open device is still the one in use.
    link.run([](SerialPort &port) { SendFrame(port, "F7 "); }, {});
    EXPECT_EQ(pty.read(1), QByteArray::fromHex("F7"));
}

// Nobody reads the master: the line never takes more than it holds. The write
// fails as any port failure does instead of holding the device thread, and what
// was not sent is dropped, so the next frame goes out whole.
TEST_F(QtSerialPortOnPty, AWriteThatNeverDrainsFailsAndDropsWhatWasNotSent)
{
    const QByteArray flood(256 * 1024, '\x55');
    EXPECT_THROW(link.run(
                     [&](SerialPort &port) {
                         port.write(flood);
                         port.waitForWriteCompletion();
                     },
                     {}),
                 PortError);

    // Drains whatever part of the flood reached the master, so the next read holds only the new
    // frame and shows that none of the dropped bytes follow it.
    pty.readUntilQuiet();
    link.run([](SerialPort &port) { SendFrame(port, "F0 00 20 32 05 0E 44 00 00 F7 "); }, {});
    EXPECT_EQ(pty.readUntilQuiet(), QByteArray::fromHex("F0002032050E440000F7"));
}

TEST(QtSerialPort, OpeningAMissingDeviceFails)
{
    QTemporaryDir dir;
    QtSerialPort port;
    try {
        // A name inside a fresh temporary directory cannot exist, so the open must fail.
        port.open(dir.filePath(QStringLiteral("ttyGone")));
        ADD_FAILURE() << "opened a missing device";
    } catch (const PortError &e) {
        // The failure message is expected to begin with "Error ".
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Error "))) << e.what();
    }
    EXPECT_FALSE(port.isOpen());
    // An empty path fails the same way.
    EXPECT_THROW(port.open(QString()), PortError);
}

TEST(QtSerialPort, EveryOperationOnAClosedPortFails)
{
    PseudoTerminal pty;
    QtSerialPort port;
    port.open(pty.slavePath());
    port.close();
    port.close(); // closing twice is harmless
    EXPECT_FALSE(port.isOpen());
    // After close, every operation throws PortError rather than doing nothing.
    EXPECT_THROW(port.setRts(true), PortError);
    EXPECT_THROW(port.write("x"), PortError);
    EXPECT_THROW(port.waitForWriteCompletion(), PortError);
    EXPECT_THROW(port.readPending(), PortError);
    EXPECT_THROW(port.peekPending(), PortError);

    // And it opens again afterwards.
    port.open(pty.slavePath());
    // write followed by waitForWriteCompletion is the write step that SendFrame performs between
    // its RTS changes.
    port.write(QByteArray::fromHex("F7"));
    port.waitForWriteCompletion();
    EXPECT_EQ(pty.read(1), QByteArray::fromHex("F7"));
}

} // namespace
