#include "LocalAddresses.h"

#include <gtest/gtest.h>

namespace {

QList<QHostAddress> Addresses(std::initializer_list<const char *> texts)
{
    QList<QHostAddress> result;
    for (const char *text : texts)
        result.push_back(QHostAddress(QString::fromLatin1(text)));
    return result;
}

TEST(LocalAddressesTest, ListsTheIPv4AddressesOfEveryInterfaceButLoopbackInOrder)
{
    const QList<InterfaceAddresses> interfaces = {
        {true, Addresses({"127.0.0.1", "::1"})},
        {false, Addresses({"192.168.1.20", "fe80::1", "10.0.0.7"})},
        // A loopback address on an interface that is not flagged as loopback.
        {false, Addresses({"127.0.1.1"})},
        {false, {}},
        {false, Addresses({"2001:db8::5", "172.16.3.4"})},
        // Flagged as loopback: left out whatever it carries.
        {true, Addresses({"10.9.9.9"})},
    };
    EXPECT_EQ(IPv4AddressesOf(interfaces), (QStringList{"192.168.1.20", "10.0.0.7", "172.16.3.4"}));
    EXPECT_TRUE(IPv4AddressesOf({}).isEmpty());
}

// The computer's own list follows the same rule.
TEST(LocalAddressesTest, TheComputersListHasNoLoopbackAndNoIPv6)
{
    for (const QString &text : LocalIPv4Addresses()) {
        const QHostAddress address(text);
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol) << text.toStdString();
        EXPECT_FALSE(address.isLoopback()) << text.toStdString();
    }
}

} // namespace
