#include "DeviceLink.h"

#include "FrameText.h"

#include <algorithm>

namespace {
// How often the link looks whether an owed answer has come.
constexpr std::chrono::milliseconds OwedAnswerLook{10};
} // namespace

DeviceLink::DeviceLink(DeviceThread::PortFactory makePort, Lamps &lamps, StatusTexts &texts,
                       SettingsPages &pages)
    : lamps(lamps)
    , texts(texts)
    , pages(pages)
    , m_thread(std::move(makePort))
{}

QString DeviceLink::DeviceId() const
{
    QMutexLocker lock(&m_idMutex);
    return m_deviceId;
}

void DeviceLink::setDeviceId(const QString &id)
{
    QMutexLocker lock(&m_idMutex);
    m_deviceId = id;
}

QString DeviceLink::FrameHead() const
{
    return FrameHeadOf(DeviceId());
}

bool DeviceLink::post(DeviceThread::Job job)
{
    return m_thread.post([this, job = std::move(job)](SerialPort &port) {
        try {
            job(port);
        } catch (const DeviceGone &) {
            reportGone();
        }
    });
}

void DeviceLink::reportGone()
{
    lamps.setColour(Lamp::LEDRS232, LampColour::Red);
    texts.setText(StatusText::lbPanel2, PortNotFound);
}

void DeviceLink::send(SerialPort &port, const QString &frameText, const std::stop_token &stop)
{
    dropOwedAnswer(port, stop);
    SendFrame(port, frameText, rtsSettle);
}

void DeviceLink::owesAnswer(std::chrono::steady_clock::time_point until)
{
    m_answerOwedUntil = until;
}

void DeviceLink::dropOwedAnswer(SerialPort &port, const std::stop_token &stop)
{
    if (!m_answerOwedUntil)
        return;
    // Nothing comes in on a closed port; a frame's end is the answer's end.
    while (port.isOpen() && !port.peekPending().endsWith(EndOfFrame)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *m_answerOwedUntil - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // A drop leaves the answer owed, for the next request that sends.
        SleepUnlessDropped(std::min(left, OwedAnswerLook), stop);
    }
    if (port.isOpen())
        port.readPending();
    m_answerOwedUntil.reset();
}
