// Fuzz target over what the processors send: one input is the bytes that come in
// on the serial line while a settings read, a probe of the selected device and a
// scan run, cut into the pieces that the port hands over; then every read-back
// line is answered from the pages they left. It runs the real command rows, link
// and receive event on a fake port. Besides the sanitizers' reports it stops at a
// reply that is not one line, and at flags, lamps, pages or replies that differ
// from what the bytes fed must give (worked out here apart from the receive
// event), which also shows that no page grew or shrank.
//
// An input is a script byte, then the pieces, each ended by the cut FF FF (no
// answer holds it: its data bytes are below 80). Each look at the port lets one
// piece arrive. Script byte: bits 0 to 3 the selected device's id, bit 7 no
// device selected; bits 4, 5 and 6 leave out the settings read, the probe of the
// selected device and the scan.

#include "CommandHandler.h"
#include "Core.h"
#include "DeviceRequests.h"
#include "EqReply.h"
#include "FrameText.h"
#include "support/Frames.h"
#include "support/ServicesRig.h"

#include <QByteArrayList>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const QByteArray Cut = QByteArray::fromHex("FFFF");
constexpr quint8 SelectedIdBits = 0x0F;
constexpr quint8 NoDeviceBit = 0x80;

// Looks without waiting, as many as the real waits make.
constexpr AnswerWait ProbeLooks{std::chrono::milliseconds(0), ProbeWait.pauses,
                                std::chrono::milliseconds(0)};
constexpr AnswerWait PageLooks{std::chrono::milliseconds(0), PageWait.pauses,
                               std::chrono::milliseconds(0)};

// The device requests in the order they run, each with the script bit that
// leaves it out.
enum class Kind { Read, Probe, Scan };
struct DeviceRequest
{
    Kind kind;
    quint8 leftOutBit;
    const char *line;
};
constexpr DeviceRequest Requests[] = {
    {Kind::Read, 0x10, "SETUP;READ_"},
    {Kind::Probe, 0x20, "SETUP;PINGT"},
    {Kind::Scan, 0x40, "SETUP;PING_"},
};

// The receive event's rules: a chunk is a page by its size, else a probe answer
// whose id follows F0 00 20 32.
constexpr qsizetype ShortPageMin = 501;
constexpr qsizetype LongPageMin = 1001;
constexpr qsizetype IdAt = 4;
constexpr quint8 UnreadableId = 0xFE;
// The function byte of the frames the link sends.
constexpr qsizetype FunctionAt = 6;
constexpr char ProbeFunction = 0x44;
constexpr char PageRequestFunction = 0x50;
constexpr int ScannedIds = 16;

const char *const Channels = "1234567890";
const char *const Outputs = "123456";
const char *const Bands = "123456789";

[[noreturn]] void fail(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "device fuzz target: %s: %s\n", what, detail.constData());
    std::abort();
}

void expect(bool holds, const char *what, const QByteArray &detail = {})
{
    if (!holds)
        fail(what, detail);
}

bool isOneLine(const QByteArray &reply)
{
    return !reply.contains('\n') && !reply.contains('\r');
}

QList<QByteArray> piecesOf(QByteArrayView bytes)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (qsizetype cut = bytes.indexOf(Cut); cut >= 0; cut = bytes.indexOf(Cut, from)) {
        pieces.push_back(bytes.sliced(from, cut - from).toByteArray());
        from = cut + Cut.size();
    }
    pieces.push_back(bytes.sliced(from).toByteArray());
    return pieces;
}

// Every read-back line but the bands': the setup page's, and each output's and
// channel's.
QList<QByteArray> readbackLines()
{
    QList<QByteArray> lines{"CLIEN;SET11", "CLIEN;SETN1", "CLIEN;SETS1"};
    for (const char *c = Channels; *c; ++c)
        lines.push_back(QByteArray("CLIEN;GLD") + *c + *c);
    for (const char *c = Outputs; *c; ++c)
        lines.push_back(QByteArray("CLIEN;XOV") + *c + *c);
    for (const char *c = Channels; *c; ++c)
        lines.push_back(QByteArray("CLIEN;DEQ") + *c + *c);
    return lines;
}

// What the link must hold after the events seen so far.
struct Expected
{
    quint8 PingReply = 0;
    quint8 DumpArrived = 0;
    quint8 SerialActivity = 0;
    QByteArray longPage{SettingsPages::PageSize, '\0'};
    QByteArray shortPage{SettingsPages::PageSize, '\0'};
    Argb serialLamp = LampColour::LightGrey;
    Argb deviceLamp = LampColour::LightGrey;

    void received(const QByteArray &chunk)
    {
        if (chunk.isEmpty())
            return;
        SerialActivity = 1;
        deviceLamp = LampColour::Lime;
        if (chunk.size() >= ShortPageMin) {
            QByteArray &page = chunk.size() >= LongPageMin ? longPage : shortPage;
            const qsizetype stored = std::min(chunk.size(), page.size());
            page.replace(0, stored, chunk.first(stored));
            DumpArrived = 1;
        } else if (chunk.endsWith(char(0xF7)) && PingReply == 0) {
            PingReply = chunk.size() > IdAt + 1 ? quint8(quint8(chunk[IdAt]) + 1) : UnreadableId;
        }
    }
};

// One device job as the port saw it: the frame it sent, then its reads.
struct Job
{
    QByteArray frame;
    int reads = 0;
    bool answered = false;

    bool isProbe() const { return frame.at(FunctionAt) == ProbeFunction; }
    quint8 probedId() const { return quint8(frame.at(IdAt)); }
};

// Replays one request's port events on the expectation; returns its jobs.
QList<Job> replay(const QList<FakePortLog::Event> &events, Expected &expected)
{
    using Op = FakePortLog::Op;
    QList<Job> jobs;
    const auto finish = [&] {
        if (jobs.isEmpty())
            return;
        Job &job = jobs.back();
        job.answered = job.isProbe() ? int(expected.PingReply) == job.probedId() + 1
                                     : expected.DumpArrived != 0;
        if (job.isProbe() && job.answered)
            expected.serialLamp = LampColour::Lime;
    };
    for (const FakePortLog::Event &event : events) {
        if (event.op == Op::Write) {
            expect(isWellFormedFrame(event.bytes) && event.bytes.size() > FunctionAt,
                   "malformed frame", event.bytes.toHex(' '));
            expect(event.bytes.at(FunctionAt) == ProbeFunction ||
                       event.bytes.at(FunctionAt) == PageRequestFunction,
                   "a frame that is neither probe nor page request", event.bytes.toHex(' '));
            finish();
            jobs.push_back({event.bytes});
            (jobs.back().isProbe() ? expected.PingReply : expected.DumpArrived) = 0;
        } else if (event.op == Op::Read) {
            expect(!jobs.isEmpty(), "a read before any request");
            Job &job = jobs.back();
            const AnswerWait wait = job.isProbe() ? ProbeLooks : PageLooks;
            const quint8 flag = job.isProbe() ? expected.PingReply : expected.DumpArrived;
            expect(flag == 0, "looked again after the answer had come");
            expect(++job.reads <= wait.pauses + 1, "more reads than the wait has looks");
            expected.received(event.bytes);
        }
    }
    finish();
    return jobs;
}

QByteArray probeResult(const QList<Job> &probes)
{
    QByteArrayList answered;
    for (const Job &probe : probes)
        if (probe.answered)
            answered.push_back(QByteArray::number(probe.probedId() + 1));
    return answered.isEmpty() ? QByteArray(NoAnswer) : answered.join(':');
}

struct FuzzRig
{
    FuzzRig()
    {
        rig.link.rtsSettle = std::chrono::milliseconds(0);
        rig.link.probeWait = ProbeLooks;
        rig.link.pageWait = PageLooks;
    }

    // Everything that an input may change is set back, so inputs do not depend
    // on the ones before them.
    void reset(quint8 script, QList<QByteArray> pieces)
    {
        rig.port->clear();
        rig.port->scriptArrivals(std::move(pieces));
        rig.messages.clear();
        selected =
            script & NoDeviceBit ? std::nullopt : std::optional<quint8>(script & SelectedIdBits);
        rig.link.setDeviceId(selected ? ByteElement(*selected) : QString());
        rig.link.PingReply = 0;
        rig.link.DumpArrived = 0;
        rig.link.SerialActivity = 0;
        const QByteArray empty(SettingsPages::PageSize, '\0');
        rig.pages.store(SettingsPages::DumpBufferLong, empty);
        rig.pages.store(SettingsPages::DumpBufferShort, empty);
        rig.lamps.setColour(Lamp::LEDRS232, LampColour::LightGrey);
        rig.lamps.setColour(Lamp::LEDDCX, LampColour::LightGrey);
        rig.texts.setText(StatusText::lbPanel2, {});
        expected = {};
    }

    QByteArray replyTo(const QByteArray &line)
    {
        const QList<QByteArray> replies = repliesTo(handler, line);
        expect(replies.size() == 1, "not one reply line", line);
        expect(isOneLine(replies[0]), "a reply that is more than one line", replies[0]);
        return replies[0];
    }

    void run(const DeviceRequest &request)
    {
        const qsizetype seen = rig.port->events().size();
        if (request.kind == Kind::Read)
            expected.SerialActivity = 0;
        const QByteArray reply = replyTo(request.line);
        const QList<Job> jobs = replay(rig.port->events().mid(seen), expected);
        switch (request.kind) {
        case Kind::Read:
            checkRead(jobs);
            break;
        case Kind::Probe:
            checkProbe(jobs, reply);
            break;
        case Kind::Scan:
            checkScan(jobs, reply);
            break;
        }
        checkLink(request.line);
    }

    // Page 00, then page 01 only when page 00 came; the lamp turns red at the
    // first that does not.
    void checkRead(const QList<Job> &jobs)
    {
        const qsizetype requested = !selected ? 0 : jobs.value(0).answered ? 2 : 1;
        expect(jobs.size() == requested, "page requests other than page 00, then 01");
        if (!jobs.isEmpty() && !jobs.back().answered)
            expected.deviceLamp = LampColour::Red;
    }

    void checkProbe(const QList<Job> &jobs, const QByteArray &reply)
    {
        expect(jobs.size() == (selected ? 1 : 0), "not one probe");
        if (jobs.isEmpty())
            return;
        expect(jobs[0].probedId() == *selected, "the probe of another id");
        expected.deviceLamp = jobs[0].answered ? LampColour::Lime : LampColour::Red;
        expect(reply == "SETUP;PINGT;" + probeResult(jobs) + ';', "wrong probe reply", reply);
    }

    void checkScan(const QList<Job> &jobs, const QByteArray &reply)
    {
        expect(jobs.size() == ScannedIds, "not sixteen probes");
        for (int id = 0; id < ScannedIds; ++id)
            expect(jobs[id].isProbe() && jobs[id].probedId() == id, "probes out of order");
        const QByteArray result = probeResult(jobs);
        expect(reply == "SETUP;PING_;" + result + ';', "wrong scan reply", reply);
        expect(rig.texts.text(StatusText::lbPanel2) == result, "wrong scan text");
    }

    void checkLink(const char *after)
    {
        const DeviceLink &link = rig.link;
        expect(link.PingBusy == 0, "PingBusy left set", after);
        expect(link.PingReply == expected.PingReply, "wrong PingReply", after);
        expect(link.DumpArrived == expected.DumpArrived, "wrong DumpArrived", after);
        expect(link.SerialActivity == expected.SerialActivity, "wrong SerialActivity", after);
        expect(rig.lamps.state(Lamp::LEDRS232).colour == expected.serialLamp, "wrong serial lamp",
               after);
        expect(rig.lamps.state(Lamp::LEDDCX).colour == expected.deviceLamp, "wrong device lamp",
               after);
        expect(rig.pages.read([&](const QByteArray &longPage, const QByteArray &shortPage) {
            return longPage == expected.longPage && shortPage == expected.shortPage;
        }),
               "pages other than the chunks stored", after);
    }

    // The band lines pause after their reply to pace a client, so they are asked
    // of their builder alone; every other read-back goes through its row.
    void readBack()
    {
        for (const QByteArray &line : readbackLines()) {
            const QByteArray reply = replyTo(line);
            if (line == "CLIEN;SET11")
                expect(reply.endsWith(';' + QByteArray::number(expected.SerialActivity)),
                       "SET11 without the serial activity", reply);
        }
        for (const char *band = Bands; *band; ++band)
            for (const char *channel = Channels; *channel; ++channel) {
                QString reply;
                EqReply(rig.pages, QString(QLatin1Char(*channel)), QString(QLatin1Char(*band)),
                        reply);
                const QByteArray line = reply.toUtf8();
                expect(line.startsWith("CLIEN;EEQ") && isOneLine(line),
                       "a band reply that is not one line", line);
            }
    }

    ServicesRig rig;
    CommandHandler handler{rig.services, AllCommandRows(), std::chrono::milliseconds(0)};
    std::optional<quint8> selected;
    Expected expected;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Made once and never destroyed: the device thread runs until the process ends.
    static FuzzRig *const fuzz = new FuzzRig;
    if (size == 0)
        return 0;

    const quint8 script = data[0];
    fuzz->reset(script, piecesOf(QByteArrayView(data + 1, qsizetype(size - 1))));
    for (const DeviceRequest &request : Requests)
        if (!(script & request.leftOutBit))
            fuzz->run(request);
    fuzz->readBack();
    return 0;
}
