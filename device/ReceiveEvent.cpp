/*
 * Takes each nonempty read of the port and sorts it by size alone: a settings page is stored and
 * sets DumpArrived, while a shorter chunk that ends a frame may record a probe answer in
 * PingReply.
 */
#include "ReceiveEvent.h"

#include "DeviceLink.h"
#include "FrameText.h"
#include "SettingsPages.h"

namespace {
constexpr qsizetype LongPageMin = 1001;
constexpr qsizetype ShortPageMin = 501;
// An answer too short to carry an id still ends a probe's wait, as no device's.
constexpr quint8 UnreadableId = 0xFE;
} // namespace

void ReadPort(DeviceLink &link, SerialPort &port)
{
    const QByteArray chunk = port.readPending();
    if (!chunk.isEmpty())
        chunkReceived(link, chunk);
}

void chunkReceived(DeviceLink &link, const QByteArray &chunk)
{
    link.lamps.BlinkDeviceLed(LampMode::Blink);
    link.SerialActivity = 1;

    // A 600-byte chunk is stored as the short page and a 1200-byte one as the long page; either
    // returns before the probe check.
    if (chunk.size() >= ShortPageMin) {
        link.pages.store(chunk.size() >= LongPageMin ? SettingsPages::DumpBufferLong
                                                     : SettingsPages::DumpBufferShort,
                         chunk);
        link.lamps.BlinkRS232Led(LampMode::Blink);
        link.DumpArrived = 1;
        return;
    }

    for (qsizetype i = 0; i < chunk.size(); ++i)
        link.lamps.BlinkRS232Led(LampMode::Blink);

    if (chunk.endsWith(EndOfFrame) && link.PingReply == 0) {
        // The id is stored plus one, so zero keeps meaning no answer: id 05 gives 6. Only the
        // first answer counts until PingReply is reset.
        link.PingReply = chunk.size() > FrameIdOffset + 1 ? quint8(quint8(chunk[FrameIdOffset]) + 1)
                                                          : UnreadableId;
    }
}
