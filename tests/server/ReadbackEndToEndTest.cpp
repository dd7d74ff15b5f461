#include "Request.h"
#include "support/BlockingClient.h"
#include "support/DefaultLocale.h"
#include "support/ExpectedReadbacks.h"
#include "support/PatternSettings.h"
#include "support/ProgramOnPty.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

const std::string Ok = (ReplyOk + "\r\n").toStdString();
using Faults = SimulatedProcessor::Faults;

// Random settings, bit 7 included, but the high byte of every two-byte parameter
// slot below 128: the read-back takes a word's high byte as the dump carries it,
// without its bit 7. Page 0's slots begin at even offsets, page 1's at odd ones.
SettingsMemory randomMemory(quint32 seed)
{
    std::mt19937 random(seed);
    SettingsMemory memory;
    for (int page = 0; page < 2; ++page) {
        QByteArray &bytes = page == 0 ? memory.page0 : memory.page1;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const bool highByte = i % 2 == (page == 0 ? 1 : 0);
            bytes[i] = char(random() & (highByte ? 0x7F : 0xFF));
        }
    }
    return memory;
}

QList<QByteArray> requestsOf(const QList<Readback> &readbacks)
{
    QList<QByteArray> requests;
    for (const Readback &readback : readbacks)
        requests.push_back(readback.request);
    return requests;
}

// Asks every read-back of every channel and band and compares each reply.
void expectReadbacks(ProgramOnPty &program, const QList<Readback> &expected)
{
    const auto replies = program.exchangeAll(requestsOf(expected));
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(ReplyText(replies[i]), expected[i].reply.toStdString())
            << expected[i].request.toStdString();
}

class ReadbackEndToEnd : public ::testing::Test
{
protected:
    // The golden lines of the pattern are written with a decimal point; set before
    // the program's threads start.
    const DefaultLocale decimalPoint{QLocale::c()};
};

TEST_F(ReadbackEndToEnd, BeforeAnySettingsReadEveryValueIsZero)
{
    ProgramOnPty program;
    const SettingsPages unread;
    const QList<Readback> expected = ExpectedReadbacks(unread, 0);
    ASSERT_EQ(expected.size(), 3 + 10 + 6 + 10 + 90);
    EXPECT_EQ(expected.first().reply, "CLIEN;SET11;0:0:0:0:0:0:;0\r\n");
    for (const Readback &readback : expected) {
        const QByteArray &reply = readback.reply;
        const QByteArray values = reply.sliced(reply.indexOf(';', 6) + 1).chopped(2);
        const QByteArray flag = reply.startsWith("CLIEN;SET11;") ? ";0" : "";
        EXPECT_EQ(values, QByteArray("0:").repeated(values.count(':')) + flag)
            << reply.toStdString();
    }
    expectReadbacks(program, expected);
    EXPECT_TRUE(program.processor->frames().isEmpty());
}

// Random settings are read first, so that the golden lines of the pattern show
// that the second read replaced them; every other line is compared with the
// builders' reading of the pattern pages.
TEST_F(ReadbackEndToEnd, EveryLineFollowsTheLastSettingsRead)
{
    ProgramOnPty program;
    for (const SettingsMemory &memory : {randomMemory(1), PatternMemory()}) {
        program.processor->setMemory(memory);
        ASSERT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok);
    }

    QList<Readback> golden;
    for (const QByteArray &line : PatternLines()) {
        // The serial flag: data has come since the read began.
        const QByteArray flag = line.startsWith("CLIEN;SET11;") ? ";1" : "";
        golden.push_back({ReadbackRequestOf(line), line + flag + "\r\n"});
    }
    expectReadbacks(program, golden);
    expectReadbacks(program, ExpectedReadbacks(PatternMemory(), 0));
}

// Read-backs never wait for the device: a settings read whose answers the
// processor keeps back holds the port, and they are answered meanwhile. The read
// may wait far longer than the test needs, so it is still waiting however slowly
// the read-backs go; it ends once the answers come.
TEST_F(ReadbackEndToEnd, ReadBacksAreAnsweredWhileASettingsReadWaits)
{
    ProgramOnPty program;
    program.core.link.pageWait = {PageWait.fixed, 3000, PageWait.pause};
    SimulatedProcessor::Faults held;
    held.held = true;
    program.processor->setFaults(held);
    BlockingClient reader(program.server.serverPort());
    reader.send("SETUP;READ_\n");
    ASSERT_TRUE(program.processor->waitForFrames(1));

    const QList<Readback> all = ExpectedReadbacks(SettingsPages(), 0);
    QList<Readback> sample; // read-backs of every kind, one for each of 16 clients
    for (qsizetype i = 0; i < 16; ++i)
        sample.push_back(all[i * all.size() / 16]);
    const auto replies = program.exchangeAll(requestsOf(sample), 16);
    EXPECT_TRUE(reader.isQuiet());
    for (qsizetype i = 0; i < sample.size(); ++i)
        EXPECT_EQ(ReplyText(replies[i]), sample[i].reply.toStdString());

    program.processor->setFaults({});
    EXPECT_EQ(ReplyText(reader.readUntilClosed()), Ok);
    EXPECT_EQ(program.core.lamps.state(Lamp::LEDDCX).colour, LampColour::Lime);
}

// Two dumps in which every value differs, so any mix of them shows in a line.
std::pair<SettingsMemory, SettingsMemory> differingMemories()
{
    SettingsMemory a = randomMemory(3);
    SettingsMemory b = a;
    std::mt19937 random(4);
    for (QByteArray *bytes : {&b.page0, &b.page1})
        for (char &byte : *bytes)
            byte = char(byte ^ (1 + random() % 127)); // bits 0 to 6 only
    return {a, b};
}

// A line's values: SET11's serial flag after them tells whether data came since
// the running read began, and is no part of a dump.
QByteArray values(const QByteArray &line)
{
    return line.first(line.lastIndexOf(':') + 1);
}

// While one client reads the settings again and again, and the processor answers
// each read with the other of two dumps, every read-back line comes from one dump.
TEST_F(ReadbackEndToEnd, ReadBacksDuringSettingsReadsComeWhollyFromOneDump)
{
    ProgramOnPty program;
    const auto [a, b] = differingMemories();
    const QList<Readback> fromA = ExpectedReadbacks(a, 0);
    const QList<Readback> fromB = ExpectedReadbacks(b, 0);
    for (qsizetype i = 0; i < fromA.size(); ++i)
        ASSERT_NE(fromA[i].reply, fromB[i].reply) << fromA[i].request.toStdString();

    program.processor->setMemory(a);
    program.processor->alternateWith(b);
    ASSERT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok); // A, then B is next

    std::atomic<bool> reading = true;
    std::atomic<int> seenA = 0;
    std::atomic<int> seenB = 0;
    std::mutex mutex;
    QStringList mixed;
    std::vector<std::jthread> clients;
    for (int client = 0; client < 16; ++client)
        clients.emplace_back([&, client] {
            for (qsizetype i = client; reading; i = (i + 16) % fromA.size()) {
                const QByteArray reply = values(program.exchange(fromA[i].request).value_or(""));
                if (reply == values(fromA[i].reply)) {
                    ++seenA;
                } else if (reply == values(fromB[i].reply)) {
                    ++seenB;
                } else {
                    std::lock_guard lock(mutex);
                    mixed.push_back(QString::fromLatin1(reply));
                }
            }
        });
    // B, then A again.
    for (int read = 0; read < 2; ++read)
        EXPECT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok);
    reading = false;
    clients.clear();

    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
    EXPECT_TRUE(mixed.isEmpty()) << mixed.size() << " mixed, such as "
                                 << mixed.value(0).toStdString();
}

// Settings reads that overlap take their turns, so each shows a whole dump: the
// later one ends with the dump it asked for, not its page 1 beside the other's page 0.
TEST_F(ReadbackEndToEnd, OverlappingSettingsReadsEachShowOneDump)
{
    ProgramOnPty program;
    const auto [a, b] = differingMemories();
    program.processor->setMemory(a);
    program.processor->alternateWith(b);

    std::jthread first([&] { EXPECT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok); });
    // Asked while the first read waits for its page 0.
    ASSERT_TRUE(program.processor->waitForFrames(1));
    EXPECT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok);
    first.join();
    expectReadbacks(program, ExpectedReadbacks(b, 0));
}

Faults heldAnswers()
{
    Faults held;
    held.held = true;
    return held;
}

// Pauses of 10 ms for a wait that a stop cuts: the link keeps the cut request's
// answer owed for the whole window, so an answer let go right after the stop
// still comes within it, however slow the machine.
constexpr int LongPauses = 6000;

// Stops the server, which drops the request of `client` (it gets no reply), and
// waits until its device work has ended.
bool dropByStop(ProgramOnPty &program, BlockingClient &client)
{
    program.server.stop();
    if (!QTest::qWaitFor([&] { return !program.server.isStopping(); }, 30000))
        return false;
    return client.readUntilClosed() == QByteArray();
}

// The processor answers a request only after a stop has cut it; the request after
// the restart takes its own answer alone, and the late one is stored nowhere.
TEST_F(ReadbackEndToEnd, AnAnswerComingAfterItsRequestWasCutDoesNotMixIntoTheNext)
{
    struct Case
    {
        const char *name;
        QByteArray cut;
        AnswerWait DeviceLink::*cutWait;
        QByteArray next;
        std::string reply;
        QList<Readback> readbacks; // after the next request
    };
    const SettingsMemory memory = PatternMemory();
    const Case cases[] = {
        {"a read cut waiting for page 00, then a probe", "SETUP;READ_\n", &DeviceLink::pageWait,
         "SETUP;PINGT\n", "SETUP;PINGT;1;\r\n", ExpectedReadbacks(SettingsPages(), 1)},
        {"a probe cut, then a read", "SETUP;PINGT\n", &DeviceLink::probeWait, "SETUP;READ_\n", Ok,
         ExpectedReadbacks(memory, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOnPty program;
        (program.core.link.*c.cutWait).pauses = LongPauses;
        program.processor->setMemory(memory);
        program.processor->setFaults(heldAnswers());
        BlockingClient client(program.server.serverPort());
        client.send(c.cut);
        ASSERT_TRUE(program.processor->waitForFrames(1));
        ASSERT_TRUE(dropByStop(program, client));

        program.processor->setFaults({}); // the held answer comes now
        program.server.start(QHostAddress::LocalHost, 0);
        EXPECT_EQ(ReplyText(program.exchange(c.next)), c.reply);
        expectReadbacks(program, c.readbacks);
    }
}

// A read cut while it waits for page 01 shows nothing: its page 00 beside the
// page 01 of the read before would be a dump the device never had.
TEST_F(ReadbackEndToEnd, AReadCutWaitingForPage01LeavesTheDumpOfTheReadBefore)
{
    ProgramOnPty program;
    program.core.link.pageWait.pauses = LongPauses;
    const auto [before, later] = differingMemories();
    program.processor->setMemory(before);
    ASSERT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok);

    program.processor->setMemory(later);
    program.processor->setFaults(heldAnswers());
    BlockingClient client(program.server.serverPort());
    client.send("SETUP;READ_\n");
    ASSERT_TRUE(program.processor->waitForFrames(3));
    // Page 00 goes out now; page 01, asked for once page 00 has come, after the test.
    Faults late;
    late.delay = std::chrono::hours(1);
    program.processor->setFaults(late);
    ASSERT_TRUE(program.processor->waitForFrames(4));
    ASSERT_TRUE(dropByStop(program, client));

    program.server.start(QHostAddress::LocalHost, 0);
    expectReadbacks(program, ExpectedReadbacks(before, 0));
}

} // namespace
