#pragma once

#include <QHostAddress>
#include <QList>
#include <QStringList>

// One network interface as the address list sees it.
struct InterfaceAddresses
{
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The IPv4 addresses of these interfaces, loopback aside, in the given order.
QStringList IPv4AddressesOf(const QList<InterfaceAddresses> &interfaces);
// The same for the computer's interfaces, in the system's order.
QStringList LocalIPv4Addresses();
