#include "DeviceLink.h"
#include "DeviceRequests.h"
#include "ParameterBuilders.h"
#include "PortControl.h"
#include "ReceiveEvent.h"
#include "SettingsPages.h"
#include "support/FakeSerialPort.h"

#include <gtest/gtest.h>

#include <QHash>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A request that a stop cuts after its frame went out leaves its answer owed: the
// next frame of any kind goes out only once that answer is off the line, and no
// request ever reads it.

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Pieces = QList<QByteArray>;

// How long the test waits for the link; past it a case counts as stuck.
constexpr auto Limit = 30s;
// A window that a passing case never waits out, all of it in the pause after the
// fixed wait, so a window of the fixed wait alone is over at once.
constexpr AnswerWait HourWindow{0ms, 1, 1h};
// The next request's own wait: its answer is there at its first look.
constexpr AnswerWait OwnWait{0ms, 5, 1ms};

// A settings page as the receive event sorts it by its size; no data byte ends a frame.
QByteArray page(qsizetype size, char fill)
{
    QByteArray bytes(size, fill);
    bytes.front() = char(0xF0);
    bytes.back() = char(0xF7);
    return bytes;
}

// A stored page as replies see it: the chunk from offset 0, zeros behind it.
QByteArray stored(const QByteArray &chunk)
{
    QByteArray bytes(SettingsPages::PageSize, '\0');
    bytes.replace(0, chunk.size(), chunk);
    return bytes;
}

const QByteArray ProbeOf10 = QByteArray::fromHex("F00020320A0E440000F7");
const QByteArray ProbeOf3 = QByteArray::fromHex("F0002032030E440000F7");
const QByteArray Page0Request = QByteArray::fromHex("F0002032000E50010000F7");
const QByteArray Page1Request = QByteArray::fromHex("F0002032000E50010001F7");
const QByteArray Selection = QByteArray::fromHex("F0002032000E3F0400F7");
const QByteArray MuteOfInputA = QByteArray::fromHex("F0002032000E200101030001F7");
const QByteArray OwedPage = page(1014, 'Z');
const QByteArray PageA = page(1014, 'A');
const QByteArray PageB = page(734, 'B');
// Stored outside any read, after the requests.
const QByteArray LatePage = page(1014, 'L');

// What the test sees of the port: each look (a peek or a read) and each write, in
// order.
class Watch
{
public:
    enum class Kind { Peek, Read, Write };
    struct Seen
    {
        Kind kind;
        QByteArray bytes;
        Clock::time_point at;
    };
    // Called on the device thread after each look or write; a copy each time, so
    // it keeps any count outside.
    using Hook = std::function<void(const Seen &)>;

    void record(Kind kind, const QByteArray &bytes)
    {
        const Seen seen{kind, bytes, Clock::now()};
        Hook hook;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(seen);
            hook = m_hook;
        }
        if (hook)
            hook(seen);
    }
    QList<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    void setHook(Hook hook)
    {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    mutable std::mutex m_mutex;
    QList<Seen> m_seen;
    Hook m_hook;
};

class WatchedPort : public FakeSerialPort
{
public:
    WatchedPort(std::shared_ptr<FakePortLog> log, std::shared_ptr<Watch> watch)
        : FakeSerialPort(std::move(log))
        , m_watch(std::move(watch))
    {}

    QByteArray peekPending() override
    {
        const QByteArray bytes = FakeSerialPort::peekPending();
        m_watch->record(Watch::Kind::Peek, bytes);
        return bytes;
    }
    QByteArray readPending() override
    {
        const QByteArray bytes = FakeSerialPort::readPending();
        m_watch->record(Watch::Kind::Read, bytes);
        return bytes;
    }
    void write(const QByteArray &bytes) override
    {
        FakeSerialPort::write(bytes);
        m_watch->record(Watch::Kind::Write, bytes);
    }

private:
    std::shared_ptr<Watch> m_watch;
};

// A link on a watched fake port, open, device 1 selected, no RTS pauses.
struct Rig
{
    Rig()
    {
        link.rtsSettle = 0ms;
        link.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); }, {});
        link.setDeviceId(QStringLiteral("00 "));
    }

    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    std::shared_ptr<Watch> watch = std::make_shared<Watch>();
    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
    DeviceLink link{
        [log = log, watch = watch] { return std::make_unique<WatchedPort>(log, watch); }, lamps,
        texts, pages};
};

// How a call ended: its result, or the failure it threw.
QString outcome(const std::function<QString()> &call)
{
    try {
        return call();
    } catch (const WorkDropped &) {
        return QStringLiteral("WorkDropped");
    } catch (const std::exception &e) {
        return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
    }
}

// Runs every case at once, each on a thread with a rig of its own, and waits for
// them up to the limit. A case still running then is stuck in a wait that a
// passing link never makes; its thread and rig are left to it, so the test ends
// and reports it.
template <class Result>
std::vector<std::optional<Result>> runBounded(std::vector<std::function<Result()>> cases)
{
    std::vector<std::future<Result>> futures;
    for (std::function<Result()> &c : cases) {
        std::packaged_task<Result()> task(std::move(c));
        futures.push_back(task.get_future());
        std::thread(std::move(task)).detach();
    }
    const Clock::time_point deadline = Clock::now() + Limit;
    std::vector<std::optional<Result>> results;
    for (std::future<Result> &f : futures) {
        if (f.wait_until(deadline) == std::future_status::ready)
            results.emplace_back(f.get());
        else
            results.emplace_back(std::nullopt);
    }
    return results;
}

// The request that a stop cuts, and what the device owes it.
struct Cut
{
    const char *name;
    AnswerWait DeviceLink::*wait;
    std::function<void(DeviceLink &, const std::stop_token &)> call;
    QByteArray answer;
};

std::vector<Cut> cuts()
{
    return {
        {"a probe", &DeviceLink::probeWait,
         [](DeviceLink &l, const std::stop_token &s) { PingDevices(l, 10, s); }, ProbeOf10},
        {"a settings read", &DeviceLink::pageWait,
         [](DeviceLink &l, const std::stop_token &s) { ReadDeviceDump(l, s); }, OwedPage},
    };
}

// Runs the cut request on the rig; its stop comes as its frame goes out, or at
// the `atLook`-th look of its own wait. Returns the time its frame went out.
Clock::time_point cutShort(Rig &rig, const Cut &cut, AnswerWait window, int atLook, QString &ended)
{
    rig.link.*cut.wait = window;
    std::stop_source stop;
    int looks = 0;
    rig.watch->setHook([&stop, &looks, atLook](const Watch::Seen &s) {
        const bool now = atLook == 0 ? s.kind == Watch::Kind::Write
                                     : s.kind == Watch::Kind::Peek && ++looks == atLook;
        if (now)
            stop.request_stop();
    });
    ended = outcome([&] {
        cut.call(rig.link, stop.get_token());
        return QString();
    });
    rig.watch->setHook({});
    const QList<Watch::Seen> seen = rig.watch->seen();
    for (const Watch::Seen &s : seen)
        if (s.kind == Watch::Kind::Write)
            return s.at;
    return Clock::time_point::max();
}

// Bytes of every read among `seen`, joined.
QByteArray readBytes(const QList<Watch::Seen> &seen)
{
    QByteArray bytes;
    for (const Watch::Seen &s : seen)
        if (s.kind == Watch::Kind::Read)
            bytes += s.bytes;
    return bytes;
}

qsizetype countOf(const QList<Watch::Seen> &seen, Watch::Kind kind)
{
    return std::count_if(seen.cbegin(), seen.cend(),
                         [kind](const Watch::Seen &s) { return s.kind == kind; });
}

QList<QByteArray> writesIn(const QList<Watch::Seen> &seen)
{
    QList<QByteArray> writes;
    for (const Watch::Seen &s : seen)
        if (s.kind == Watch::Kind::Write)
            writes.push_back(s.bytes);
    return writes;
}

qsizetype firstWrite(const QList<Watch::Seen> &seen)
{
    for (qsizetype i = 0; i < seen.size(); ++i)
        if (seen[i].kind == Watch::Kind::Write)
            return i;
    return seen.size();
}

enum class NextStop { None, WhileItWaits, Before };

// How the owed answer comes, and whether the next request is stopped.
struct Arrival
{
    const char *name;
    AnswerWait window; // of the cut request
    // 0: the cut's stop comes as its frame goes out; else at this look of its own.
    int cutAtLook;
    // The owed answer as it comes after the cut, one piece at each look.
    std::function<Pieces(const QByteArray &)> pieces;
    NextStop nextStop;
    // At most this many looks before the next frame, when set.
    std::optional<qsizetype> maxLooks;
};

std::vector<Arrival> arrivals()
{
    return {
        {"comes whole",
         HourWindow,
         0,
         [](const QByteArray &a) { return Pieces{a}; },
         NextStop::None,
         {}},
        // Gaps between pieces: the wait goes on past a look that brought nothing.
        {"comes in pieces",
         HourWindow,
         0,
         [](const QByteArray &a) {
             const qsizetype half = a.size() / 2;
             return Pieces{a.first(2), {}, a.mid(2, half - 2), {}, {}, a.mid(half)};
         },
         NextStop::None,
         {}},
        // On the twelfth look, which looks every 10 ms make in well under the
        // window; looks every half second would see the window end first.
        {"comes late within its window",
         {0ms, 1, 3s},
         0,
         [](const QByteArray &a) {
             Pieces pieces(11);
             pieces.push_back(a);
             return pieces;
         },
         NextStop::None,
         {}},
        {"starts but never ends",
         {0ms, 1, 60ms},
         0,
         [](const QByteArray &a) { return Pieces{a.first(4)}; },
         NextStop::None,
         {}},
        {"never comes",
         {0ms, 1, 60ms},
         0,
         [](const QByteArray &) { return Pieces{}; },
         NextStop::None,
         {}},
        // The cut comes at its 900th look, after at least 899 ms of its 1000 ms
        // window: at most 101 ms of it are left, a dozen looks 10 ms apart. Counted
        // from the stop, the whole second would be left.
        {"never comes, cut late in its window",
         {0ms, 1000, 1ms},
         900,
         [](const QByteArray &) { return Pieces{}; },
         NextStop::None,
         30},
        {"never comes, next stopped while it waits",
         HourWindow,
         0,
         [](const QByteArray &) { return Pieces{}; },
         NextStop::WhileItWaits,
         {}},
        {"never comes, next stopped before it starts",
         HourWindow,
         0,
         [](const QByteArray &) { return Pieces{}; },
         NextStop::Before,
         {}},
    };
}

// The request after the cut one: its frames, the device's answers to them as they
// are read, and its result.
struct Next
{
    const char *name;
    std::function<QString(DeviceLink &, const std::stop_token &)> call;
    QList<QByteArray> frames;
    QByteArray answers;
    QString result;
    bool readsPages;
};

std::vector<Next> nexts()
{
    return {
        {"a probe of device 4",
         [](DeviceLink &l, const std::stop_token &s) { return PingDevices(l, 3, s); },
         {ProbeOf3},
         ProbeOf3,
         "4",
         false},
        {"a settings read",
         [](DeviceLink &l, const std::stop_token &s) {
             ReadDeviceDump(l, s);
             return QString();
         },
         {Page0Request, Page1Request},
         PageA + PageB,
         {},
         true},
        {"a selection",
         [](DeviceLink &l, const std::stop_token &s) {
             SendSelectionFrame(l, s);
             return QString();
         },
         {Selection},
         {},
         {},
         false},
        {"a mute",
         [](DeviceLink &l, const std::stop_token &s) {
             SendChannelMute(l, s, "01 ", true);
             return QString();
         },
         {MuteOfInputA},
         {},
         {},
         false},
        {"the empty write of sum gain 7",
         [](DeviceLink &l, const std::stop_token &s) {
             SendSumGain(l, s, 7, 1.5f);
             return QString();
         },
         {QByteArray()},
         {},
         {},
         false},
    };
}

struct Observation
{
    QString cut;
    QString next;
    Clock::time_point cutWrite;
    QList<Watch::Seen> seen; // from the cut's end on
    QByteArray longPage;
    QByteArray shortPage;
    QByteArray longAfterLatePage;
};

Observation drive(Rig &rig, const Cut &cut, const Arrival &arrival, const Next &next)
{
    Observation o;
    o.cutWrite = cutShort(rig, cut, arrival.window, arrival.cutAtLook, o.cut);
    const qsizetype from = rig.watch->seen().size();

    rig.link.probeWait = OwnWait;
    rig.link.pageWait = OwnWait;
    // The next request's own answers.
    rig.log->answerWrites([](const QByteArray &written) {
        const QHash<QByteArray, QByteArray> answers{
            {ProbeOf3, ProbeOf3}, {Page0Request, PageA}, {Page1Request, PageB}};
        return answers.value(written);
    });
    rig.log->scriptArrivals(arrival.pieces(cut.answer));
    std::stop_source stop;
    if (arrival.nextStop == NextStop::Before)
        stop.request_stop();
    int looks = 0;
    if (arrival.nextStop == NextStop::WhileItWaits) {
        rig.watch->setHook([&stop, &looks](const Watch::Seen &s) {
            if (s.kind == Watch::Kind::Peek && ++looks == 3)
                stop.request_stop();
        });
    }
    o.next = outcome([&] { return next.call(rig.link, stop.get_token()); });
    rig.watch->setHook({});
    o.seen = rig.watch->seen().mid(from);
    rig.pages.read([&](const QByteArray &l, const QByteArray &s) {
        o.longPage = l;
        o.shortPage = s;
    });

    rig.link.run([&](SerialPort &) { chunkReceived(rig.link, LatePage); }, {});
    o.longAfterLatePage = rig.pages.read(
        [](const QByteArray &l, const QByteArray &) { return l.first(LatePage.size()); });
    return o;
}

void check(const Observation &o, const Cut &cut, const Arrival &arrival, const Next &next)
{
    EXPECT_EQ(o.cut, "WorkDropped");
    const QList<Watch::Seen> &seen = o.seen;
    if (arrival.nextStop != NextStop::None) {
        // Ended at once by its stop; nothing sent and nothing taken off the line.
        EXPECT_EQ(o.next, "WorkDropped");
        EXPECT_TRUE(writesIn(seen).isEmpty());
        EXPECT_TRUE(readBytes(seen).isEmpty());
        if (arrival.nextStop == NextStop::Before) {
            EXPECT_TRUE(seen.isEmpty()) << "looked at the line";
        }
    } else {
        EXPECT_EQ(o.next, next.result);
        EXPECT_EQ(writesIn(seen), next.frames);
        const qsizetype w = firstWrite(seen);
        const QList<Watch::Seen> before = seen.first(w);
        const QList<Watch::Seen> after = seen.mid(w);
        const Pieces pieces = arrival.pieces(cut.answer);
        const QByteArray owed = pieces.join();
        // All that came of the owed answer is taken off the line before the frame...
        EXPECT_EQ(readBytes(before), owed);
        // ...and the request after reads only its own answers.
        EXPECT_EQ(readBytes(after), next.answers);
        if (owed.endsWith(char(0xF7))) {
            // Its end comes at the look of the last piece: the frame follows that
            // look, neither sooner nor after looks that were not needed.
            EXPECT_EQ(countOf(before, Watch::Kind::Peek), pieces.size());
        } else if (w < seen.size()) {
            // An answer that never ends holds the frame until its window is over.
            const AnswerWait &win = arrival.window;
            EXPECT_GE(seen[w].at, o.cutWrite + win.fixed + win.pauses * win.pause)
                << "went out within the window";
        }
        if (arrival.maxLooks) {
            EXPECT_LE(countOf(before, Watch::Kind::Peek), *arrival.maxLooks);
        }
    }
    // The cut read shows nothing, and no owed answer is stored anywhere.
    const bool read = next.readsPages && arrival.nextStop == NextStop::None;
    EXPECT_EQ(o.longPage, stored(read ? PageA : QByteArray()));
    EXPECT_EQ(o.shortPage, stored(read ? PageB : QByteArray()));
    // No read is left marked as running: a page outside any read shows at once.
    EXPECT_EQ(o.longAfterLatePage, LatePage);
}

TEST(OwedAnswer, TheNextFrameGoesOutOnceTheOwedAnswerIsOffTheLineAndNoRequestReadsIt)
{
    struct Case
    {
        Cut cut;
        Arrival arrival;
        Next next;
    };
    std::vector<Case> cases;
    for (const Cut &cut : cuts())
        for (const Arrival &arrival : arrivals())
            for (const Next &next : nexts())
                cases.push_back({cut, arrival, next});

    std::vector<std::function<Observation()>> drives;
    for (const Case &c : cases) {
        drives.emplace_back([c] {
            Rig rig;
            return drive(rig, c.cut, c.arrival, c.next);
        });
    }
    const std::vector<std::optional<Observation>> observed = runBounded(std::move(drives));

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(std::string(c.cut.name) + " cut, its answer " + c.arrival.name + ", then " +
                     c.next.name);
        if (!observed[i]) {
            ADD_FAILURE() << "still waiting after " << Limit.count() << " s";
            continue;
        }
        check(*observed[i], c.cut, c.arrival, c.next);
    }
}

// Closing the port forgets the owed answer: nothing of the old device comes in on
// the new one, so the first change there goes out at once, without a look at the
// line. The window is an hour.
TEST(OwedAnswer, AChangeOfSerialDeviceForgetsTheOwedAnswer)
{
    using PortChange = std::function<void(DeviceLink &)>;
    const std::pair<const char *, PortChange> portChanges[] = {
        {"change of serial device",
         [](DeviceLink &l) { ChangeSerialDevice(l, QStringLiteral("/dev/other")); }},
        {"close and open",
         [](DeviceLink &l) {
             PostClosePort(l);
             OpenSerialPort(l, QStringLiteral("/dev/other"));
         }},
    };
    struct Observed
    {
        QString cut;
        QString change;
        QList<Watch::Seen> seen; // from the port change on
        QByteArray opened;
    };
    std::vector<std::string> names;
    std::vector<std::function<Observed()>> drives;
    for (const Cut &cut : cuts()) {
        for (const auto &[name, portChange] : portChanges) {
            names.push_back(std::string(cut.name) + " cut, then a " + name);
            drives.emplace_back([cut, portChange] {
                Rig rig;
                Observed s;
                cutShort(rig, cut, HourWindow, 0, s.cut);
                portChange(rig.link);
                const qsizetype from = rig.watch->seen().size();
                const std::stop_source stop;
                s.change = outcome([&] {
                    SendChannelMute(rig.link, stop.get_token(), "01 ", true);
                    return QString();
                });
                s.seen = rig.watch->seen().mid(from);
                for (const FakePortLog::Event &e : rig.log->events())
                    if (e.op == FakePortLog::Op::Open)
                        s.opened = e.bytes;
                return s;
            });
        }
    }
    const std::vector<std::optional<Observed>> observed = runBounded(std::move(drives));

    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        if (!observed[i]) {
            ADD_FAILURE() << "the change still waits after " << Limit.count() << " s";
            continue;
        }
        const Observed &s = *observed[i];
        EXPECT_EQ(s.cut, "WorkDropped");
        EXPECT_EQ(s.opened, "/dev/other");
        EXPECT_EQ(s.change, QString());
        ASSERT_FALSE(s.seen.isEmpty());
        EXPECT_EQ(s.seen.first().kind, Watch::Kind::Write) << "looked for the old answer";
        EXPECT_EQ(writesIn(s.seen), QList<QByteArray>{MuteOfInputA});
    }
}

} // namespace
