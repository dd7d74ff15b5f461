#include "DeviceLink.h"

#include "FrameText.h"

#include "SettingsPages.h"

namespace {
// A chunk is judged by its size alone: page 0 is the long dump, page 1 the short.
constexpr qsizetype LongPageMin = 1001;
constexpr qsizetype ShortPageMin = 501;
// Where an answer carries its device id, after F0 00 20 32.
constexpr qsizetype IdOffset = 4;
constexpr quint8 UnreadableId = 0xFE;
constexpr char EndOfFrame = char(0xF7);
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
    return QLatin1String(FrameStart) + DeviceId() + QLatin1String("0E ");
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
    texts.setText(StatusText::lbPanel2, "RS232 not found! Select an other port.");
}

void DeviceLink::ReadPort(SerialPort &port)
{
    const QByteArray chunk = port.readPending();
    if (!chunk.isEmpty())
        chunkReceived(chunk);
}

void DeviceLink::chunkReceived(const QByteArray &chunk)
{
    lamps.BlinkDeviceLed(LampMode::Blink);
    SerialActivity = 1;

    if (chunk.size() >= ShortPageMin) {
        pages.store(chunk.size() >= LongPageMin ? SettingsPages::DumpBufferLong
                                                : SettingsPages::DumpBufferShort,
                    chunk);
        lamps.BlinkRS232Led(LampMode::Blink);
        DumpArrived = 1;
        return;
    }

    for (qsizetype i = 0; i < chunk.size(); ++i)
        lamps.BlinkRS232Led(LampMode::Blink);

    if (chunk.endsWith(EndOfFrame) && PingReply == 0) {
        PingReply =
            chunk.size() > IdOffset + 1 ? quint8(quint8(chunk[IdOffset]) + 1) : UnreadableId;
    }
}
