#include "SendFrame.h"

#include "FrameText.h"

#include <QThread>

void SendFrame(SerialPort &port, const QString &frameText, std::chrono::milliseconds settle)
{
    port.setRts(true);
    try {
        QThread::msleep(settle.count());
        port.write(HexTextToBytes(frameText));
        port.waitForWriteCompletion();
        QThread::msleep(settle.count());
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
