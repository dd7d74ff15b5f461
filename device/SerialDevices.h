#pragma once

#include <QStringList>
#include <functional>

// The computer's serial devices by device path ("/dev/ttyUSB0"), in the order the
// system lists them.
QStringList SerialDevices();

// How the window gets that list; tests hand it a fixed one.
using SerialDeviceLister = std::function<QStringList()>;
