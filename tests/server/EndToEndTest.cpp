#include "PortControl.h"
#include "Request.h"
#include "support/BlockingClient.h"
#include "support/Frames.h"
#include "support/PortJobs.h"
#include "support/ProgramOnPty.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

const QByteArray Ok = ReplyOk + "\r\n";

using Client = BlockingClient;

struct WireCase
{
    QByteArray line;
    std::optional<QByteArray> reply; // nullopt: closed without a reply
    QList<QByteArray> wire;          // frames the processor receives
};

TEST(EndToEnd, ARequestLineReachesTheWireAndIsAnswered)
{
    const QByteArray numberError = ReplyNumberError + "\r\n";
    const WireCase cases[] = {
        {"IOMUT;AAAAA;;1\n", Ok, {QByteArray::fromHex("F0002032000E200101030001F7")}},
        {" iomut;ou666;;0\r\n", Ok, {QByteArray::fromHex("F0002032000E20010A030000F7")}},
        // Nothing goes out for a request that cannot be taken as it stands.
        {"IOMUT;AAAAA;;X\n", numberError, {}},
        {"IOMUT;AAAAA;;99999999999\n", numberError, {}},
        {"IOCRT;HP111;2\n", QByteArray(), {}},
        {QByteArray("\xff\x80;\x00\n", 5), Ok, {}},
    };
    ProgramOnPty program;
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.line.toHex(' ').toStdString());
        EXPECT_EQ(program.exchange(c.line), c.reply);
        EXPECT_EQ(program.framesUpToMark(), c.wire);
    }
}

TEST(EndToEnd, ConcurrentRequestsKeepTheirFramesTogetherAndInOrder)
{
    ProgramOnPty program;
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
    qsizetype expectedFrames = 0;
    for (const QByteArray &line : lines) {
        ASSERT_EQ(program.exchange(line + "\n"), Ok) << line.toStdString();
        const QList<QByteArray> frames = program.framesUpToMark();
        ASSERT_FALSE(frames.isEmpty()) << line.toStdString();
        alone.push_back(frames.join());
        expectedFrames += frames.size();
    }
    // Otherwise the runs below could not be told apart.
    for (size_t a = 0; a < alone.size(); ++a)
        for (size_t b = 0; b < alone.size(); ++b)
            ASSERT_TRUE(a == b || !alone[b].startsWith(alone[a])) << a << " " << b;

    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < lines.size(); ++i)
        clients.push_back(std::make_unique<Client>(program.server.serverPort()));
    for (size_t i = 0; i < lines.size(); ++i)
        clients[i]->send(lines[i] + "\n");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(clients[i]->readUntilClosed(), Ok) << lines[i].toStdString();

    const QList<QByteArray> frames = program.framesUpToMark();
    expectWellFormedFrames(frames);
    EXPECT_EQ(frames.size(), expectedFrames);
    const QByteArray wire = frames.join();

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

// A serial device that goes away (a USB adapter pulled) is reported as a failed
// open is, so a status check tells; choosing a device opens one again.
TEST(EndToEnd, AVanishedDeviceIsReportedAndCanBeChosenAgain)
{
    ProgramOnPty program;
    Core &core = program.core;
    core.lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
    ASSERT_TRUE(program.exchange("CHECK\n")->endsWith(";1;\r\n"));
    program.processor.reset(); // nobody reads a line that is gone
    program.pty.hangUp();

    // The request in flight fails as a port failure of its group.
    EXPECT_EQ(program.exchange("IOMUT;AAAAA;;1\n"), std::optional(QByteArray()));
    EXPECT_FALSE(IsPortOpen(core.link));
    EXPECT_EQ(core.texts.text(StatusText::lbPanel2), PortNotFound);
    EXPECT_TRUE(program.exchange("CHECK\n")->endsWith(";0;\r\n"));

    PseudoTerminal replacement;
    ChangeSerialDevice(core.link, replacement.slavePath());
    EXPECT_TRUE(IsPortOpen(core.link));
    EXPECT_TRUE(program.exchange("CHECK\n")->endsWith(";1;\r\n"));
    EXPECT_EQ(program.exchange("IOMUT;AAAAA;;1\n"), std::optional(Ok));
    EXPECT_EQ(replacement.read(13), QByteArray::fromHex("F0 00 20 32 00 0E 20 01 01 03 00 01 F7"));
}

} // namespace
