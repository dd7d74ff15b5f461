#include "SendFrame.h"

#include "FrameText.h"

#include <thread>

namespace {

// The system wakes a sleeper a little late, every time; on a busy link that adds
// up to frames lost per second. So the last stretch of each pause is waited out
// awake: at most this long, only while a frame is being sent.
constexpr auto WakeEarly = std::chrono::microseconds(150);

void pause(std::chrono::milliseconds length)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + length;
    if (length > WakeEarly)
        std::this_thread::sleep_until(end - WakeEarly);
    while (Clock::now() < end)
        std::this_thread::yield();
}

} // namespace

void SendFrame(SerialPort &port, const QString &frameText, std::chrono::milliseconds settle)
{
    port.setRts(true);
    try {
        pause(settle);
        port.write(HexTextToBytes(frameText));
        port.waitForWriteCompletion();
        pause(settle);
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
