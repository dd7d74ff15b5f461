#include "CommandServer.h"
#include "Core.h"
#include "support/BlockingClient.h"
#include "support/DeviceHold.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingMessages.h"
#include "support/ThreadPause.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int Timeout = 30000;
// What waits neither for the device nor for the window comes within this even on
// a busy machine; a fault that holds it fails the test after this, not after the
// longer limit.
constexpr std::chrono::milliseconds AtOnce{5000};
const std::optional<QByteArray> Ok = ReplyOk + "\r\n";

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Frames for device 1 (id 00) and device 2 (id 01).
const QByteArray SelectDevice2 = hex("F0002032010E3F0400F7");
const QByteArray MuteInputAOfDevice2 = hex("F0002032010E200101030001F7");
const QByteArray MuteInputBOfDevice1 = hex("F0002032000E200102030001F7");
const QByteArray ProbeOfDevice1 = hex("F0002032000E440000F7");
const QByteArray PageRequest0 = hex("F0002032000E50010000F7");
const QByteArray PageRequest1 = hex("F0002032000E50010001F7");
// Long enough to be stored as settings page 0.
const QByteArray Page0Answer = QByteArray(1100, '\x01') + '\xF7';

using Client = std::unique_ptr<BlockingClient>;

// The command server around a core whose fake port is open and answers only what
// a test gives it, with waits that end at the first look. Its handler notes each
// line as it takes it, so a test sends the next line only once the server has
// the one before; it notes which line each reply answers, in reply order; and
// when each settings read begins and ends its work.
class DeviceTurns : public ::testing::Test
{
protected:
    DeviceTurns()
    {
        core.link.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); }, {});
        core.link.setDeviceId(QStringLiteral("00 "));
        core.link.probeWait = {0ms, 0, 0ms};
        core.link.pageWait = {0ms, 0, 0ms};
        log->clear();
        server.start(QHostAddress::LocalHost, 0);
    }

    // A client whose line the server has taken.
    Client send(const QByteArray &line)
    {
        const int before = m_taken;
        auto client = std::make_unique<BlockingClient>(server.serverPort());
        client->send(line + '\n');
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_taken > before; }, Timeout))
            << "the server never took " << line.constData();
        return client;
    }
    QList<QByteArray> answered() const
    {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }
    QList<QByteArray> readTurns() const
    {
        std::lock_guard lock(m_mutex);
        return m_readTurns;
    }

    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    RecordingMessages messages;
    Core core{[log = log] { return std::make_unique<FakeSerialPort>(log); }, messages};
    // The worker that last began a settings read.
    std::atomic<pthread_t> reader{};

private:
    void noteReadTurn(const QByteArray &turn)
    {
        std::lock_guard lock(m_mutex);
        m_readTurns.push_back(turn);
    }

    // Declared before the server: work that still ends with it may note more.
    std::atomic<int> m_taken = 0;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_answered;
    QList<QByteArray> m_readTurns;

protected:
    CommandServer server{[this](const QByteArray &line, const LineWriter &writeLine) {
        ++m_taken;
        Dispatch dispatch =
            core.handler.accept(line, [this, line, writeLine](const QByteArray &reply) {
                {
                    std::lock_guard lock(m_mutex);
                    m_answered.push_back(line);
                }
                writeLine(reply);
            });
        if (line.startsWith("SETUP;READ_"))
            dispatch.run = [this, line, run = std::move(dispatch.run)](std::stop_token stop) {
                reader = pthread_self();
                noteReadTurn("begins " + line);
                const auto ends = qScopeGuard([&] { noteReadTurn("ends " + line); });
                return run(std::move(stop));
            };
        return dispatch;
    }};
};

// A setup line that fails shows a box, and its client waits until the user has
// closed it; the changes and selections of other clients go on meanwhile. The
// window shows one box at a time: another client whose line fails meanwhile is
// shown none and answered at once, never left waiting behind the open box.
TEST_F(DeviceTurns, AFailingSetupLineHoldsOnlyItsOwnClientWhileItsBoxIsOpen)
{
    // Shared with the box: it may still be in its wait when the test body ends.
    const auto boxOpen = std::make_shared<QSemaphore>();
    const auto boxClosed = std::make_shared<QSemaphore>();
    messages.oneBoxAtATime = true;
    messages.whileBlocking = [boxOpen, boxClosed] {
        boxOpen->release();
        boxClosed->acquire();
    };
    const auto closeBox = qScopeGuard([&] { boxClosed->release(); });

    // Field 3, the source, is missing.
    const Client failing = send("SETUP;OUSCR;5");
    ASSERT_TRUE(boxOpen->tryAcquire(1, Timeout));
    EXPECT_EQ(send("SETUP;DCXID;;2")->readUntilClosed(std::chrono::milliseconds(Timeout)), Ok);
    EXPECT_EQ(send("IOMUT;AAAAA;;1")->readUntilClosed(std::chrono::milliseconds(Timeout)), Ok);
    EXPECT_EQ(send("SETUP;OUSCR;6")->readUntilClosed(AtOnce), Ok);
    EXPECT_EQ(log->writes(), (QList<QByteArray>{SelectDevice2, MuteInputAOfDevice2}));
    EXPECT_TRUE(failing->isQuiet());

    boxClosed->release();
    EXPECT_EQ(failing->readUntilClosed(), Ok);
    EXPECT_EQ(messages.boxes().size(), 1);
}

// A close note deselects the device in turn with the changes: a change whose
// line came before it still goes to the device selected then.
TEST_F(DeviceTurns, AChangeGoesToTheDeviceSelectedWhenItsLineCame)
{
    Client change;
    Client close;
    {
        // The device is busy, as with a scan: the change waits for it.
        const DeviceHold hold(core.link);
        change = send("IOMUT;BBBBB;;1");
        close = send("NOTE_;CLOSE;BYE");
        // A check that came after the note has been answered: a note taken apart
        // from the changes would have deselected the device by now.
        EXPECT_TRUE(send("CHECK")->readUntilClosed().has_value());
    }
    EXPECT_EQ(change->readUntilClosed(), Ok);
    EXPECT_EQ(close->readUntilClosed(), Ok);
    EXPECT_EQ(log->writes(), QList<QByteArray>{MuteInputBOfDevice1});
    EXPECT_EQ(core.link.DeviceId(), "");
}

// A selection is a change, not a question: with the questions' workers busy and
// as many questions waiting as are admitted, it is taken in its turn, and a
// change that came after it goes to the device it selected.
TEST_F(DeviceTurns, ASelectionKeepsItsPlaceAmongTheChangesWhileQuestionsFillTheirCap)
{
    std::vector<Client> probes;
    Client selection;
    Client change;
    {
        const DeviceHold hold(core.link);
        for (int i = 0; i < LaneLimits{}.maxQueries; ++i)
            probes.push_back(send("SETUP;PINGT"));
        selection = send("SETUP;DCXID;;2");
        change = send("IOMUT;AAAAA;;1");
    }
    EXPECT_EQ(selection->readUntilClosed(), Ok);
    EXPECT_EQ(change->readUntilClosed(), Ok);
    for (const Client &probe : probes)
        EXPECT_TRUE(probe->readUntilClosed().has_value());

    QList<QByteArray> changes = log->writes();
    changes.removeIf([](const QByteArray &frame) { return frame.size() > 6 && frame[6] == 0x44; });
    EXPECT_EQ(changes, (QList<QByteArray>{SelectDevice2, MuteInputAOfDevice2}));
}

// Settings reads that wait for the one in progress are answered in the order
// their lines came: each begins only once the one before it has ended.
TEST_F(DeviceTurns, SettingsReadsAreAnsweredInTheOrderTheyCame)
{
    QList<QByteArray> lines;
    QList<QByteArray> turns;
    std::vector<Client> reads;
    {
        // The first read stays in progress until every read has been handed to
        // the workers: a line taken after them has been answered, so a read with
        // a worker of its own would have begun by now.
        const DeviceHold hold(core.link);
        for (int i = 0; i < 8; ++i) {
            lines.push_back("SETUP;READ_;" + QByteArray::number(i));
            turns += {"begins " + lines.back(), "ends " + lines.back()};
            reads.push_back(send(lines.back()));
        }
        EXPECT_TRUE(send("CHECK")->readUntilClosed().has_value());
    }
    for (const Client &read : reads)
        EXPECT_EQ(read->readUntilClosed(), Ok);
    QList<QByteArray> readsAnswered = answered();
    readsAnswered.removeAll("CHECK");
    EXPECT_EQ(readsAnswered, lines);
    EXPECT_EQ(readTurns(), turns);
}

// Reads that wait for their turn hold no worker of the probes: a probe asked
// meanwhile goes out between the pages of the read in progress.
TEST_F(DeviceTurns, AProbeGoesOutBetweenThePagesOfAReadWhileOtherReadsWait)
{
    log->holdAfter(FakePortLog::Op::Write);
    const auto letGo = qScopeGuard([&] { log->allow(1000); });
    log->answerNextWrite(Page0Answer, 0ms);

    std::vector<Client> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(send("SETUP;READ_;" + QByteArray::number(i)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->writes().size() == 1; }, Timeout));
    Client probe;
    {
        // The read goes on to its page 1 only once the probe is on the line.
        ThreadPause readerPaused(reader.load());
        log->allow(1);
        probe = send("SETUP;PINGT");
        EXPECT_TRUE(QTest::qWaitFor([&] { return log->writes().size() == 2; }, Timeout));
        log->allow(1000);
    }
    EXPECT_EQ(probe->readUntilClosed(), "SETUP;PINGT;0:;\r\n");
    for (const Client &read : reads)
        EXPECT_EQ(read->readUntilClosed(), Ok);
    const QList<QByteArray> writes = log->writes();
    ASSERT_GE(writes.size(), 3);
    EXPECT_EQ(writes.mid(0, 3), (QList<QByteArray>{PageRequest0, ProbeOfDevice1, PageRequest1}));
}

} // namespace
