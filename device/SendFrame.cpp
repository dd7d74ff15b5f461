#include "SendFrame.h"

#include "FrameText.h"

#include <QThread>

namespace {
constexpr int RtsSettleMs = 4;
}

void SendFrame(SerialPort &port, const QString &frameText)
{
    port.setRts(true);
    try {
        QThread::msleep(RtsSettleMs);
        port.write(HexTextToBytes(frameText));
        port.waitForWriteCompletion();
        QThread::msleep(RtsSettleMs);
    } catch (...) {
        // Do not leave the line raised after a failed send; the original failure
        // is what the caller must see.
        try {
            port.setRts(false);
        } catch (const PortError &) {
        }
        throw;
    }
    port.setRts(false);
}
