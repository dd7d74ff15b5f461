#pragma once

#include "SerialPort.h"

#include <QString>

// Writes one frame with RTS raised around it: RTS on, 4 ms, the bytes, wait until
// they are out, 4 ms, RTS off. Runs on the device thread.
void SendFrame(SerialPort &port, const QString &frameText);
