#include "CommandServer.h"
#include "Core.h"
#include "PortControl.h"
#include "QtSerialPort.h"
#include "support/BlockingClient.h"
#include "support/Frames.h"
#include "support/PortJobs.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QByteArray Ok = "#Client data ok\r\n";
constexpr char FrameEnd = char(0xF7);

using Client = BlockingClient;

// The whole program without its window: the command server on loopback, the
// handler, and the real serial port class on a pseudo-terminal whose master plays
// the processor.
class EndToEnd : public ::testing::Test
{
protected:
    EndToEnd()
    {
        OpenPort(core.link, pty.slavePath());
        core.link.setDeviceId(QStringLiteral("00 "));
        server.start(QHostAddress::LocalHost, 0);
    }

    std::optional<QByteArray> exchange(const QByteArray &line)
    {
        Client client(server.serverPort());
        client.send(line);
        return client.readUntilClosed();
    }

    PseudoTerminal pty;
    RecordingMessages messages;
    Core core{[] { return std::make_unique<QtSerialPort>(); }, messages};
    CommandServer server{core.requestHandler()};
};

struct WireCase
{
    QByteArray line;
    std::optional<QByteArray> reply; // nullopt: closed without a reply
    QByteArray wire;                 // bytes the processor receives
};

TEST_F(EndToEnd, ARequestLineReachesTheWireAndIsAnswered)
{
    const WireCase cases[] = {
        {"IOMUT;AAAAA;;1\n", Ok, QByteArray::fromHex("F0002032000E200101030001F7")},
        {" iomut;ou666;;0\r\n", Ok, QByteArray::fromHex("F0002032000E20010A030000F7")},
        // Nothing goes out for a request that cannot be taken as it stands.
        {"IOMUT;AAAAA;;X\n", "!Error Client data (data4 / dxv)\r\n", {}},
        {"IOMUT;AAAAA;;99999999999\n", "!Error Client data (data4 / dxv)\r\n", {}},
        {"IOCRT;HP111;2\n", QByteArray(), {}},
        {QByteArray("\xff\x80;\x00\n", 5), Ok, {}},
    };
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.line.toHex(' ').toStdString());
        EXPECT_EQ(exchange(c.line), c.reply);
        // The reply follows the send, so the frame is already on its way.
        EXPECT_EQ(pty.read(c.wire.size()), c.wire);
        EXPECT_TRUE(pty.readUntilQuiet(50).isEmpty());
    }
}

// Splits what the processor received into frames; fails on anything that is not
// a whole, well-formed frame.
std::vector<QByteArray> framesOf(const QByteArray &wire)
{
    std::vector<QByteArray> frames;
    qsizetype at = 0;
    while (at < wire.size()) {
        const qsizetype end = wire.indexOf(FrameEnd, at);
        EXPECT_NE(end, -1) << "unterminated frame at " << at;
        if (end < 0)
            break;
        const QByteArray frame = wire.sliced(at, end - at + 1);
        EXPECT_TRUE(isWellFormedFrame(frame)) << frame.toHex(' ').toStdString();
        frames.push_back(frame);
        at = end + 1;
    }
    return frames;
}

TEST_F(EndToEnd, ConcurrentRequestsKeepTheirFramesTogetherAndInOrder)
{
    // Single and multi-frame requests of different builders; no two send the same.
    const std::vector<QByteArray> lines = {
        "OUTTT;LI111;1;-120;40",       "OUTTT;LI333;0;0;200",        "OUTTT;LI555;1;80;5",
        "OUTTT;LI666;1;16383;1",       "OUTTT;LI222;0;-1;65535",     "IOEQQ;EQ111;1;1;300;150;7;1",
        "IOEQQ;EQAAA;0;1;120;100;3;2", "IOEQQ;EQ000;1;2;500;60;5;0", "IOEQQ;EQ444;1;9;2000;300;1;1",
        "IOEQQ;EQCCC;1;4;75;0;9;2",    "IOEQQ;EQ666;2;1;40;20;2;0",  "IOCRT;PO111;1;35;100;1;0",
        "IOCRT;PO222;2;-150;4000;0;1", "IOCRT;PO444;1;150;0;1;1",    "IOCRT;PO555;0;-86;16384;1;0",
        "IOCRT;PO666;1;0;300;0;0",
    };

    // What each request sends when it is alone.
    std::vector<QByteArray> alone;
    for (const QByteArray &line : lines) {
        ASSERT_EQ(exchange(line + "\n"), Ok) << line.toStdString();
        alone.push_back(pty.readUntilQuiet(100));
        ASSERT_FALSE(alone.back().isEmpty()) << line.toStdString();
    }
    // Otherwise the runs below could not be told apart.
    for (size_t a = 0; a < alone.size(); ++a)
        for (size_t b = 0; b < alone.size(); ++b)
            ASSERT_TRUE(a == b || !alone[b].startsWith(alone[a])) << a << " " << b;

    // Drained all along, so a slow reader never holds the port up.
    std::atomic<bool> draining = true;
    QByteArray wire;
    std::thread drain([&] {
        while (draining)
            wire += pty.read(65536, 20);
        wire += pty.readUntilQuiet(100);
    });

    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < lines.size(); ++i)
        clients.push_back(std::make_unique<Client>(server.serverPort()));
    for (size_t i = 0; i < lines.size(); ++i)
        clients[i]->send(lines[i] + "\n");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(clients[i]->readUntilClosed(), Ok) << lines[i].toStdString();
    draining = false;
    drain.join();

    const std::vector<QByteArray> frames = framesOf(wire);
    qsizetype expectedFrames = 0;
    for (const QByteArray &bytes : alone)
        expectedFrames += qsizetype(framesOf(bytes).size());
    EXPECT_EQ(qsizetype(frames.size()), expectedFrames);

    // Each request's frames must appear as one unbroken run, exactly as sent alone.
    std::vector<bool> seen(alone.size(), false);
    qsizetype at = 0;
    while (at < wire.size()) {
        size_t match = alone.size();
        for (size_t i = 0; i < alone.size(); ++i)
            if (!seen[i] && QByteArrayView(wire).sliced(at).startsWith(alone[i]))
                match = i;
        ASSERT_NE(match, alone.size()) << "no request's frames start at " << at << ": "
                                       << wire.sliced(at)
                                              .first(std::min<qsizetype>(40, wire.size() - at))
                                              .toHex(' ')
                                              .toStdString();
        seen[match] = true;
        at += alone[match].size();
    }
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_TRUE(seen[i]) << lines[i].toStdString();
}

} // namespace

namespace {

// A serial device that goes away (a USB adapter pulled) is reported as a failed
// open is, so a status check tells; choosing a device opens one again.
TEST_F(EndToEnd, AVanishedDeviceIsReportedAndCanBeChosenAgain)
{
    core.lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
    ASSERT_TRUE(exchange("CHECK\n")->endsWith(";1;\r\n"));
    pty.hangUp();

    // The request in flight fails as a port failure of its group.
    EXPECT_EQ(exchange("IOMUT;AAAAA;;1\n"), std::optional(QByteArray()));
    EXPECT_FALSE(IsPortOpen(core.link));
    EXPECT_EQ(core.texts.text(StatusText::lbPanel2), "RS232 not found! Select an other port.");
    EXPECT_TRUE(exchange("CHECK\n")->endsWith(";0;\r\n"));

    PseudoTerminal replacement;
    ChangeSerialDevice(core.link, replacement.slavePath());
    EXPECT_TRUE(IsPortOpen(core.link));
    EXPECT_TRUE(exchange("CHECK\n")->endsWith(";1;\r\n"));
    EXPECT_EQ(exchange("IOMUT;AAAAA;;1\n"), std::optional(Ok));
    EXPECT_EQ(replacement.read(13), QByteArray::fromHex("F0 00 20 32 00 0E 20 01 01 03 00 01 F7"));
}

} // namespace
