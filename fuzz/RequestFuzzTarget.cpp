// Fuzz target over the request handler: one input is one request line, run
// through the real dispatcher, command rows and builders on a fake port that
// records what is written and answers nothing; probes and page requests do not
// wait for the answer that never comes. Besides the sanitizers' reports
// it stops at any frame that would put a malformed message on the line, any
// write outside raised RTS, and any reply that breaks the one-line framing.

#include "CommandHandler.h"
#include "Core.h"
#include "ReceiveEvent.h"
#include "support/Frames.h"
#include "support/PagePacking.h"
#include "support/ServicesRig.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The server closes the connection without a reply on a longer line.
constexpr qsizetype MaxLineLength = 16384;
constexpr AnswerWait NoWait{std::chrono::milliseconds(0), 0, std::chrono::milliseconds(0)};

[[noreturn]] void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "request fuzz target: %s: %s\n", what, detail.toHex(' ').constData());
    std::abort();
}

void checkFrame(const QByteArray &frame)
{
    // An empty write puts nothing on the line (an unknown sum-gain selector).
    if (!frame.isEmpty() && !isWellFormedFrame(frame))
        fail("malformed frame", frame);
}

void checkPort(const QList<FakePortLog::Event> &events)
{
    using Op = FakePortLog::Op;
    bool raised = false;
    for (const FakePortLog::Event &event : events) {
        switch (event.op) {
        case Op::RtsOn:
            if (raised)
                fail("RTS raised twice", {});
            raised = true;
            break;
        case Op::RtsOff:
            if (!raised)
                fail("RTS lowered while low", {});
            raised = false;
            break;
        case Op::Write:
            if (!raised)
                fail("write with RTS low", event.bytes);
            checkFrame(event.bytes);
            break;
        default:
            break;
        }
    }
    if (raised)
        fail("RTS left raised", {});
}

void checkReplies(const QList<QByteArray> &lines)
{
    // At most the early error and one reply; a failed row may close without any.
    if (lines.size() > 2 || (lines.size() == 2 && lines[0] != ReplySplitError))
        fail("more lines than one request gets", lines.join('|'));
    for (const QByteArray &line : lines)
        if (line.contains('\n'))
            fail("a reply that is more than one line", line);
}

// A settings page of each size, with every byte value, so read-back rows have
// real dumps to read.
QByteArray unpackedPage(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 37 + 11);
    return bytes;
}

struct FuzzRig
{
    FuzzRig()
    {
        rig.link.rtsSettle = std::chrono::milliseconds(0);
        // Probes and page requests look once for the answer that never comes.
        rig.link.probeWait = NoWait;
        rig.link.pageWait = NoWait;
        chunkReceived(rig.link, PackSettingsPage(0, unpackedPage(UnpackedPage0Size)));
        chunkReceived(rig.link, PackSettingsPage(0, unpackedPage(UnpackedPage1Size)));
    }

    // Only what one request may change is set back, so inputs do not depend
    // on the ones before them.
    void reset()
    {
        rig.port->clear();
        rig.messages.clear();
        rig.link.setDeviceId(QStringLiteral("00 "));
        for (StatusText text : {StatusText::lbPanel0, StatusText::lbPanel1, StatusText::lbPanel2})
            rig.texts.setText(text, {});
    }

    ServicesRig rig;
    CommandHandler handler{rig.services, AllCommandRows(), std::chrono::milliseconds(0)};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Made once and never destroyed: the device thread runs until the process ends.
    static FuzzRig *const fuzz = new FuzzRig;

    // The server dispatches what comes before the line feed.
    QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype lineEnd = line.indexOf('\n');
    if (lineEnd >= 0)
        line.truncate(lineEnd);
    if (line.size() > MaxLineLength)
        return 0;

    fuzz->reset();
    checkReplies(repliesTo(fuzz->handler, line));
    checkPort(fuzz->rig.port->events());
    return 0;
}
