/*
 * Runs the whole program on a pseudo-terminal against a simulated processor, then checks what it
 * replies to text requests, which frames the processor receives, the lamps, the status texts and
 * the stored settings pages. A NotingPort wraps the program's real serial port and appends each
 * write, and an empty entry for each read, to a PortNotes list it shares with the fixture. This
 * lets a test check the order of port traffic as well as its content. The faults helper builds a
 * processor that misbehaves in one chosen way. The frame helpers pick probes and parameter changes
 * out of the traffic by their function byte.
 */
#include "QtSerialPort.h"
#include "Request.h"
#include "support/BlockingClient.h"
#include "support/Frames.h"
#include "support/PatternSettings.h"
#include "support/ProgramOnPty.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Replies arrive over the socket with a CRLF line end, so the bare reply is extended to match what
// exchange returns.
const QByteArray Ok = ReplyOk + "\r\n";
// The function byte sits at index 6 of a frame. In the probe frame F0 00 20 32 00 0E 44 00 00 F7
// it is 0x44.
constexpr quint8 ProbeFunction = 0x44;
constexpr quint8 ParameterChangeFunction = 0x20;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

using Faults = SimulatedProcessor::Faults;

// Faults with what `set` changes; the rest as a well-behaved processor.
template <class Set> Faults faults(Set set)
{
    // A default Faults is a well-behaved processor, so each case only has to set the field it
    // cares about.
    Faults f;
    set(f);
    return f;
}

quint8 functionOf(const QByteArray &frame)
{
    // Entries of six bytes or fewer give 0, which matches no function. This covers the empty read
    // entries from PortNotes.
    return frame.size() > 6 ? quint8(frame[6]) : 0;
}

// What went through the program's port, in order: each write, and an empty entry
// for each read.
class PortNotes
{
public:
    void note(const QByteArray &entry)
    {
        // Notes are added from whichever thread drives the program's port while the test reads
        // them, so every access takes the lock.
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    QList<QByteArray> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    // Mutable, so the const entries() can still lock.
    mutable std::mutex m_mutex;
    QList<QByteArray> m_entries;
};

// The real port, noting its writes and reads.
class NotingPort : public SerialPort
{
public:
    explicit NotingPort(std::shared_ptr<PortNotes> notes)
        : m_notes(std::move(notes))
    {}

    void open(const QString &name) override { m_port.open(name); }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    void setRts(bool on) override { m_port.setRts(on); }
    void write(const QByteArray &bytes) override
    {
        // The write is noted only after it has been handed to the port, so a write that throws
        // leaves no entry.
        m_port.write(bytes);
        m_notes->note(bytes);
    }
    void waitForWriteCompletion() override { m_port.waitForWriteCompletion(); }
    QByteArray readPending() override
    {
        const QByteArray chunk = m_port.readPending();
        // Every read is noted, even one that finds nothing. Peeks are not noted, so they never
        // count as a read.
        m_notes->note({});
        return chunk;
    }
    QByteArray peekPending() override { return m_port.peekPending(); }

private:
    QtSerialPort m_port;
    std::shared_ptr<PortNotes> m_notes;
};

// The whole program without its window, noting what goes through its port.
class SetupEndToEnd : public ::testing::Test
{
protected:
    QByteArray page(SettingsPages::Page which)
    {
        // The pages are handed to a callback together, and the callback returns the one that was
        // asked for. Anything other than DumpBufferLong yields the short page.
        return program.core.pages.read(
            [which](const QByteArray &longPage, const QByteArray &shortPage) {
                return which == SettingsPages::DumpBufferLong ? longPage : shortPage;
            });
    }

    // A settings request for device 1 whose answers, however they come, end up as
    // the two packed pages, each stored whole by its size.
    void expectBothPagesStored()
    {
        // Bit 7 set here and there, so the packing's carrier bytes count.
        const SettingsMemory memory = PatternMemory();
        program.processor->setMemory(memory);

        EXPECT_EQ(program.exchange("SETUP;READ_\n"), Ok);

        // Only each packed page's length is compared, because a stored buffer may be longer than
        // the page it holds.
        const QByteArray packed0 = memory.packedPage(0, 0);
        const QByteArray packed1 = memory.packedPage(1, 0);
        EXPECT_EQ(page(SettingsPages::DumpBufferLong).first(packed0.size()), packed0);
        EXPECT_EQ(page(SettingsPages::DumpBufferShort).first(packed1.size()), packed1);
        EXPECT_EQ(program.core.link.SerialActivity.load(), 1);
        EXPECT_EQ(program.core.lamps.state(Lamp::LEDDCX).colour, LampColour::Lime);
        // These are exactly the two requests for pages 00 and 01 of device byte 00, sent in that
        // order.
        EXPECT_EQ(program.framesUpToMark(), (QList<QByteArray>{hex("F0002032000E50010000F7"),
                                                               hex("F0002032000E50010001F7")}));
    }

    // Declared before program, so the notes exist before the port factory can run. The lambda
    // holds its own reference to them.
    std::shared_ptr<PortNotes> portNotes = std::make_shared<PortNotes>();
    ProgramOnPty program{[notes = portNotes] { return std::make_unique<NotingPort>(notes); }};
};

TEST_F(SetupEndToEnd, ASelectedDeviceGetsTheFramesThatFollow)
{
    // Selection 12 addresses device byte 0x0B, which is 11, so the only processor played here is
    // the one that should receive the frames.
    SimulatedProcessor &processor = program.play({11});
    std::vector<std::pair<quint8, SimulatedProcessor::Change>> applied;
    processor.setChangeHook([&](quint8 id, const SimulatedProcessor::Change &change) {
        applied.push_back({id, change});
    });

    EXPECT_EQ(program.exchange("SETUP;DCXID;anna;12\n"), Ok);
    EXPECT_EQ(program.exchange("IOMUT;AAAAA;;1\n"), Ok);

    ASSERT_TRUE(processor.waitForFrames(2));
    // The selection frame, with function 3F, comes first. It is followed by the mute as a
    // parameter change (function 20) for channel 01, parameter 03, value 0001.
    EXPECT_EQ(processor.frames(),
              (QList<QByteArray>{hex("F00020320B0E3F0400F7"), hex("F00020320B0E200101030001F7")}));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].first, 0x0B);
    EXPECT_EQ(applied[0].second.channel, 0x01);
    EXPECT_EQ(applied[0].second.parameter, 0x03);
    EXPECT_EQ(applied[0].second.value, 1);
    EXPECT_EQ(program.core.texts.text(StatusText::lbPanel0), "DCX Id <12>");
    EXPECT_EQ(program.core.texts.text(StatusText::lbPanel1), "ANNA");
}

TEST_F(SetupEndToEnd, AProbeOfTheSelectedDeviceTellsWhetherItAnswered)
{
    struct Case
    {
        const char *name;
        Faults faults;
        QByteArray select;
        QByteArray reply;
        Argb deviceLamp;
        bool serialLampLime;
    };
    // "not there" selects 5, which is device byte 04, and nothing plays that byte. With answerId 3
    // a reply does arrive but names the wrong device, and it still counts as no answer.
    const Case cases[] = {
        {"answered", {}, "SETUP;DCXID;;12\n", "SETUP;PINGT;12;\r\n", LampColour::Lime, true},
        {"not there", {}, "SETUP;DCXID;;5\n", "SETUP;PINGT;0:;\r\n", LampColour::Red, false},
        {"another id answers", faults([](Faults &f) { f.answerId = 3; }), "SETUP;DCXID;;12\n",
         "SETUP;PINGT;0:;\r\n", LampColour::Red, false},
        {"silent", faults([](Faults &f) { f.silent = true; }), "SETUP;DCXID;;12\n",
         "SETUP;PINGT;0:;\r\n", LampColour::Red, false},
    };
    for (const Case &c : cases) {
        // Each case restarts the processor with its own faults. The serial lamp is set to yellow
        // first, so it shows lime only if this case's probe was answered.
        program.play({11}, c.faults);
        program.core.lamps.setColour(Lamp::LEDRS232, LampColour::Yellow);
        ASSERT_EQ(program.exchange(c.select), Ok) << c.name;

        EXPECT_EQ(program.exchange("SETUP;PINGT\n"), c.reply) << c.name;
        EXPECT_EQ(program.core.lamps.state(Lamp::LEDDCX).colour, c.deviceLamp) << c.name;
        EXPECT_EQ(program.core.lamps.state(Lamp::LEDRS232).colour == LampColour::Lime,
                  c.serialLampLime)
            << c.name;
    }
}

TEST_F(SetupEndToEnd, ASettingsRequestStoresBothPagesBySize)
{
    program.play({0});
    expectBothPagesStored();
}

// An answer after the fixed wait is taken by a later look.
TEST_F(SetupEndToEnd, ALateSettingsPageStillCounts)
{
    // 900 ms is past the program's fixed wait, so the page has to be picked up by a later look.
    program.play({0}, faults([](Faults &f) { f.delay = 900ms; }));
    expectBothPagesStored();
}

// Half of page 0 alone would be sorted as page 1: a look waits for the frame's end.
TEST_F(SetupEndToEnd, ASettingsPageInPiecesIsStoredWhole)
{
    program.play({0}, faults([](Faults &f) {
                     f.pieces = 2;
                     f.pieceGap = 600ms;
                 }));
    expectBothPagesStored();
}

TEST_F(SetupEndToEnd, ASettingsPageByteByByteIsStoredWhole)
{
    program.play({0}, faults([](Faults &f) {
                     f.byteWise = true;
                     f.pieceGap = 1ms;
                 }));
    expectBothPagesStored();
}

TEST_F(SetupEndToEnd, AnUnansweredSettingsRequestTurnsTheDeviceLampRed)
{
    program.play({0}, faults([](Faults &f) { f.silent = true; }));
    // Activity is set to 1 first, so the check below sees it dropped to 0 and was not simply never
    // raised.
    program.core.link.SerialActivity = 1;
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(program.exchange("SETUP;READ_\n"), Ok);

    // The whole bounded wait was spent on page 00, and page 01 was never asked for.
    EXPECT_GE(clock.elapsed(), 550 + 150 * 10);
    EXPECT_EQ(program.core.lamps.state(Lamp::LEDDCX), (LampState{LampColour::Red, 1.0f}));
    EXPECT_EQ(program.core.link.SerialActivity.load(), 0);
    EXPECT_EQ(program.framesUpToMark(), QList<QByteArray>{hex("F0002032000E50010000F7")});
}

TEST_F(SetupEndToEnd, AfterACloseNoteNothingIsProbedOrRequested)
{
    program.play({0});
    // After the close note, both requests still reply Ok but send nothing. Each of them raises a
    // setup message box instead.
    EXPECT_EQ(program.exchange("NOTE_;CLOSE;BYE\n"), Ok);
    EXPECT_EQ(program.exchange("SETUP;PINGT\n"), Ok);
    EXPECT_EQ(program.exchange("SETUP;READ_\n"), Ok);

    EXPECT_EQ(program.messages.boxes().size(), 2);
    for (const QString &box : program.messages.boxes())
        EXPECT_TRUE(box.startsWith(QStringLiteral("TCPExecute block setup = ")))
            << box.toStdString();
    // The selection has been cleared, so the status text shows an empty id between the brackets.
    EXPECT_EQ(program.core.texts.text(StatusText::lbPanel0), "DCX Id <>");
    EXPECT_TRUE(program.framesUpToMark().isEmpty());
}

QList<QByteArray> probesOf(const QList<QByteArray> &frames)
{
    QList<QByteArray> probes;
    for (const QByteArray &frame : frames)
        if (functionOf(frame) == ProbeFunction)
            probes.push_back(frame);
    return probes;
}

QList<QByteArray> probesOfEveryId()
{
    QList<QByteArray> probes;
    // The device byte is at index 4. Id 2, for example, gives F0 00 20 32 02 0E 44 00 00 F7. The
    // ids run 0 to 15 in order.
    for (quint8 id = 0; id < 16; ++id)
        probes.push_back(hex("F0002032") + char(id) + hex("0E440000F7"));
    return probes;
}

// Other clients are served between the probes of a scan, and never inside one.
TEST_F(SetupEndToEnd, AScanFindsTheAnsweringDevicesWhileOtherClientsAreServed)
{
    // Devices 0 and 2 answer. The reply lists them one-based, as 1:3, just as selection 12
    // addressed byte 0x0B.
    SimulatedProcessor &processor = program.play({0, 2});
    BlockingClient scanner(program.server.serverPort());
    scanner.send("SETUP;PING_\n");
    ASSERT_TRUE(processor.waitForFrames(1));

    // Mutes of eight channels, each followed by a status check.
    const QByteArray keys[] = {"AAAAA", "BBBBB", "CCCCC", "OU111",
                               "OU222", "OU333", "OU444", "OU555"};
    const char channels[] = {1, 2, 3, 5, 6, 7, 8, 9};
    std::vector<std::thread> clients;
    // Each client keeps the reply to its mute and then to its status check.
    std::vector<std::vector<std::optional<QByteArray>>> replies(std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        clients.emplace_back([&, i] {
            replies[i].push_back(program.exchange("IOMUT;" + keys[i] + ";;1\n"));
            replies[i].push_back(program.exchange("CHECK\n"));
        });
    }
    for (std::thread &client : clients)
        client.join();

    EXPECT_EQ(scanner.readUntilClosed(), "SETUP;PING_;1:3;\r\n");
    EXPECT_EQ(program.core.texts.text(StatusText::lbPanel2), "1:3");
    for (const auto &pair : replies) {
        EXPECT_EQ(pair[0], Ok);
        ASSERT_TRUE(pair[1].has_value());
        EXPECT_TRUE(pair[1]->startsWith("CHECK;1;2.7.0.0;")) << pair[1]->toStdString();
    }

    // A probe's port is read before anything else goes out: nothing lands inside it.
    const QList<QByteArray> portEntries = portNotes->entries();
    // Each probe write must be followed directly by a read entry. Any other write in that spot
    // would mean a client was served inside a probe.
    for (qsizetype i = 0; i + 1 < portEntries.size(); ++i) {
        if (functionOf(portEntries[i]) == ProbeFunction) {
            EXPECT_TRUE(portEntries[i + 1].isEmpty()) << portEntries[i].toHex(' ').toStdString();
        }
    }

    const QList<QByteArray> frames = program.framesUpToMark();
    expectWellFormedFrames(frames);
    EXPECT_EQ(probesOf(frames), probesOfEveryId());
    QList<QByteArray> mutes;
    for (const QByteArray &frame : frames)
        if (functionOf(frame) == ParameterChangeFunction)
            mutes.push_back(frame);
    ASSERT_EQ(mutes.size(), qsizetype(std::size(channels)));
    // Channel sits at index 7 of the mute frame. Each of the eight channels must appear exactly
    // once among the mutes.
    for (const char channel : channels)
        EXPECT_TRUE(mutes.contains(hex("F0002032000E2001") + channel + hex("030001F7")))
            << int(channel);
    // The scan yielded: the first change went out before its last probe.
    EXPECT_LT(frames.indexOf(mutes.first()), frames.indexOf(probesOfEveryId().last()));
}

TEST_F(SetupEndToEnd, AProbeOfTheSelectedDeviceIsRefusedWhileAScanRuns)
{
    program.play({});
    const LampState deviceLamp = program.core.lamps.state(Lamp::LEDDCX);
    BlockingClient scanner(program.server.serverPort());
    scanner.send("SETUP;PING_\n");
    // Waiting until the scan is marked makes sure the probe below lands during the scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.core.link.PingBusy == 1; }, 10000));

    EXPECT_EQ(program.exchange("SETUP;PINGT\n"), Ok);

    // No device is played, so the scan finds none and replies with an empty list after the colon.
    EXPECT_EQ(scanner.readUntilClosed(), "SETUP;PING_;0:;\r\n");
    EXPECT_EQ(program.core.texts.text(StatusText::lbPanel2), "0:");
    EXPECT_EQ(program.core.lamps.state(Lamp::LEDDCX), deviceLamp);
    // The refused probe added no frame of its own; only the scan's sixteen probes went out.
    EXPECT_EQ(probesOf(program.framesUpToMark()), probesOfEveryId());
}

} // namespace
