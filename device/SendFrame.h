#pragma once

#include "SerialPort.h"

#include <QString>
#include <chrono>

// How long RTS stands before the first byte and after the last one.
inline constexpr std::chrono::milliseconds RtsSettle{4};

// Writes one frame with RTS raised around it: RTS on, the settle time, the bytes,
// wait until they are out, the settle time, RTS off. Runs on the device thread.
void SendFrame(SerialPort &port, const QString &frameText,
               std::chrono::milliseconds settle = RtsSettle);
