#include "ProgramControl.h"

#include "ProgramRig.h"
#include "support/BlockingClient.h"
#include "support/SharedPort.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// What the program keeps whatever device work is in flight, through its real
// stops: a new port typed into the window, which restarts the servers, and the
// program's close. Every answer wait is an hour long, so a stop that misses a
// wait hangs and the test's own limit reports it.

namespace {

constexpr int Timeout = 30000;
constexpr std::chrono::milliseconds ReplyTimeout{Timeout};
// Looks at once after the frame, then one pause of an hour: a probe answered at
// once ends at the look, one that is not sits in the pause; either leaves an
// answer owed for the hour when a stop cuts it.
constexpr AnswerWait HourLong{0ms, 1, 1h};

const QByteArray Mute = "IOMUT;AAAAA;;1\n";
const QByteArray SelectDevice2 = "SETUP;DCXID;;2\n";
const QByteArray Probe = "SETUP;PINGT\n";
const QByteArray Scan = "SETUP;PING_\n";
const QByteArray Read = "SETUP;READ_\n";

const QByteArray NoReply;
const QByteArray Busy = "#Client data ok\r\n";
const QByteArray Device1Answered = "SETUP;PINGT;1;\r\n";

// The probe of id 00 (device 1) and that device's answer to it.
const QByteArray ProbeOfDevice1 = QByteArray::fromHex("F0002032000E440000F7");
const QByteArray Device1Answer = QByteArray::fromHex("F0002032000E440000F7");

// How the test knows that the work sits where the stop must find it.
enum class Until {
    Nothing,
    // Its frame has gone out; its handler may still be answering.
    FrameOut,
    // A frame has gone out that nothing answers: its job waits the hour.
    AnswerWait,
    // Its job looks, again and again, for the answer a cut request still owes.
    OwedAnswerWait,
};

struct Work
{
    const char *name;
    // A request that a first restart cuts in its answer wait, so its answer is
    // owed for the hour while the servers run again.
    QByteArray cut;
    // Then these lines, each from a client of its own.
    QList<QByteArray> lines;
    Until until;
    // The stop drops their clients; a change that has gone out may be answered.
    bool dropped;
    // Scans run or wait: a probe of the selected device is answered meanwhile.
    bool scans;
};

const Work Table[] = {
    {"Nothing", {}, {}, Until::Nothing, true, false},
    {"AChange", {}, {Mute}, Until::FrameOut, false, false},
    {"ASelection", {}, {SelectDevice2}, Until::FrameOut, false, false},
    {"AChangeBehindACutProbe", Probe, {Mute}, Until::OwedAnswerWait, true, false},
    {"AChangeBehindACutPageRequest", Read, {Mute}, Until::OwedAnswerWait, true, false},
    {"ASelectionBehindACutProbe", Probe, {SelectDevice2}, Until::OwedAnswerWait, true, false},
    {"ASelectionBehindACutPageRequest", Read, {SelectDevice2}, Until::OwedAnswerWait, true, false},
    {"AProbe", {}, {Probe}, Until::AnswerWait, true, false},
    {"OneScan", {}, {Scan}, Until::AnswerWait, true, true},
    {"TwoScans", {}, {Scan, Scan}, Until::AnswerWait, true, true},
    {"ARead", {}, {Read}, Until::AnswerWait, true, false},
    {"ReadsWaitingTheirTurn", {}, {Read, Read, Read}, Until::AnswerWait, true, false},
    {"AnAnswerOwedAfterARestart", Probe, {}, Until::Nothing, true, false},
};

enum class Column {
    // A new port typed into the window.
    Restart,
    Close,
    // A probe of the selected device from another client, then a restart.
    ProbeOfTheSelectedDevice,
};

using Client = std::unique_ptr<BlockingClient>;

// The program on a fake port whose device answers nothing, or, for the probe
// column, only the probe of device 1.
struct PromisesRig : ProgramRig
{
    explicit PromisesRig(bool answersDevice1)
        : device1Answers(answersDevice1)
    {
        core.link.rtsSettle = 0ms;
        core.link.probeWait = HourLong;
        core.link.pageWait = HourLong;
        if (answersDevice1)
            log->answerWrites([](const QByteArray &written) {
                return written == ProbeOfDevice1 ? Device1Answer : QByteArray();
            });
        startOnFreshPort("127.0.0.1", [this]() -> NetworkServers & {
            control = std::make_unique<ProgramControl>(core, seams());
            control->start();
            control->activate();
            return control->servers();
        });
    }

    Client send(const QByteArray &line)
    {
        auto client = std::make_unique<BlockingClient>(control->servers().commandServerPort());
        client->send(line);
        return client;
    }

    // The last frame out is one that nothing answers, and its job waits for the
    // answer.
    bool sitsInAnswerWait(qsizetype writtenBefore) const
    {
        const QList<FakePortLog::Event> events = log->events();
        const auto isWrite = [](const FakePortLog::Event &e) { return e.op == Op::Write; };
        const auto lastWrite = std::find_if(events.rbegin(), events.rend(), isWrite);
        return std::count_if(events.begin(), events.end(), isWrite) > writtenBefore &&
               events.last().op == Op::RtsOff &&
               !(device1Answers && lastWrite->bytes == ProbeOfDevice1);
    }

    // Every line sent before has left its pause and been handed to its lane: a
    // status check sent after them has its own pause end after theirs.
    void barrier()
    {
        EXPECT_TRUE(
            send("CHECK\n")->readUntilClosed(ReplyTimeout).value_or("").startsWith("CHECK;"));
    }

    bool listensOn(quint16 port)
    {
        return control->servers().commandServerPort() == port &&
               control->servers().discoveryPort() == port;
    }

    // A new port typed into the window; false when the restart never ended.
    bool restart()
    {
        bool ended = true;
        const quint16 next = loopback::startOnSharedPort(messages, [&](quint16 candidate) {
            QSignalSpy started(&control->servers(), &NetworkServers::started);
            control->setPortText(QString::number(candidate));
            if (!QTest::qWaitFor([&] { return !started.isEmpty(); }, Timeout)) {
                ended = false;
                ADD_FAILURE() << "the servers never stopped for the restart";
                return false;
            }
            return listensOn(candidate);
        });
        if (!ended)
            return false;
        if (next == 0) {
            ADD_FAILURE() << "no port to restart on";
            return false;
        }
        // The new port is not deaf.
        EXPECT_TRUE(
            send("CHECK\n")->readUntilClosed(ReplyTimeout).value_or("").startsWith("CHECK;"));
        return true;
    }

    bool close()
    {
        control->close();
        const bool ended = QTest::qWaitFor([&] { return control->isClosed(); }, Timeout);
        EXPECT_TRUE(ended) << "the program never closed";
        EXPECT_FALSE(control->servers().commandServerListening());
        return ended;
    }

    // Stops, and checks what every stop keeps: it ends, the device thread is free
    // afterwards, the device lamp stays as it was, and nothing of the dropped work
    // goes out. False, with a failure, when the stop or the device thread hangs.
    bool stop(Column how)
    {
        const LampState deviceLamp = lamp(Lamp::LEDDCX);
        const qsizetype writtenBefore = log->writes().size();
        if (!(how == Column::Close ? close() : restart()))
            return false;
        // Posted once every handler has ended, so it runs after each job they queued.
        const auto freed = std::make_shared<std::atomic<bool>>(false);
        core.link.post([freed](SerialPort &) { *freed = true; });
        if (!QTest::qWaitFor([&] { return freed->load(); }, Timeout)) {
            ADD_FAILURE() << "the device thread is still held after the stop";
            return false;
        }
        EXPECT_EQ(lamp(Lamp::LEDDCX), deviceLamp);
        const QList<QByteArray> after = log->writes().mid(writtenBefore);
        EXPECT_TRUE(after.isEmpty())
            << "sent after the stop: " << after.value(0).toHex(' ').toStdString();
        // A later probe of the selected device is not taken for one during a scan.
        EXPECT_EQ(core.link.PingBusy.load(), 0);
        return true;
    }

    const bool device1Answers;
    std::unique_ptr<ProgramControl> control;
};

// Each client was closed without a reply and nothing was shown for it.
void expectDroppedSilently(const std::vector<Client> &clients, const RecordingMessages &messages)
{
    for (const Client &client : clients)
        EXPECT_EQ(client->readUntilClosed(ReplyTimeout), NoReply);
    EXPECT_TRUE(messages.boxes().isEmpty());
    EXPECT_TRUE(messages.dialogs().isEmpty());
}

struct Case
{
    const Work *work;
    Column column;
};

class Promises : public ::testing::TestWithParam<Case>
{
};

// A stop ends every wait at once, whatever is in flight, waits for owed answers
// included, and the work it drops sends nothing later; the answer a cut request
// owes is waited for and taken off the line before the next frame, across a
// restart too, so no other request reads it; a probe of the selected device is
// answered at once while scans run or wait.
TEST_P(Promises, StopsEndEveryWaitAndAProbeIsAnsweredBesideScans)
{
    const Work &work = *GetParam().work;
    const Column column = GetParam().column;
    auto rig = std::make_unique<PromisesRig>(column == Column::ProbeOfTheSelectedDevice);
    // A rig that failed may have work stuck in its hour, which its end would wait
    // for: it is left to it, so the test ends and reports.
    const auto leakOnFailure = qScopeGuard([&] {
        if (HasFailure())
            static_cast<void>(rig.release());
    });
    ASSERT_TRUE(rig->control && rig->listensOn(rig->port));

    std::vector<Client> dropped;
    if (!work.cut.isEmpty()) {
        const qsizetype written = rig->log->writes().size();
        dropped.push_back(rig->send(work.cut));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig->sitsInAnswerWait(written); }, Timeout));
        if (!rig->stop(Column::Restart))
            return;
        expectDroppedSilently(dropped, rig->messages);
    }

    const qsizetype written = rig->log->writes().size();
    const int peeks = rig->log->peeks();
    std::vector<Client> clients;
    for (const QByteArray &line : work.lines)
        clients.push_back(rig->send(line));
    const bool sits = QTest::qWaitFor(
        [&] {
            switch (work.until) {
            case Until::Nothing:
                return true;
            case Until::FrameOut:
                return rig->log->writes().size() > written;
            case Until::AnswerWait:
                return rig->sitsInAnswerWait(written);
            case Until::OwedAnswerWait:
                // Nothing else looks at the line meanwhile.
                return rig->log->peeks() > peeks;
            }
            return false;
        },
        Timeout);
    ASSERT_TRUE(sits) << (work.until == Until::OwedAnswerWait
                              ? "the frame did not wait for the answer still owed"
                              : "the work never reached its wait");
    if (!work.lines.isEmpty())
        rig->barrier();

    if (column == Column::ProbeOfTheSelectedDevice) {
        const std::optional<QByteArray> reply = rig->send(Probe)->readUntilClosed(ReplyTimeout);
        EXPECT_TRUE(reply == Busy || reply == Device1Answered)
            << "the probe was answered " << (reply ? reply->toStdString() : "not in time");
        // The scans are still in the hour.
        EXPECT_TRUE(rig->sitsInAnswerWait(written));
        EXPECT_NE(rig->core.link.PingBusy.load(), 0);
        for (const Client &client : clients)
            EXPECT_TRUE(client->isQuiet());
    }

    if (!rig->stop(column == Column::Close ? Column::Close : Column::Restart))
        return;
    if (work.dropped) {
        dropped.insert(dropped.end(), std::make_move_iterator(clients.begin()),
                       std::make_move_iterator(clients.end()));
    } else {
        // It went out before the stop: answered, or closed by the stop unanswered.
        for (const Client &client : clients) {
            const std::optional<QByteArray> reply = client->readUntilClosed(ReplyTimeout);
            EXPECT_TRUE(reply == NoReply || reply == ReplyOk + "\r\n");
        }
    }
    expectDroppedSilently(dropped, rig->messages);
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Work &work : Table) {
        all.push_back({&work, Column::Restart});
        all.push_back({&work, Column::Close});
        // The promise speaks of scans; beside a probe, a read or a change the
        // selected device's probe takes its turn on the device as any request does.
        if (work.scans)
            all.push_back({&work, Column::ProbeOfTheSelectedDevice});
    }
    return all;
}

std::string caseName(const Case &c)
{
    constexpr const char *Columns[] = {"Restart", "Close", "ProbeOfTheSelectedDevice"};
    return std::string(c.work->name) + "_" + Columns[int(c.column)];
}

void PrintTo(const Case &c, std::ostream *out)
{
    *out << caseName(c);
}

INSTANTIATE_TEST_SUITE_P(Table, Promises, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return caseName(info.param);
                         });

} // namespace
