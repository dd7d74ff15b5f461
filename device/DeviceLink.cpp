#include "DeviceLink.h"

#include "FrameText.h"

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
