/*
 * Each helper hands one lambda to DeviceLink::run, which runs it on the SerialPort; IsPortOpen
 * returns the lambda's result.
 */
#include "PortJobs.h"

#include "DeviceLink.h"

void OpenPort(DeviceLink &link, const QString &name)
{
    link.run([&name](SerialPort &port) { port.open(name); }, {});
}

void ClosePort(DeviceLink &link)
{
    link.run([](SerialPort &port) { port.close(); }, {});
}

bool IsPortOpen(DeviceLink &link)
{
    return link.run([](SerialPort &port) { return port.isOpen(); }, {});
}
