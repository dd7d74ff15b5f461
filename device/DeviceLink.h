#pragma once

#include "DeviceThread.h"
#include "Dropped.h"
#include "Lamps.h"
#include "SendFrame.h"
#include "StatusTexts.h"

#include <QMutex>
#include <QScopeGuard>
#include <QString>
#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <utility>

class SettingsPages;

// Shown when the serial device cannot be opened or has gone away.
inline constexpr const char *PortNotFound = "RS232 not found! Select an other port.";

// How long a request waits for the device's answer: a fixed wait, then up to
// `pauses` pauses until the answer's flag is set, looking for it after each.
struct AnswerWait
{
    std::chrono::milliseconds fixed;
    int pauses;
    std::chrono::milliseconds pause;
};
inline constexpr AnswerWait ProbeWait{std::chrono::milliseconds(175), 15,
                                      std::chrono::milliseconds(10)};
inline constexpr AnswerWait PageWait{std::chrono::milliseconds(550), 150,
                                     std::chrono::milliseconds(10)};

// The link to the processors on the serial port: its thread, the selected device,
// the flags that the device's answers set, and the state they show.
class DeviceLink
{
public:
    DeviceLink(DeviceThread::PortFactory makePort, Lamps &lamps, StatusTexts &texts,
               SettingsPages &pages);

    // Runs job(port) on the device thread and waits for it (see DeviceThread).
    // `stop` is the stop of the request the job belongs to: a job dropped before
    // its turn does not run (WorkDropped instead), and every wait inside it ends
    // at that stop.
    template <class Job> auto run(Job &&job, const std::stop_token &stop)
    {
        return m_thread.run([this, &job, &stop](SerialPort &port) {
            ThrowIfDropped(stop);
            const std::stop_token outer = std::exchange(m_jobStop, stop);
            const auto restore = qScopeGuard([&] { m_jobStop = outer; });
            try {
                return job(port);
            } catch (const DeviceGone &) {
                reportGone();
                throw;
            }
        });
    }
    // Queues job(port) there without waiting; false when the thread refuses it.
    // Such a job belongs to no request, so it must not send or wait for the device.
    bool post(DeviceThread::Job job);

    // Within a job: sends one frame with RTS raised around it (SendFrame). An
    // answer that a request cut short by a stop still owes is taken off the line
    // first and dropped, so no job reads another's answer: that wait ends once the
    // answer has come, when its window is over, or at the stop of the job, which
    // then sends nothing. A failed send shows the link as down.
    void send(SerialPort &port, const QString &frameText);
    // A stop cut a request short after it went out: the device may still answer
    // it until `until`.
    void owesAnswer(std::chrono::steady_clock::time_point until);
    // The link is down: the serial lamp and a status check both say so.
    void reportLinkDown();

    // Opening and closing the port, within a job: nothing owed on the port before
    // ever comes in after either.
    void openPort(SerialPort &port, const QString &name);
    void closePort(SerialPort &port);

    // "00 " to "0F " for devices 1 to 16, empty while none is selected.
    QString DeviceId() const;
    void setDeviceId(const QString &id);
    // "F0 00 20 32 " + DeviceId + "0E ", read at the moment a frame is composed.
    QString FrameHead() const;

    Lamps &lamps;
    StatusTexts &texts;
    SettingsPages &pages;

    std::atomic<quint8> SerialActivity{0};
    std::atomic<quint8> DumpArrived{0};
    std::atomic<quint8> PingReply{0};
    std::atomic<quint8> PingBusy{0};
    // RTS settle time of every frame the builders send. A rig whose port is no
    // line at all sets 0, so it is not held up by pauses nothing needs.
    std::atomic<std::chrono::milliseconds> rtsSettle{RtsSettle};
    // The waits for a probe's and a settings page's answer. A rig whose fake port
    // answers at once shortens them; set before the first request, as the jobs
    // read them unlocked.
    AnswerWait probeWait = ProbeWait;
    AnswerWait pageWait = PageWait;

private:
    // The device went away: shown as a failed open is, so a status check tells
    // and the user knows to pick a device again.
    void reportGone();

    void dropOwedAnswer(SerialPort &port);

    mutable QMutex m_idMutex;
    QString m_deviceId;
    // Device thread only.
    std::optional<std::chrono::steady_clock::time_point> m_answerOwedUntil;
    // The stop of the job that runs now.
    std::stop_token m_jobStop;
    DeviceThread m_thread;
};
