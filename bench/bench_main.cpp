// Measures the command server end to end: TCP on loopback, the command handler,
// the device thread and the real serial port class. By default the serial device
// is a pseudo-terminal whose master is drained here, and every frame that reaches
// it is checked; a serial device path given as the only argument is used instead
// (a real line paces its bytes). The stops behind a cut settings read and the
// probe beside scans always run on pseudo-terminals of their own, where a
// simulated processor plays device 1. Exits with 1 when a request failed or a
// frame was malformed; the figures themselves never fail the run.

#include "CommandHandler.h"
#include "CommandServer.h"
#include "Core.h"
#include "FrameText.h"
#include "NetworkServers.h"
#include "QtSerialPort.h"
#include "SendFrame.h"
#include "support/BlockingClient.h"
#include "support/Frames.h"
#include "support/PortJobs.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingMessages.h"
#include "support/SimulatedProcessor.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// What every request and every frame costs by design.
constexpr double PauseBeforeDispatchMs = Ms(CommandHandler::PauseBeforeDispatch).count();
constexpr double RtsPauseMs = Ms(RtsSettle).count();
constexpr double RtsPausesMs = 2 * RtsPauseMs;
constexpr int Baud = 38400;
constexpr int BitsPerByte = 10; // start, 8 data, stop
constexpr qsizetype MuteFrameBytes = 13;
// A band read-back pauses 1 ms after its line.
constexpr double BandPauseMs = 1.0;
// A probe that nothing answers: its fixed wait and its bounded wait.
constexpr double UnansweredProbeMs =
    Ms(ProbeWait.fixed + ProbeWait.pauses * ProbeWait.pause).count();

constexpr int WarmUpRequests = 10;
constexpr int LatencyRequests = 200;
constexpr int Clients = 16;
constexpr int RequestsPerClient = 50;
constexpr int CheckLatencyRequests = 200;
constexpr int CheckClients = 64;
constexpr int CheckRequestsPerClient = 200;
// Only the middle of the run counts, so ramp-up and run-down do not dilute it.
constexpr double SteadyShare = 0.8;

constexpr int EqualiserClients = 256;
constexpr int DuringEqualiserChecks = 20;
constexpr int ReadbackLatencyRequests = 200;
constexpr int ReadbackRequestsPerClient = 100;
// Few enough that they are done long before the scan's 5 s are.
constexpr int DuringScanChecks = 40;
constexpr int DuringScanChanges = 4;

// Clients that give up on their probes, scans and reads at once, and the time a
// change after them may take to reach the device.
constexpr int AbandonedRequests = 300;
constexpr double ChangeAfterBurstTargetMs = 30000.0;
// Scans and settings reads in flight when the program closes, and the time the
// close may take.
constexpr int ScansAtClose = 8;
constexpr int ReadsAtClose = 8;
constexpr double CloseTargetMs = 1000.0;
// A settings read of a device that is not on the line, another client's change
// behind it, then a stop: when each comes, and how long the line is watched for
// the change's frame afterwards.
constexpr auto ChangeAfterRead = std::chrono::milliseconds(300);
constexpr auto StopAfterChange = std::chrono::milliseconds(100);
constexpr auto FrameWatchTime = std::chrono::seconds(3);
constexpr double StopTargetMs = 100.0;
// Two scans that far apart, and a probe of the selected device that long after
// the second.
constexpr auto ScanSpacing = std::chrono::milliseconds(50);

constexpr double LatencyTargetMs = 0.5;
constexpr double ThroughputTarget = 0.98;
constexpr double CheckRateTarget = 8000.0;

const QByteArray Ok = "#Client data ok\r\n";
using ReplyCheck = std::function<bool(const QByteArray &)>;
const ReplyCheck IsOk = [](const QByteArray &reply) { return reply == Ok; };
const ReplyCheck IsCheckReply = [](const QByteArray &reply) {
    return reply.startsWith("CHECK;1;") && reply.endsWith(";\r\n");
};
const ReplyCheck IsReadback = [](const QByteArray &reply) {
    return reply.startsWith("CLIEN;") && reply.endsWith(":\r\n");
};
const ReplyCheck IsScanReply = [](const QByteArray &reply) {
    return reply.startsWith("SETUP;PING_;");
};
const QByteArray MuteLine = "IOMUT;AAAAA;;1\n";
// What that line sends to device 1.
const QByteArray MuteFrame = QByteArray::fromHex("F0002032000E200101030001F7");
// Device 6, which the simulated processors do not play, and what the mute line
// and its selection send to it.
const QString AbsentDeviceId = QStringLiteral("05 ");
const QByteArray AbsentMuteFrame = QByteArray::fromHex("F0002032050E200101030001F7");
const QByteArray AbsentSelectionLine = "SETUP;DCXID;;6\n";
const QByteArray AbsentSelectionFrame = QByteArray::fromHex("F0002032050E3F0400F7");
constexpr const char *MuteKeys[] = {"AAAAA", "BBBBB", "CCCCC", "SSSSS", "OU111",
                                    "OU222", "OU333", "OU444", "OU555", "OU666"};

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return Ms(to - from).count();
}

struct Device
{
    QString path;
    bool paced; // a real line: each byte takes its bit times

    QString description() const
    {
        return paced ? QStringLiteral("%1 (serial line, %2 baud)").arg(path).arg(Baud)
                     : QStringLiteral("%1 (pseudo-terminal: not paced, line time 0)").arg(path);
    }
    double lineTimeMs(qsizetype bytes) const
    {
        return paced ? double(bytes) * BitsPerByte * 1000.0 / Baud : 0.0;
    }
};

// User and system CPU time of `who` (RUSAGE_SELF, RUSAGE_THREAD).
double cpuMs(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
}

double threadCpuMs()
{
#ifdef RUSAGE_THREAD
    return cpuMs(RUSAGE_THREAD);
#else
    return 0.0;
#endif
}

double processCpuMs()
{
    return cpuMs(RUSAGE_SELF);
}

// The number on a line of /proc/self/status: VmRSS in KiB, Threads as a count.
qint64 statusValue(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// What the bench itself counts and costs: its requests and their failures, the
// CPU of its own threads (clients, drain, probe, sampler), kept out of the
// server's, and its client threads running now, kept out of the thread count.
class Tally
{
public:
    void addThisThread()
    {
        const double ms = threadCpuMs();
        std::lock_guard lock(m_mutex);
        m_cpuMs += ms;
    }
    double cpuMs() const
    {
        std::lock_guard lock(m_mutex);
        return m_cpuMs;
    }
    // Counts one request and whether it went wrong.
    void request(bool ok)
    {
        ++requests;
        failed += ok ? 0 : 1;
    }

    std::atomic<int> requests = 0;
    std::atomic<int> failed = 0;
    std::atomic<int> benchThreads = 0;

private:
    mutable std::mutex m_mutex;
    double m_cpuMs = 0.0;
};

// Reads everything that reaches the device's end of the pseudo-terminal on a
// thread of its own, and checks each frame (the bytes up to each F7).
class FrameDrain
{
public:
    FrameDrain(PseudoTerminal &pty, Tally &tally)
        : m_thread([this, &pty, &tally] {
            while (m_draining)
                take(pty.read(65536, 20));
            take(pty.readUntilQuiet(100));
            tally.addThisThread();
        })
    {}

    // Stops once the line is quiet; bytes after the last F7 are a cut frame.
    void stop()
    {
        m_draining = false;
        m_thread.join();
        if (!m_partial.isEmpty())
            ++malformed;
    }

    // From now on, notes when this frame reaches the device.
    void watch(const QByteArray &frame)
    {
        std::lock_guard lock(m_watchMutex);
        m_watched = frame;
        m_seen.reset();
    }
    // When the watched frame came, or nothing when it did not within the time.
    std::optional<Clock::time_point> waitForWatched(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_watchMutex);
        m_seenChanged.wait_for(lock, timeout, [this] { return m_seen.has_value(); });
        return m_seen;
    }

    qint64 bytes = 0;
    qint64 frames = 0;
    qint64 malformed = 0;

private:
    void take(const QByteArray &chunk)
    {
        bytes += chunk.size();
        for (const char byte : chunk) {
            m_partial += byte;
            if (byte != EndOfFrame)
                continue;
            ++frames;
            malformed += isWellFormedFrame(m_partial) ? 0 : 1;
            noteWatched();
            m_partial.clear();
        }
    }
    void noteWatched()
    {
        std::lock_guard lock(m_watchMutex);
        if (m_seen || m_partial != m_watched)
            return;
        m_seen = Clock::now();
        m_seenChanged.notify_all();
    }

    std::mutex m_watchMutex;
    std::condition_variable m_seenChanged;
    QByteArray m_watched;
    std::optional<Clock::time_point> m_seen;
    std::atomic<bool> m_draining = true;
    QByteArray m_partial;
    std::thread m_thread;
};

// The program without its window, on the device, serving loopback.
struct Server
{
    explicit Server(const Device &device)
    {
        OpenPort(core.link, device.path);
        core.link.setDeviceId(QStringLiteral("00 "));
        server.start(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return server.serverPort(); }

    RecordingMessages messages;
    Core core{[] { return std::make_unique<QtSerialPort>(); }, messages};
    CommandServer server{core.requestHandler()};
};

// The program as the window holds it: the command server and discovery together,
// so a new port is taken up the way the window does it.
struct WindowServers
{
    explicit WindowServers(const Device &device)
    {
        OpenPort(core.link, device.path);
        core.link.setDeviceId(QStringLiteral("00 "));
        servers.StartNetworkServers(Loopback, 0);
    }

    quint16 port() const { return servers.commandServerPort(); }

    static inline const QString Loopback = QStringLiteral("127.0.0.1");
    RecordingMessages messages;
    Core core{[] { return std::make_unique<QtSerialPort>(); }, messages};
    NetworkServers servers{{core.lamps, messages, core.requestHandler(),
                            [] { return QStringList{Loopback}; }, [] { return Loopback; },
                            [](const QString &) {}}};
};

// A pseudo-terminal of its own on which the simulated processor plays device 1
// alone; every frame that reaches it is kept.
struct PlayedLine
{
    Device device() const { return {pty.slavePath(), false}; }

    PseudoTerminal pty;
    SimulatedProcessor processor{pty, {0}}; // ends before the pseudo-terminal
};

// Watches the played line from its construction on, on a thread of its own, for
// FrameWatchTime: when `frame` reached the device, and how many frames did.
class LineWatch
{
public:
    LineWatch(const SimulatedProcessor &processor, QByteArray frame)
        : m_thread([this, &processor, frame = std::move(frame), from = processor.frames().size()] {
            const auto end = Clock::now() + FrameWatchTime;
            for (qsizetype seen = from; Clock::now() < end;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
                if (!processor.waitForFrames(seen + 1, left))
                    break;
                const QList<QByteArray> frames = processor.frames();
                for (; seen < frames.size(); ++seen) {
                    ++m_frames;
                    if (!m_seen && frames[seen] == frame)
                        m_seen = Clock::now();
                }
            }
        })
    {}

    // Waits for the watch to end; the frame's time after `since`, when it came.
    std::optional<double> frameAfter(Clock::time_point since)
    {
        m_thread.join();
        return m_seen ? std::optional(msBetween(since, *m_seen)) : std::nullopt;
    }
    // Every frame that came while watched; after frameAfter.
    int frames() const { return m_frames; }

private:
    std::optional<Clock::time_point> m_seen;
    int m_frames = 0;
    std::thread m_thread;
};

// One request over a fresh connection; the time from before connect until the
// server has replied and closed, or nothing when the exchange failed.
std::optional<double> timedRequest(quint16 port, const QByteArray &line, const ReplyCheck &check)
{
    const auto start = Clock::now();
    BlockingClient client(port);
    if (!client.valid())
        return std::nullopt;
    client.send(line);
    const std::optional<QByteArray> reply = client.readUntilClosed();
    const double ms = msBetween(start, Clock::now());
    if (!reply || !check(*reply))
        return std::nullopt;
    return ms;
}

void countedRequest(quint16 port, const QByteArray &line, const ReplyCheck &check, Tally &tally)
{
    tally.request(timedRequest(port, line, check).has_value());
}

// One request after another from one client, after a few to warm up; the
// latencies of those that did not fail.
std::vector<double> sequentialLatencies(quint16 port, Tally &tally, const QByteArray &line,
                                        const ReplyCheck &check, int count,
                                        int warmUp = WarmUpRequests)
{
    std::vector<double> latencies;
    std::thread([&] {
        for (int i = 0; i < warmUp + count; ++i) {
            const auto ms = timedRequest(port, line, check);
            tally.request(ms.has_value());
            if (ms && i >= warmUp)
                latencies.push_back(*ms);
        }
        tally.addThisThread();
    }).join();
    return latencies;
}

// Runs `clients` threads at once, each calling request(client, i) `perClient`
// times; returns when each request ended. The bench's own threads are counted
// from before they start until they are joined, so a thread count never takes
// one of them for the server's.
std::vector<Clock::time_point> runClients(int clients, int perClient, Tally &tally,
                                          const std::function<void(int, int)> &request)
{
    std::mutex doneMutex;
    std::vector<Clock::time_point> done;
    std::vector<std::thread> threads;
    tally.benchThreads += clients;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < perClient; ++i) {
                request(c, i);
                std::lock_guard lock(doneMutex);
                done.push_back(Clock::now());
            }
            tally.addThisThread();
        });
    for (std::thread &thread : threads)
        thread.join();
    tally.benchThreads -= clients;
    return done;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values[index];
}

double mean(const std::vector<double> &values)
{
    double sum = 0.0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0.0 : sum / double(values.size());
}

// Replies per second over the middle of a run.
double steadyRate(std::vector<Clock::time_point> done)
{
    if (done.size() < 2)
        return 0.0;
    std::sort(done.begin(), done.end());
    const size_t skip = size_t(double(done.size()) * (1.0 - SteadyShare) / 2.0);
    const size_t first = skip;
    const size_t last = done.size() - 1 - skip;
    const double windowMs = msBetween(done[first], done[last]);
    return windowMs > 0 ? double(last - first) * 1000.0 / windowMs : 0.0;
}

// The scenarios, in the order they run.

struct Throughput
{
    double framesPerSecond;
    std::vector<double> sleeps; // of RtsPauseMs each, taken beside the load
};

// Single-frame changes from many clients at once. Beside them a probe times the
// same sleep that the device thread takes twice a frame, to tell this machine's
// timers apart from our own overhead.
Throughput measureThroughput(quint16 port, Tally &tally)
{
    Throughput result{};
    std::atomic<bool> probing = true;
    std::thread probe([&] {
        while (probing) {
            const auto start = Clock::now();
            QThread::msleep(static_cast<unsigned long>(RtsPauseMs));
            result.sleeps.push_back(msBetween(start, Clock::now()));
        }
        tally.addThisThread();
    });
    result.framesPerSecond =
        steadyRate(runClients(Clients, RequestsPerClient, tally, [&](int c, int i) {
            const QByteArray key = MuteKeys[c % std::size(MuteKeys)];
            countedRequest(port, "IOMUT;" + key + ";;" + QByteArray::number(i % 2) + "\n", IsOk,
                           tally);
        }));
    probing = false;
    probe.join();
    return result;
}

struct CheckLoad
{
    std::vector<double> latencies; // one client
    double perSecond;              // many at once
    qint64 processThreads;         // the most seen under that load
    qint64 serverThreads;          // the same without the bench's own
};

// Status checks never wait for the device: one client gives their round trip,
// then many at once show what the pause and the worker pool let through, while
// the process's threads are counted.
CheckLoad measureChecks(quint16 port, Tally &tally, bool drained)
{
    CheckLoad result{};
    result.latencies =
        sequentialLatencies(port, tally, "CHECK\n", IsCheckReply, CheckLatencyRequests);
    std::atomic<bool> sampling = true;
    std::thread sampler([&] {
        while (sampling) {
            const qint64 threads = statusValue("Threads");
            result.processThreads = std::max(result.processThreads, threads);
            // This thread and the drain are the bench's too.
            result.serverThreads = std::max(
                result.serverThreads, threads - 1 - tally.benchThreads.load() - (drained ? 1 : 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tally.addThisThread();
    });
    result.perSecond =
        steadyRate(runClients(CheckClients, CheckRequestsPerClient, tally, [&](int, int) {
            countedRequest(port, "CHECK\n", IsCheckReply, tally);
        }));
    sampling = false;
    sampler.join();
    return result;
}

struct ReadbackLoad
{
    std::vector<double> latencies;
    double perSecond;
};

// Read-backs never wait for the device either: one client gives a band's round
// trip, many at once overlap their pauses.
ReadbackLoad measureReadbacks(quint16 port, Tally &tally)
{
    ReadbackLoad result{};
    result.latencies =
        sequentialLatencies(port, tally, "CLIEN;EEQ21\n", IsReadback, ReadbackLatencyRequests);
    result.perSecond =
        steadyRate(runClients(CheckClients, ReadbackRequestsPerClient, tally, [&](int c, int) {
            countedRequest(port, c % 2 ? "CLIEN;GLD1\n" : "CLIEN;EEQ21\n", IsReadback, tally);
        }));
    return result;
}

// While many clients wait to send five-frame equaliser changes, a status check
// still takes only its pause.
std::vector<double> checksBesideEqualiserChanges(quint16 port, Tally &tally)
{
    std::vector<double> checks;
    std::thread checker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the changes queue up
        checks =
            sequentialLatencies(port, tally, "CHECK\n", IsCheckReply, DuringEqualiserChecks, 0);
    });
    runClients(EqualiserClients, 1, tally, [&](int, int) {
        countedRequest(port, "IOEQQ;EQ111;1;1;300;150;7;1\n", IsOk, tally);
    });
    checker.join();
    return checks;
}

struct DuringScan
{
    std::vector<double> checks;
    std::vector<double> changes;
    bool scanOutlasted; // the scan still ran when they were done
};

// While another client scans all sixteen ids (nothing answers on this line), a
// status check does not wait for the device and a change waits at most one probe.
DuringScan measureDuringScan(Server &server, Tally &tally)
{
    DuringScan result{};
    const quint16 port = server.port();
    std::thread scan([&] {
        countedRequest(port, "SETUP;PING_\n", IsScanReply, tally);
        tally.addThisThread();
    });
    while (server.core.link.PingBusy == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread changer([&] {
        result.changes =
            sequentialLatencies(port, tally, "IOMUT;AAAAA;;1\n", IsOk, DuringScanChanges, 0);
    });
    result.checks = sequentialLatencies(port, tally, "CHECK\n", IsCheckReply, DuringScanChecks, 0);
    changer.join();
    result.scanOutlasted = server.core.link.PingBusy != 0;
    scan.join();
    return result;
}

// Clients that ask for probes, scans and settings reads and give up at once,
// while nothing answers on the line; a second later a change: the time from its
// line until its frame reaches the device (until its reply on a real line, whose
// frames are not watched).
double changeAfterAbandonedBurst(quint16 port, FrameDrain *drain, Tally &tally)
{
    const QByteArray burst[] = {"SETUP;PINGT\n", "SETUP;PING_\n", "SETUP;READ_\n"};
    for (int i = 0; i < AbandonedRequests; ++i)
        BlockingClient(port).send(burst[i % 3]);
    std::this_thread::sleep_for(std::chrono::seconds(1));

    if (drain)
        drain->watch(MuteFrame);
    const auto start = Clock::now();
    BlockingClient client(port);
    client.send(MuteLine);
    const std::optional<QByteArray> reply = client.readUntilClosed(std::chrono::minutes(2));
    const auto end = drain ? drain->waitForWatched(std::chrono::seconds(1)) : Clock::now();
    tally.request(reply && IsOk(*reply) && end);
    return end ? msBetween(start, *end) : -1.0;
}

struct CloseTimes
{
    double stoppedMs; // the command server has stopped
    double endedMs;   // and the device thread has closed the port and ended
};

// Clients whose scans and settings reads are in flight on a silent line, then
// the close, as the window does it: the servers stop, then the port closes and
// the program ends. Their requests end without a reply.
CloseTimes closeWithWorkInFlight(const Device &device, Tally &tally)
{
    auto server = std::make_unique<Server>(device);
    std::vector<std::unique_ptr<BlockingClient>> clients;
    for (int i = 0; i < ScansAtClose + ReadsAtClose; ++i) {
        clients.push_back(std::make_unique<BlockingClient>(server->port()));
        clients.back()->send(i < ScansAtClose ? "SETUP;PING_\n" : "SETUP;READ_\n");
    }
    while (server->core.link.PingBusy == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // well into the waits

    const auto start = Clock::now();
    server->server.stop();
    while (server->server.isStopping())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double stoppedMs = msBetween(start, Clock::now());
    ClosePort(server->core.link);
    server.reset();
    const double endedMs = msBetween(start, Clock::now());

    for (const auto &client : clients)
        tally.request(client->readUntilClosed(std::chrono::seconds(5)) == QByteArray());
    return {stoppedMs, endedMs};
}

struct StopAfterCutRead
{
    double stoppedMs;   // the command server has stopped
    double endedMs;     // and the device thread has closed the port and ended
    double listeningMs; // the window's servers listen on a new port
    // The change's frame after the stop, in the restart and in the close.
    std::optional<double> frameAfterRestartMs;
    std::optional<double> frameAfterCloseMs;
    int framesAfterStop; // in both; none is owed
};

// Device 6 is selected and not on the line, so one client's settings read waits
// for its page; another client's change comes behind it. Returns when the stop is
// due, the clients still connected.
std::vector<std::unique_ptr<BlockingClient>> readThenChange(quint16 port, const QByteArray &change)
{
    std::vector<std::unique_ptr<BlockingClient>> clients;
    const auto begin = Clock::now();
    clients.push_back(std::make_unique<BlockingClient>(port));
    clients.back()->send("SETUP;READ_\n");
    std::this_thread::sleep_until(begin + ChangeAfterRead);
    clients.push_back(std::make_unique<BlockingClient>(port));
    clients.back()->send(change);
    std::this_thread::sleep_until(begin + ChangeAfterRead + StopAfterChange);
    return clients;
}

// Both clients were dropped at the stop: closed without a reply.
void countDropped(const std::vector<std::unique_ptr<BlockingClient>> &clients, Tally &tally)
{
    for (const auto &client : clients)
        tally.request(client->readUntilClosed(std::chrono::seconds(5)) == QByteArray());
}

// The stop while a settings read waits for an answer that never comes and a
// change waits behind it: once as the window takes up a new port (the servers
// restart), once as it closes (the servers stop, the port closes, the program
// ends). The dropped change must not reach the line afterwards.
StopAfterCutRead stopAfterCutRead(const QByteArray &change, const QByteArray &changeFrame,
                                  Tally &tally)
{
    StopAfterCutRead result{};
    {
        PlayedLine line;
        WindowServers program(line.device());
        program.core.link.setDeviceId(AbsentDeviceId);
        const auto clients = readThenChange(program.port(), change);
        LineWatch watch(line.processor, changeFrame);
        const auto start = Clock::now();
        program.servers.StartNetworkServers(WindowServers::Loopback, 0);
        while (!program.servers.commandServerListening())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        result.listeningMs = msBetween(start, Clock::now());
        // The stopped server is freed later, as in the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        countedRequest(program.port(), "CHECK\n", IsCheckReply, tally);
        result.frameAfterRestartMs = watch.frameAfter(start);
        result.framesAfterStop += watch.frames();
        countDropped(clients, tally);
    }
    PlayedLine line;
    auto server = std::make_unique<Server>(line.device());
    server->core.link.setDeviceId(AbsentDeviceId);
    const auto clients = readThenChange(server->port(), change);
    LineWatch watch(line.processor, changeFrame);
    const auto start = Clock::now();
    server->server.stop();
    while (server->server.isStopping())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    result.stoppedMs = msBetween(start, Clock::now());
    ClosePort(server->core.link);
    server.reset();
    result.endedMs = msBetween(start, Clock::now());
    result.frameAfterCloseMs = watch.frameAfter(start);
    result.framesAfterStop += watch.frames();
    countDropped(clients, tally);
    return result;
}

struct ProbeBesideScans
{
    double ms; // from the probe's line until its reply
    std::optional<QByteArray> reply;
};

// Device 1 alone is on the line and selected; two clients scan, a little apart,
// then a third probes the selected device, which is answered at once.
ProbeBesideScans probeBesideScans(Tally &tally)
{
    PlayedLine line;
    auto server = std::make_unique<Server>(line.device());
    BlockingClient first(server->port());
    first.send("SETUP;PING_\n");
    std::this_thread::sleep_for(ScanSpacing);
    BlockingClient second(server->port());
    second.send("SETUP;PING_\n");
    std::this_thread::sleep_for(ScanSpacing);

    ProbeBesideScans result{};
    const auto start = Clock::now();
    BlockingClient probe(server->port());
    probe.send("SETUP;PINGT\n");
    result.reply = probe.readUntilClosed(std::chrono::minutes(1));
    result.ms = msBetween(start, Clock::now());
    tally.request(result.reply && !result.reply->isEmpty());
    // The scans end with the server, unanswered.
    server.reset();
    return result;
}

struct Results
{
    Device device;
    quint16 port;
    qint64 idleThreads;
    std::vector<double> latencies;
    Throughput throughput;
    CheckLoad checks;
    ReadbackLoad readbacks;
    std::vector<double> checksDuringChanges;
    DuringScan duringScan;
    double changeAfterBurstMs;
    CloseTimes close;
    StopAfterCutRead stopAfterMute;
    StopAfterCutRead stopAfterSelection;
    ProbeBesideScans probe;
};

// The report: one row per figure, beside its floor or limit.

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

const char *verdict(std::optional<bool> met)
{
    return !met ? "" : *met ? "OK" : "MISS";
}

void printRow(const QByteArray &measure, const QString &figure, const QString &floor,
              const QString &ratio, const QString &target = QStringLiteral("-"),
              std::optional<bool> met = {})
{
    std::printf("%-44s %12s %14s %12s %12s  %s\n", measure.constData(), qPrintable(figure),
                qPrintable(floor), qPrintable(ratio), qPrintable(target), verdict(met));
}

// A time beside the least it can take, and what it takes beyond that.
void timeRow(const QByteArray &measure, double ms, double floorMs,
             const QString &target = QStringLiteral("-"), std::optional<bool> met = {})
{
    printRow(measure, number(ms, 2) + " ms", number(floorMs, 2) + " ms",
             "+" + number(ms - floorMs, 2) + " ms", target, met);
}

// A rate beside the most it can be, and the share of that it reached.
void rateRow(const QByteArray &measure, double perSecond, double limit,
             const QString &target = QStringLiteral("-"), std::optional<bool> met = {})
{
    printRow(measure, number(perSecond, 1) + " /s", number(limit, 1) + " /s",
             number(perSecond / limit, 3), target, met);
}

void valueRow(const QByteArray &measure, const QString &figure)
{
    printRow(measure, figure, "-", "-");
}

// A figure that must not be there: none, or when it came.
QString absentOr(const std::optional<double> &ms)
{
    return ms ? "+" + number(*ms, 0) + " ms" : QStringLiteral("none");
}

// The rows of one stop after a cut settings read; `what` names the change.
void stopRows(const char *what, const StopAfterCutRead &stop)
{
    const auto row = [what](const char *figure) { return QByteArray(what) + ", " + figure; };
    const QString stopTarget = "<= " + number(StopTargetMs, 0) + " ms";
    timeRow(row("stopped"), stop.stoppedMs, 0.0, stopTarget, stop.stoppedMs <= StopTargetMs);
    timeRow(row("new port listens"), stop.listeningMs, 0.0, stopTarget,
            stop.listeningMs <= StopTargetMs);
    timeRow(row("ended"), stop.endedMs, 0.0, "<= " + number(CloseTargetMs, 0) + " ms",
            stop.endedMs <= CloseTargetMs);
    printRow(row("change frame after restart"), absentOr(stop.frameAfterRestartMs), "-", "-",
             "none", !stop.frameAfterRestartMs);
    printRow(row("change frame after close"), absentOr(stop.frameAfterCloseMs), "-", "-", "none",
             !stop.frameAfterCloseMs);
    if (stop.framesAfterStop >
        int(stop.frameAfterRestartMs.has_value()) + int(stop.frameAfterCloseMs.has_value()))
        std::printf("note: %d frames reached the line after those stops\n", stop.framesAfterStop);
}

void report(const Results &r)
{
    const double frameLineMs = r.device.lineTimeMs(MuteFrameBytes);
    const double latencyFloor = PauseBeforeDispatchMs + RtsPausesMs + frameLineMs;
    const double linkLimit = 1000.0 / (RtsPausesMs + frameLineMs);
    const double machineLimit = 1000.0 / (2 * mean(r.throughput.sleeps) + frameLineMs);
    const double checkMedian = percentile(r.checks.latencies, 0.5);
    const double checkRoundTrip = checkMedian - PauseBeforeDispatchMs;
    const double checkLimit = CheckClients * 1000.0 / (PauseBeforeDispatchMs + checkRoundTrip);
    const double readbackLimit =
        CheckClients * 1000.0 / (PauseBeforeDispatchMs + BandPauseMs / 2 + checkRoundTrip);
    const double changeCeiling = latencyFloor + UnansweredProbeMs + RtsPausesMs;
    const double longestChange = percentile(r.duringScan.changes, 1.0);

    std::printf("Sorvane bench: command server on 127.0.0.1:%u, device %s\n", unsigned(r.port),
                qPrintable(r.device.description()));
    std::printf("latency floor = %.0f ms pause + %.0f ms RTS pauses + %.3f ms line time; "
                "link limit = one %lld-byte frame per %.3f ms;\n"
                "CHECK rate limit = %d clients / (%.0f ms pause + %.2f ms round trip)\n\n",
                PauseBeforeDispatchMs, RtsPausesMs, frameLineMs,
                static_cast<long long>(MuteFrameBytes), RtsPausesMs + frameLineMs, CheckClients,
                PauseBeforeDispatchMs, checkRoundTrip);
    printRow("measure", "figure", "floor/limit", "ratio", "target", std::nullopt);
    const double median = percentile(r.latencies, 0.5);
    timeRow("latency median (IOMUT, 200 req)", median, latencyFloor,
            "<= +" + number(LatencyTargetMs, 1) + " ms", median - latencyFloor <= LatencyTargetMs);
    timeRow("latency 99th percentile", percentile(r.latencies, 0.99), latencyFloor);
    const double framesPerSecond = r.throughput.framesPerSecond;
    rateRow("throughput (16 clients, 1 frame)", framesPerSecond, linkLimit,
            ">= " + number(ThroughputTarget, 2), framesPerSecond / linkLimit >= ThroughputTarget);
    timeRow("4 ms sleep: median", percentile(r.throughput.sleeps, 0.5), RtsPauseMs);
    timeRow("4 ms sleep: mean", mean(r.throughput.sleeps), RtsPauseMs);
    timeRow("4 ms sleep: longest", percentile(r.throughput.sleeps, 1.0), RtsPauseMs);
    rateRow("throughput vs this machine's sleeps", framesPerSecond, machineLimit);
    timeRow("CHECK latency median (1 client)", checkMedian, PauseBeforeDispatchMs);
    rateRow("CHECK rate (64 clients at once)", r.checks.perSecond, checkLimit,
            ">= " + number(CheckRateTarget, 0) + " /s", r.checks.perSecond >= CheckRateTarget);
    timeRow("CLIEN;EEQ21 latency median", percentile(r.readbacks.latencies, 0.5),
            PauseBeforeDispatchMs + BandPauseMs);
    rateRow("read-back rate (64 clients at once)", r.readbacks.perSecond, readbackLimit);
    timeRow("CHECK beside 256 EQ changes, median", percentile(r.checksDuringChanges, 0.5),
            PauseBeforeDispatchMs);
    timeRow("CHECK during a scan, median", percentile(r.duringScan.checks, 0.5),
            PauseBeforeDispatchMs);
    timeRow("change during a scan, median", percentile(r.duringScan.changes, 0.5), latencyFloor);
    printRow("change during a scan, longest", number(longestChange, 2) + " ms",
             number(changeCeiling, 2) + " ms", number(longestChange / changeCeiling, 3),
             "<= one probe", longestChange <= changeCeiling + LatencyTargetMs * 4);
    if (!r.duringScan.scanOutlasted)
        std::printf("note: the scan ended before the requests made during it were done\n");
    timeRow("change after 300 abandoned questions", r.changeAfterBurstMs, latencyFloor,
            "<= " + number(ChangeAfterBurstTargetMs, 0) + " ms",
            r.changeAfterBurstMs >= 0 && r.changeAfterBurstMs <= ChangeAfterBurstTargetMs);
    timeRow("close, 8 scans + 8 reads: stopped", r.close.stoppedMs, 0.0);
    timeRow("close, 8 scans + 8 reads: ended", r.close.endedMs, 0.0,
            "<= " + number(CloseTargetMs, 0) + " ms", r.close.endedMs <= CloseTargetMs);
    stopRows("cut read + IOMUT", r.stopAfterMute);
    stopRows("cut read + DCXID", r.stopAfterSelection);
    timeRow("probe beside 2 scans", r.probe.ms, PauseBeforeDispatchMs);
    valueRow("probe beside 2 scans: reply",
             r.probe.reply ? QString::fromLatin1(r.probe.reply->trimmed()) : "<none>");
    valueRow("threads: idle", QString::number(r.idleThreads));
    valueRow("threads: 64 CHECK clients, server", QString::number(r.checks.serverThreads));
    valueRow("threads: 64 CHECK clients, process", QString::number(r.checks.processThreads));
    valueRow("resident memory (VmRSS)", number(double(statusValue("VmRSS")) / 1024.0, 1) + " MiB");
    valueRow("peak resident memory (VmHWM)",
             number(double(statusValue("VmHWM")) / 1024.0, 1) + " MiB");
}

// The counts that decide the exit status; true when nothing went wrong.
bool reportCounts(const Tally &tally, double serverCpuMs, const FrameDrain *drain)
{
    valueRow("server CPU time per request", number(serverCpuMs / tally.requests.load(), 3) + " ms");
    std::printf("\n%d requests, %d failed", tally.requests.load(), tally.failed.load());
    if (drain)
        std::printf("; %lld bytes in %lld frames reached the device, %lld malformed",
                    static_cast<long long>(drain->bytes), static_cast<long long>(drain->frames),
                    static_cast<long long>(drain->malformed));
    else
        std::printf("; frames on a real line are not checked");
    std::printf("\nrates counted over the middle %.0f%% of the replies; CPU and the server's "
                "threads exclude the bench's own client, drain, probe and sampling threads\n",
                SteadyShare * 100.0);
    return tally.failed == 0 && (!drain || drain->malformed == 0);
}

int runBench(const Device &device, PseudoTerminal *pty)
{
    auto server = std::make_unique<Server>(device);
    Tally tally;
    Results results;
    results.device = device;
    results.port = server->port();
    results.idleThreads = statusValue("Threads");
    std::optional<FrameDrain> drain;
    if (pty)
        drain.emplace(*pty, tally);

    const double cpuStart = processCpuMs();
    const quint16 port = server->port();
    results.latencies = sequentialLatencies(port, tally, "IOMUT;AAAAA;;1\n", IsOk, LatencyRequests);
    results.throughput = measureThroughput(port, tally);
    results.checks = measureChecks(port, tally, pty != nullptr);
    results.readbacks = measureReadbacks(port, tally);
    results.checksDuringChanges = checksBesideEqualiserChanges(port, tally);
    results.duringScan = measureDuringScan(*server, tally);
    results.changeAfterBurstMs = changeAfterAbandonedBurst(port, drain ? &*drain : nullptr, tally);
    // Drops what the burst left waiting, so the close below starts afresh.
    server.reset();
    results.close = closeWithWorkInFlight(device, tally);
    results.stopAfterMute = stopAfterCutRead(MuteLine, AbsentMuteFrame, tally);
    results.stopAfterSelection = stopAfterCutRead(AbsentSelectionLine, AbsentSelectionFrame, tally);
    results.probe = probeBesideScans(tally);

    if (drain)
        drain->stop();
    const double serverCpuMs = processCpuMs() - cpuStart - tally.cpuMs();
    report(results);
    const bool clean = reportCounts(tally, serverCpuMs, drain ? &*drain : nullptr);
    if (!clean)
        std::printf("FAILED: a request failed or a frame was malformed\n");
    return clean ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        if (argc > 1)
            return runBench({QString::fromLocal8Bit(argv[1]), true}, nullptr);
        PseudoTerminal pty;
        return runBench({pty.slavePath(), false}, &pty);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sorvane_bench: %s\n", e.what());
        return 1;
    }
}
