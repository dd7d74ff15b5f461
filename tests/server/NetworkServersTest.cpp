#include "NetworkServers.h"

#include "Core.h"
#include "support/FakeSerialPort.h"
#include "support/LoopbackTools.h"
#include "support/RecordingMessages.h"
#include "support/SharedPort.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

using loopback::Timeout;

// Both servers around a core with a fake port, with an address list and a
// selection the test controls.
struct ServersRig
{
    ServersRig()
        : servers(NetworkServers::Context{core.lamps, messages, core.requestHandler(),
                                          [this] { return addresses; },
                                          [this] {
                                              ++selectionReads;
                                              return selected;
                                          },
                                          [this](const QString &address) {
                                              replacedBy = address;
                                              ++saves;
                                          }})
    {}

    Argb networkColour() const { return core.lamps.state(Lamp::LEDNetzwerk).colour; }

    RecordingMessages messages;
    Core core{[] { return std::make_unique<FakeSerialPort>(std::make_shared<FakePortLog>()); },
              messages};
    QStringList addresses{QStringLiteral("127.0.0.1")};
    QString selected = QStringLiteral("127.0.0.1");
    int selectionReads = 0;
    int saves = 0;
    QString replacedBy;
    NetworkServers servers;
};

// A client socket on loopback that collects the answers it gets.
struct DiscoveryClient
{
    DiscoveryClient()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams())
                answers.push_back(socket.receiveDatagram().data());
        });
    }
    void send(const QByteArray &payload, quint16 port)
    {
        socket.writeDatagram(payload, QHostAddress::LocalHost, port);
    }

    QUdpSocket socket;
    QList<QByteArray> answers;
};

TEST(NetworkServersTest, BothServersStartOnThePortAndTheLampEndsLime)
{
    ServersRig rig;
    QString address = QStringLiteral("127.0.0.1");
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);

    EXPECT_TRUE(rig.servers.discoveryListening());
    EXPECT_EQ(rig.servers.commandServerPort(), port);
    EXPECT_EQ(rig.networkColour(), LampColour::Lime);
    EXPECT_TRUE(rig.messages.boxes().isEmpty());
    EXPECT_EQ(rig.saves, 0);

    EXPECT_TRUE(loopback::request(port, "check\n").startsWith("CHECK;1;2.7.0.0;"));
    EXPECT_EQ(loopback::request(port, "NOTE_;MSG__;hello\n"), "#Client data ok\r\n");
    EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel2), "HELLO");
}

TEST(NetworkServersTest, DiscoveryAnswersOnlyTheExactRequestWithTheSelectedAddress)
{
    ServersRig rig;
    QString address = QStringLiteral("127.0.0.1");
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(rig.servers.discoveryListening());

    // Datagrams are handled in arrival order, so once the exact request that
    // follows each near miss has been answered, the near miss was ignored.
    const QByteArray nearMisses[] = {
        "SORVANE.CL\r\n",
        QByteArray("SORVANE.CL\0", 11),
        "SORVANE.CL ",
        "sorvane.cl",
        "SORVANE.C",
        " SORVANE.CL",
        "",
    };
    DiscoveryClient client;
    for (const QByteArray &miss : nearMisses) {
        client.answers.clear();
        client.send(miss, port);
        client.send("SORVANE.CL", port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.answers.isEmpty(); }, Timeout))
            << miss.toHex().constData();
        EXPECT_EQ(client.answers, QList<QByteArray>{"127.0.0.1"}) << miss.toHex().constData();
    }
}

TEST(NetworkServersTest, ABurstOfRequestsIsAnsweredInFullTurnByTurn)
{
    ServersRig rig;
    QString address;
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);

    // More than are taken in one turn, all waiting before the first is read.
    constexpr int Burst = 100;
    DiscoveryClient client;
    for (int i = 0; i < Burst; ++i)
        client.send("SORVANE.CL", port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.answers.size() == Burst; }, Timeout))
        << client.answers.size();
}

TEST(NetworkServersTest, DiscoveryWithoutASelectedAddressIsNotAnswered)
{
    ServersRig rig;
    rig.selected.clear();
    QString address;
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);

    DiscoveryClient client;
    client.send("SORVANE.CL", port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.selectionReads == 1; }, Timeout));
    rig.selected = QStringLiteral("127.0.0.1");
    client.send("SORVANE.CL", port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.answers.isEmpty(); }, Timeout));
    EXPECT_EQ(client.answers, QList<QByteArray>{"127.0.0.1"});
}

TEST(NetworkServersTest, AStoredAddressThatIsGoneIsReplacedByTheFirstAndSaved)
{
    ServersRig rig;
    QString address = QStringLiteral("10.99.99.99");
    ASSERT_NE(loopback::startOnSharedPort(rig.servers, address, rig.messages), 0);
    EXPECT_EQ(rig.replacedBy, "127.0.0.1");
    EXPECT_EQ(rig.saves, 1);
    EXPECT_TRUE(rig.messages.boxes().isEmpty());
    EXPECT_EQ(rig.networkColour(), LampColour::Lime);
}

TEST(NetworkServersTest, WithoutAddressesTheStoredAddressIsKept)
{
    ServersRig rig;
    rig.addresses.clear();
    QString address;
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);
    EXPECT_EQ(rig.saves, 0);
    // An empty address listens on every interface.
    EXPECT_EQ(rig.servers.commandServerPort(), port);
}

TEST(NetworkServersTest, APortTakenForUdpIsReportedAndTheCommandServerIsNotStarted)
{
    ServersRig rig;
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress::AnyIPv4, 0));
    const quint16 port = other.localPort();

    QString address = QStringLiteral("127.0.0.1");
    rig.servers.StartNetworkServers(address, port);

    ASSERT_EQ(rig.messages.boxes().size(), 1);
    EXPECT_TRUE(rig.messages.boxes()[0].startsWith("UDP Exception message = "));
    EXPECT_GT(rig.messages.boxes()[0].size(), QStringLiteral("UDP Exception message = ").size());
    EXPECT_EQ(rig.networkColour(), LampColour::Red);
    EXPECT_FALSE(rig.servers.discoveryListening());
    EXPECT_FALSE(rig.servers.commandServerListening());
}

TEST(NetworkServersTest, AFailedUdpRestartLeavesThePreviousCommandServerRunning)
{
    ServersRig rig;
    QString address = QStringLiteral("127.0.0.1");
    const quint16 first = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(first, 0);
    ASSERT_EQ(rig.servers.commandServerPort(), first);

    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress::AnyIPv4, 0));
    const quint16 second = other.localPort();
    rig.servers.StartNetworkServers(address, second);

    EXPECT_EQ(rig.networkColour(), LampColour::Red);
    EXPECT_EQ(rig.servers.commandServerPort(), first);
    EXPECT_TRUE(loopback::request(first, "CHECK\n").startsWith("CHECK;1;"));
}

TEST(NetworkServersTest, AnAddressNotOfThisComputerIsReportedWithTheAddress)
{
    // A documentation address (binding to it fails, nothing is ever sent) and a
    // hand-edited text that is no address at all.
    for (const QString text : {"192.0.2.1", "not.an.address"}) {
        ServersRig rig;
        rig.addresses.clear();
        QString address = text;
        rig.servers.StartNetworkServers(address, loopback::sharedPortCandidate());

        ASSERT_EQ(rig.messages.boxes().size(), 1) << text.toStdString();
        const QString box = rig.messages.boxes()[0];
        EXPECT_TRUE(box.startsWith("TCP Exception message = ")) << box.toStdString();
        EXPECT_TRUE(box.endsWith(" IP:" + text)) << box.toStdString();
        EXPECT_EQ(rig.networkColour(), LampColour::Red);
        EXPECT_FALSE(rig.servers.discoveryListening());
        EXPECT_FALSE(rig.servers.commandServerListening());
    }
}

TEST(NetworkServersTest, ARestartClosesOpenClientConnections)
{
    ServersRig rig;
    QString address = QStringLiteral("127.0.0.1");
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);

    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return idle.state() == QAbstractSocket::ConnectedState; }, Timeout));
    // Let the server take the connection before it is restarted.
    idle.write("NOTE_;MSG__;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.bytesToWrite() == 0; }, Timeout));

    const quint16 next = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(next, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle.state() == QAbstractSocket::UnconnectedState; },
                                Timeout));
    EXPECT_EQ(rig.servers.commandServerPort(), next);
    EXPECT_TRUE(loopback::request(next, "CHECK\n").startsWith("CHECK;1;"));
}

TEST(NetworkServersTest, StopEndsBothServers)
{
    ServersRig rig;
    QString address = QStringLiteral("127.0.0.1");
    const quint16 port = loopback::startOnSharedPort(rig.servers, address, rig.messages);
    ASSERT_NE(port, 0);
    rig.servers.stop();
    EXPECT_FALSE(rig.servers.discoveryListening());
    EXPECT_FALSE(rig.servers.commandServerListening());
    EXPECT_TRUE(loopback::portIsFree(port));
}

TEST(LocalIPv4AddressesTest, ListsNoLoopbackAndNoIPv6)
{
    for (const QString &text : LocalIPv4Addresses()) {
        const QHostAddress address(text);
        EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol) << text.toStdString();
        EXPECT_FALSE(address.isLoopback()) << text.toStdString();
    }
}

} // namespace
