#include "DeviceRequests.h"

#include "DeviceLink.h"
#include "FrameText.h"
#include "ParameterFrame.h"
#include "ReceiveEvent.h"
#include "SettingsPages.h"

#include <QScopeGuard>
#include <QStringList>

namespace {

constexpr const char *ProbeData = "44 00 00 ";
constexpr const char *SelectionData = "3F 04 00 ";
constexpr const char *PageRequestData = "50 01 00 ";
constexpr quint8 Pages[] = {0x00, 0x01};
constexpr int ScannedIds = 16;

// A probe carries the id it probes, not the selected one.
QString probeFrame(quint8 id)
{
    return FrameHeadOf(ByteElement(id)) + QLatin1String(ProbeData) + QLatin1String(FrameEnd);
}

// Without its id byte no device would take the frame as addressed to it.
QString selectedHead(const DeviceLink &link)
{
    const QString head = link.FrameHead();
    RequireDevice(head);
    return head;
}

// Takes the waiting bytes as one chunk only when they end a frame, so a page still
// on the line is not cut in two; the last look takes whatever waits.
void look(DeviceLink &link, SerialPort &port, bool last)
{
    if (last || port.peekPending().endsWith(EndOfFrame))
        ReadPort(link, port);
}

// Looks after the fixed wait and after every pause, so a late answer still counts.
// A dropped request ends at the next of these waits; the answer it no longer
// waits for is still owed within the wait's window.
void awaitAnswer(DeviceLink &link, SerialPort &port, AnswerWait wait,
                 const std::atomic<quint8> &flag, const std::stop_token &stop)
{
    const auto windowEnd = std::chrono::steady_clock::now() + wait.fixed + wait.pauses * wait.pause;
    try {
        SleepUnlessDropped(wait.fixed, stop);
        look(link, port, wait.pauses == 0);
        for (int pause = 1; pause <= wait.pauses && flag == 0; ++pause) {
            SleepUnlessDropped(wait.pause, stop);
            look(link, port, pause == wait.pauses);
        }
    } catch (const WorkDropped &) {
        link.owesAnswer(windowEnd);
        throw;
    }
}

// One job: the request of one page and the wait for it. True when a page arrived.
bool requestPage(DeviceLink &link, quint8 page, const std::stop_token &stop)
{
    return link.run(
        [&](SerialPort &port) {
            const QString frame = selectedHead(link) + QLatin1String(PageRequestData) +
                                  ByteElement(page) + QLatin1String(FrameEnd);
            link.DumpArrived = 0;
            link.send(port, frame);
            awaitAnswer(link, port, link.pageWait, link.DumpArrived, stop);
            const bool arrived = link.DumpArrived != 0;
            // Shown within the job, so the report of a later job is never overwritten.
            if (!arrived)
                link.lamps.BlinkDeviceLed(LampMode::RedFull);
            return arrived;
        },
        stop);
}

} // namespace

QString PingDevices(DeviceLink &link, qint32 id, const std::stop_token &stop)
{
    const quint8 probed = static_cast<quint8>(id);
    const bool answered = link.run(
        [&](SerialPort &port) {
            link.PingReply = 0;
            link.send(port, probeFrame(probed));
            awaitAnswer(link, port, link.probeWait, link.PingReply, stop);
            // Compared as integers, so id 255 never answers.
            const bool itsAnswer = int(link.PingReply) == probed + 1;
            // Shown within the job, so the report of a later job is never overwritten.
            if (itsAnswer)
                link.lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
            return itsAnswer;
        },
        stop);
    return answered ? QString::number(probed + 1) : QLatin1String(NoAnswer);
}

QString PingAllDevices(DeviceLink &link, const std::stop_token &stop)
{
    // Marks the whole scan, also when a probe fails, and counts scans, so one
    // that ends does not unmark another.
    ++link.PingBusy;
    const auto done = qScopeGuard([&link] { --link.PingBusy; });
    QStringList answered;
    for (int id = 0; id < ScannedIds; ++id) {
        const QString result = PingDevices(link, id, stop);
        if (result != QLatin1String(NoAnswer))
            answered.push_back(result);
    }
    const QString result =
        answered.isEmpty() ? QLatin1String(NoAnswer) : answered.join(QLatin1Char(':'));
    link.run([&](SerialPort &) { link.texts.setText(StatusText::lbPanel2, result.toLatin1()); },
             stop);
    return result;
}

void SendSelectionFrame(DeviceLink &link, const std::stop_token &stop)
{
    link.run(
        [&](SerialPort &port) {
            link.send(port,
                      selectedHead(link) + QLatin1String(SelectionData) + QLatin1String(FrameEnd));
        },
        stop);
}

void ReadDeviceDump(DeviceLink &link, const std::stop_token &stop)
{
    // Replies go on reading the pages of the last read until this one ends.
    SettingsPages::Read read(link.pages);
    link.SerialActivity = 0;
    try {
        for (const quint8 page : Pages)
            if (!requestPage(link, page, stop))
                return;
    } catch (const WorkDropped &) {
        // Its page 0 beside an older page 1 would be a dump the device never had.
        read.discard();
        throw;
    }
}
