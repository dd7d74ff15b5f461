/*
 * Lists the computer's IPv4 addresses as text, loopback aside. LocalIPv4Addresses copies each
 * system interface's loopback flag and addresses into plain records. IPv4AddressesOf filters those
 * records, so the filter can also be fed made-up interfaces.
 */
#include "LocalAddresses.h"

#include <QNetworkInterface>

QStringList IPv4AddressesOf(const QList<InterfaceAddresses> &interfaces)
{
    QStringList result;
    for (const InterfaceAddresses &iface : interfaces) {
        if (iface.loopback)
            continue;
        for (const QHostAddress &ip : iface.addresses) {
            // Skips loopback addresses even on an interface not flagged as loopback.
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                result.push_back(ip.toString());
        }
    }
    return result;
}

QStringList LocalIPv4Addresses()
{
    QList<InterfaceAddresses> interfaces;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        InterfaceAddresses &entry = interfaces.emplace_back();
        entry.loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &address : iface.addressEntries())
            entry.addresses.push_back(address.ip());
    }
    return IPv4AddressesOf(interfaces);
}
