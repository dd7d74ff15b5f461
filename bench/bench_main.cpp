// Measures the command server end to end: TCP on loopback, the command handler,
// the device thread and the real serial port class. By default the serial device
// is a pseudo-terminal whose master is drained here; a serial device path given
// as the only argument is used instead (a real line paces its bytes).

#include "CommandServer.h"
#include "Core.h"
#include "QtSerialPort.h"
#include "support/BlockingClient.h"
#include "support/PortJobs.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// What every request and every frame costs by design.
constexpr double PauseBeforeDispatchMs = 15.0;
constexpr int RtsPauseMs = 4;
constexpr double RtsPausesMs = 2 * RtsPauseMs;
constexpr int Baud = 38400;
constexpr int BitsPerByte = 10; // start, 8 data, stop
constexpr qsizetype MuteFrameBytes = 13;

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
// A band read-back pauses 1 ms after its line.
constexpr double BandPauseMs = 1.0;
// A probe that nothing answers: its fixed wait and its bounded wait.
constexpr double UnansweredProbeMs = 175.0 + 15 * 10.0;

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
constexpr const char *MuteKeys[] = {"AAAAA", "BBBBB", "CCCCC", "SSSSS", "OU111",
                                    "OU222", "OU333", "OU444", "OU555", "OU666"};

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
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

double threadCpuMs()
{
#ifdef RUSAGE_THREAD
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
#else
    return 0.0;
#endif
}

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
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

// CPU that the bench's own threads (clients, drain) spend, to be kept out of
// the server's share.
class BenchCpu
{
public:
    void addThisThread()
    {
        const double ms = threadCpuMs();
        std::lock_guard lock(m_mutex);
        m_ms += ms;
    }
    double ms() const
    {
        std::lock_guard lock(m_mutex);
        return m_ms;
    }

private:
    mutable std::mutex m_mutex;
    double m_ms = 0.0;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values[index];
}

void printRow(const char *measure, const QString &figure, const QString &floor,
              const QString &ratio, const QString &target, const char *result)
{
    std::printf("%-34s %12s %14s %12s %12s  %s\n", measure, qPrintable(figure), qPrintable(floor),
                qPrintable(ratio), qPrintable(target), result);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Replies per second over the middle of a run, so ramp-up and run-down do not
// dilute it.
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

// Runs `clients` threads at once, each calling request(client, i) `perClient`
// times; returns when each request ended. The bench's own threads are counted in
// `benchThreads` from before they start until they are joined, so a thread count
// never takes one of them for the server's.
std::vector<Clock::time_point> runClients(int clients, int perClient, BenchCpu &benchCpu,
                                          std::atomic<int> &benchThreads,
                                          const std::function<void(int, int)> &request)
{
    std::mutex doneMutex;
    std::vector<Clock::time_point> done;
    std::vector<std::thread> threads;
    benchThreads += clients;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < perClient; ++i) {
                request(c, i);
                std::lock_guard lock(doneMutex);
                done.push_back(Clock::now());
            }
            benchCpu.addThisThread();
        });
    for (std::thread &thread : threads)
        thread.join();
    benchThreads -= clients;
    return done;
}

int runBench(const Device &device, PseudoTerminal *pty)
{
    RecordingMessages messages;
    Core core([] { return std::make_unique<QtSerialPort>(); }, messages);
    OpenPort(core.link, device.path);
    core.link.setDeviceId(QStringLiteral("00 "));
    CommandServer server(core.requestHandler());
    server.start(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    const qint64 idleThreads = statusValue("Threads");

    BenchCpu benchCpu;
    std::atomic<int> benchThreads = 0;
    std::atomic<bool> draining = true;
    std::atomic<qint64> drainedBytes = 0;
    std::thread drain;
    if (pty)
        drain = std::thread([&] {
            while (draining)
                drainedBytes += pty->read(65536, 20).size();
            drainedBytes += pty->readUntilQuiet(100).size();
            benchCpu.addThisThread();
        });

    const double cpuStart = processCpuMs();
    std::atomic<int> failed = 0;
    std::atomic<int> requests = 0;

    // Latency: one request after another, after a few to warm up.
    const auto latenciesOf = [&](const QByteArray &line, const ReplyCheck &check, int count,
                                 int warmUp = WarmUpRequests) {
        std::vector<double> latencies;
        std::thread([&] {
            for (int i = 0; i < warmUp + count; ++i) {
                const auto ms = timedRequest(port, line, check);
                if (!ms)
                    ++failed;
                else if (i >= warmUp)
                    latencies.push_back(*ms);
            }
            benchCpu.addThisThread();
        }).join();
        requests += warmUp + count;
        return latencies;
    };
    const std::vector<double> latencies = latenciesOf("IOMUT;AAAAA;;1\n", IsOk, LatencyRequests);

    // Throughput: single-frame changes from many clients at once. Beside them a
    // probe times the same 4 ms sleep that the device thread takes twice a frame,
    // to tell this machine's timers apart from our own overhead.
    std::atomic<bool> probing = true;
    std::vector<double> sleeps;
    std::thread probe([&] {
        while (probing) {
            const auto start = Clock::now();
            QThread::msleep(RtsPauseMs);
            sleeps.push_back(msBetween(start, Clock::now()));
        }
        benchCpu.addThisThread();
    });
    const double framesPerSecond = steadyRate(
        runClients(Clients, RequestsPerClient, benchCpu, benchThreads, [&](int c, int i) {
            const QByteArray key = MuteKeys[c % std::size(MuteKeys)];
            if (!timedRequest(port, "IOMUT;" + key + ";;" + QByteArray::number(i % 2) + "\n", IsOk))
                ++failed;
        }));
    probing = false;
    probe.join();
    requests += Clients * RequestsPerClient;

    // Status checks never wait for the device: one client gives their round trip,
    // then many at once show what the pause and the worker pool let through.
    const std::vector<double> checkLatencies =
        latenciesOf("CHECK\n", IsCheckReply, CheckLatencyRequests);

    // Beside the load, the process's thread count, without the bench's own threads.
    std::atomic<bool> sampling = true;
    qint64 loadThreads = 0;
    qint64 loadServerThreads = 0;
    std::thread sampler([&] {
        while (sampling) {
            const qint64 threads = statusValue("Threads");
            loadThreads = std::max(loadThreads, threads);
            // This thread, the clients and the drain are the bench's.
            loadServerThreads =
                std::max(loadServerThreads, threads - 1 - benchThreads.load() - (pty ? 1 : 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        benchCpu.addThisThread();
    });
    const double checksPerSecond = steadyRate(
        runClients(CheckClients, CheckRequestsPerClient, benchCpu, benchThreads, [&](int, int) {
            if (!timedRequest(port, "CHECK\n", IsCheckReply))
                ++failed;
        }));
    sampling = false;
    sampler.join();
    requests += CheckClients * CheckRequestsPerClient;

    // Read-backs never wait for the device either: one client gives a band's
    // round trip, many at once overlap their pauses.
    const std::vector<double> readbackLatencies =
        latenciesOf("CLIEN;EEQ21\n", IsReadback, ReadbackLatencyRequests);
    const double readbacksPerSecond = steadyRate(runClients(
        CheckClients, ReadbackRequestsPerClient, benchCpu, benchThreads, [&](int c, int) {
            if (!timedRequest(port, c % 2 ? "CLIEN;GLD1\n" : "CLIEN;EEQ21\n", IsReadback))
                ++failed;
        }));
    requests += CheckClients * ReadbackRequestsPerClient;

    // While many clients wait to send five-frame equaliser changes, a status
    // check still takes only its pause.
    std::vector<double> checksDuringChanges;
    std::thread checker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the changes queue up
        checksDuringChanges = latenciesOf("CHECK\n", IsCheckReply, DuringEqualiserChecks, 0);
    });
    runClients(EqualiserClients, 1, benchCpu, benchThreads, [&](int, int) {
        if (!timedRequest(port, "IOEQQ;EQ111;1;1;300;150;7;1\n", IsOk))
            ++failed;
    });
    checker.join();
    requests += EqualiserClients;

    // While another client scans all sixteen ids (nothing answers on this line),
    // a status check does not wait for the device and a change waits at most one
    // probe.
    std::thread scan([&] {
        if (!timedRequest(port, "SETUP;PING_\n",
                          [](const QByteArray &reply) { return reply.startsWith("SETUP;PING_;"); }))
            ++failed;
        benchCpu.addThisThread();
    });
    while (core.link.PingBusy == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> changesDuringScan;
    std::thread changer(
        [&] { changesDuringScan = latenciesOf("IOMUT;AAAAA;;1\n", IsOk, DuringScanChanges, 0); });
    const std::vector<double> checksDuringScan =
        latenciesOf("CHECK\n", IsCheckReply, DuringScanChecks, 0);
    changer.join();
    const bool scanStillRunning = core.link.PingBusy != 0;
    scan.join();
    ++requests;

    server.stop();
    if (pty) {
        draining = false;
        drain.join();
    }
    const double serverCpuMs = processCpuMs() - cpuStart - benchCpu.ms();

    // Figures and their floors.
    const double frameLineMs = device.lineTimeMs(MuteFrameBytes);
    const double latencyFloor = PauseBeforeDispatchMs + RtsPausesMs + frameLineMs;
    const double median = percentile(latencies, 0.5);
    const double p99 = percentile(latencies, 0.99);

    const double linkLimit = 1000.0 / (RtsPausesMs + frameLineMs);
    const double throughputRatio = framesPerSecond / linkLimit;
    double meanSleep = 0.0;
    for (double ms : sleeps)
        meanSleep += ms / double(sleeps.size());
    const double machineLimit = 1000.0 / (2 * meanSleep + frameLineMs);
    const double checkMedian = percentile(checkLatencies, 0.5);
    const double checkRoundTrip = checkMedian - PauseBeforeDispatchMs;
    const double checkLimit = CheckClients * 1000.0 / (PauseBeforeDispatchMs + checkRoundTrip);

    std::printf("Sorvane bench: command server on 127.0.0.1:%u, device %s\n", unsigned(port),
                qPrintable(device.description()));
    std::printf("latency floor = %.0f ms pause + %.0f ms RTS pauses + %.3f ms line time; "
                "link limit = one %lld-byte frame per %.3f ms;\n"
                "CHECK rate limit = %d clients / (%.0f ms pause + %.2f ms round trip)\n\n",
                PauseBeforeDispatchMs, RtsPausesMs, frameLineMs,
                static_cast<long long>(MuteFrameBytes), RtsPausesMs + frameLineMs, CheckClients,
                PauseBeforeDispatchMs, checkRoundTrip);
    printRow("measure", "figure", "floor/limit", "ratio", "target", "result");
    printRow("latency median (IOMUT, 200 req)", number(median, 2) + " ms",
             number(latencyFloor, 2) + " ms", "+" + number(median - latencyFloor, 2) + " ms",
             "<= +" + number(LatencyTargetMs, 1) + " ms",
             median - latencyFloor <= LatencyTargetMs ? "OK" : "MISS");
    printRow("latency 99th percentile", number(p99, 2) + " ms", number(latencyFloor, 2) + " ms",
             "+" + number(p99 - latencyFloor, 2) + " ms", "-", "");
    printRow("throughput (16 clients, 1 frame)", number(framesPerSecond, 1) + " /s",
             number(linkLimit, 1) + " /s", number(throughputRatio, 3),
             ">= " + number(ThroughputTarget, 2),
             throughputRatio >= ThroughputTarget ? "OK" : "MISS");
    printRow("4 ms sleep: median", number(percentile(sleeps, 0.5), 2) + " ms",
             number(RtsPauseMs, 2) + " ms",
             "+" + number(percentile(sleeps, 0.5) - RtsPauseMs, 2) + " ms", "-", "");
    printRow("4 ms sleep: mean", number(meanSleep, 2) + " ms", number(RtsPauseMs, 2) + " ms",
             "+" + number(meanSleep - RtsPauseMs, 2) + " ms", "-", "");
    printRow("4 ms sleep: longest", number(percentile(sleeps, 1.0), 2) + " ms",
             number(RtsPauseMs, 2) + " ms",
             "+" + number(percentile(sleeps, 1.0) - RtsPauseMs, 2) + " ms", "-", "");
    printRow("throughput vs this machine's sleeps", number(framesPerSecond, 1) + " /s",
             number(machineLimit, 1) + " /s", number(framesPerSecond / machineLimit, 3), "-", "");
    printRow("CHECK latency median (1 client)", number(checkMedian, 2) + " ms",
             number(PauseBeforeDispatchMs, 2) + " ms", "+" + number(checkRoundTrip, 2) + " ms", "-",
             "");
    printRow("CHECK rate (64 clients at once)", number(checksPerSecond, 1) + " /s",
             number(checkLimit, 1) + " /s", number(checksPerSecond / checkLimit, 3),
             ">= " + number(CheckRateTarget, 0) + " /s",
             checksPerSecond >= CheckRateTarget ? "OK" : "MISS");
    const double readbackFloor = PauseBeforeDispatchMs + BandPauseMs;
    const double readbackMedian = percentile(readbackLatencies, 0.5);
    printRow("CLIEN;EEQ21 latency median", number(readbackMedian, 2) + " ms",
             number(readbackFloor, 2) + " ms",
             "+" + number(readbackMedian - readbackFloor, 2) + " ms", "-", "");
    const double readbackLimit =
        CheckClients * 1000.0 / (PauseBeforeDispatchMs + BandPauseMs / 2 + checkRoundTrip);
    printRow("read-back rate (64 clients at once)", number(readbacksPerSecond, 1) + " /s",
             number(readbackLimit, 1) + " /s", number(readbacksPerSecond / readbackLimit, 3), "-",
             "");
    const double checkDuringChanges = percentile(checksDuringChanges, 0.5);
    printRow("CHECK beside 256 EQ changes, median", number(checkDuringChanges, 2) + " ms",
             number(PauseBeforeDispatchMs, 2) + " ms",
             "+" + number(checkDuringChanges - PauseBeforeDispatchMs, 2) + " ms", "-", "");
    const double checkDuringScan = percentile(checksDuringScan, 0.5);
    printRow("CHECK during a scan, median", number(checkDuringScan, 2) + " ms",
             number(PauseBeforeDispatchMs, 2) + " ms",
             "+" + number(checkDuringScan - PauseBeforeDispatchMs, 2) + " ms", "-", "");
    const double changeCeiling = latencyFloor + UnansweredProbeMs + RtsPausesMs;
    const double longestChange = percentile(changesDuringScan, 1.0);
    printRow("change during a scan, median", number(percentile(changesDuringScan, 0.5), 2) + " ms",
             number(latencyFloor, 2) + " ms", "-", "-", "");
    printRow("change during a scan, longest", number(longestChange, 2) + " ms",
             number(changeCeiling, 2) + " ms", number(longestChange / changeCeiling, 3),
             "<= one probe", longestChange <= changeCeiling + LatencyTargetMs * 4 ? "OK" : "MISS");
    if (!scanStillRunning)
        std::printf("note: the scan ended before the requests made during it were done\n");
    printRow("threads: idle", QString::number(idleThreads), "-", "-", "-", "");
    printRow("threads: 64 CHECK clients, server", QString::number(loadServerThreads), "-", "-", "-",
             "");
    printRow("threads: 64 CHECK clients, process", QString::number(loadThreads), "-", "-", "-", "");
    printRow("resident memory (VmRSS)", number(double(statusValue("VmRSS")) / 1024.0, 1) + " MiB",
             "-", "-", "-", "");
    printRow("peak resident memory (VmHWM)",
             number(double(statusValue("VmHWM")) / 1024.0, 1) + " MiB", "-", "-", "-", "");
    printRow("server CPU time per request", number(serverCpuMs / requests.load(), 3) + " ms", "-",
             "-", "-", "");
    std::printf("\n%d requests, %d failed", requests.load(), failed.load());
    if (pty)
        std::printf(", %lld bytes reached the device", static_cast<long long>(drainedBytes.load()));
    std::printf("; rates counted over the middle %.0f%% of the replies; CPU and the server's "
                "threads exclude the bench's own client, drain, probe and sampling threads\n",
                SteadyShare * 100.0);
    return 0;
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
