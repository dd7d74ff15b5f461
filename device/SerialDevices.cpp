/*
 * Collects each available port's system location, as Qt reports it, into a list.
 */
#include "SerialDevices.h"

#include <QSerialPortInfo>

QStringList SerialDevices()
{
    QStringList paths;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        paths.push_back(info.systemLocation());
    return paths;
}
