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
    // The port has closed itself.
    m_answerOwedUntil.reset();
    reportLinkDown();
    texts.setText(StatusText::lbPanel2, PortNotFound);
}

void DeviceLink::reportLinkDown()
{
    lamps.setColour(Lamp::LEDRS232, LampColour::Red);
    SerialActivity = 0;
}

void DeviceLink::send(SerialPort &port, const QString &frameText)
{
    dropOwedAnswer(port);
    try {
        SendFrame(port, frameText, rtsSettle);
    } catch (const PortError &) {
        reportLinkDown();
        throw;
    }
}

void DeviceLink::openPort(SerialPort &port, const QString &name)
{
    m_answerOwedUntil.reset();
    port.open(name);
}

void DeviceLink::closePort(SerialPort &port)
{
    m_answerOwedUntil.reset();
    port.close();
}

void DeviceLink::owesAnswer(std::chrono::steady_clock::time_point until)
{
    m_answerOwedUntil = until;
}

void DeviceLink::dropOwedAnswer(SerialPort &port)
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
        SleepUnlessDropped(std::min(left, OwedAnswerLook), m_jobStop);
    }
    if (port.isOpen())
        port.readPending();
    m_answerOwedUntil.reset();
    // A job dropped while the answer came sends nothing.
    ThrowIfDropped(m_jobStop);
}
