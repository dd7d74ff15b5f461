#include "Discovery.h"

#include "support/LoopbackTools.h"
#include "support/SharedPort.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

using loopback::Timeout;

// Discovery on a port of the system's choice, announcing an address the test
// controls.
struct DiscoveryRig
{
    // The port it listens on, 0 when the start failed.
    quint16 start() { return discovery.start(0) ? discovery.port() : 0; }

    QString selected = QStringLiteral("127.0.0.1");
    int selectionReads = 0;
    Discovery discovery{[this] {
        ++selectionReads;
        return selected;
    }};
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

TEST(DiscoveryTest, AnswersOnlyTheExactRequestWithTheSelectedAddress)
{
    DiscoveryRig rig;
    const quint16 port = rig.start();
    ASSERT_NE(port, 0);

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

TEST(DiscoveryTest, ABurstOfRequestsIsAnsweredInFullTurnByTurn)
{
    DiscoveryRig rig;
    const quint16 port = rig.start();
    ASSERT_NE(port, 0);

    // More than are taken in one turn, all waiting before the first is read.
    constexpr int Burst = 100;
    DiscoveryClient client;
    for (int i = 0; i < Burst; ++i)
        client.send("SORVANE.CL", port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.answers.size() == Burst; }, Timeout))
        << client.answers.size();
}

TEST(DiscoveryTest, WithoutASelectedAddressARequestIsNotAnswered)
{
    DiscoveryRig rig;
    rig.selected.clear();
    const quint16 port = rig.start();
    ASSERT_NE(port, 0);

    DiscoveryClient client;
    client.send("SORVANE.CL", port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.selectionReads == 1; }, Timeout));
    rig.selected = QStringLiteral("127.0.0.1");
    client.send("SORVANE.CL", port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.answers.isEmpty(); }, Timeout));
    EXPECT_EQ(client.answers, QList<QByteArray>{"127.0.0.1"});
}

// Another program that answers discovery on our port would announce itself in
// our place: even a socket that allows sharing makes the start fail.
TEST(DiscoveryTest, APortHeldByAnotherSocketFailsTheStartWithTheSystemsMessage)
{
    const QAbstractSocket::BindMode modes[] = {
        QAbstractSocket::DefaultForPlatform,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint,
    };
    for (const QAbstractSocket::BindMode mode : modes) {
        SCOPED_TRACE(int(mode));
        QUdpSocket other;
        ASSERT_TRUE(other.bind(QHostAddress::AnyIPv4, 0, mode));
        DiscoveryRig rig;
        EXPECT_FALSE(rig.discovery.start(other.localPort()));
        EXPECT_FALSE(rig.discovery.isListening());
        EXPECT_FALSE(rig.discovery.errorString().isEmpty());
    }
}

TEST(DiscoveryTest, AStartOnAnotherPortLetsTheOldOneGoAndStopEndsIt)
{
    DiscoveryRig rig;
    const quint16 first = rig.start();
    ASSERT_NE(first, 0);
    EXPECT_TRUE(loopback::heldByThisProcess(first));
    // A failed try lets the first port go too, so it may come up again as a candidate.
    const quint16 second = loopback::startOnSharedPort(
        [&](quint16 port) { return port != first && rig.discovery.start(port); });
    ASSERT_NE(second, 0);
    EXPECT_EQ(rig.discovery.port(), second);
    EXPECT_FALSE(loopback::heldByThisProcess(first));

    rig.discovery.stop();
    EXPECT_FALSE(rig.discovery.isListening());
    EXPECT_EQ(rig.discovery.port(), 0);
    EXPECT_FALSE(loopback::heldByThisProcess(second));
}

// After bursts of junk far beyond what one turn takes, discovery still answers,
// and the event loop keeps turning during the flood.
TEST(DiscoveryTest, AnswersAfterBurstsOfJunk)
{
    DiscoveryRig rig;
    const quint16 port = rig.start();
    ASSERT_NE(port, 0);
    QUdpSocket flood;
    ASSERT_TRUE(flood.bind(QHostAddress::LocalHost, 0));
    DiscoveryClient client;
    for (const int burst : {200, 200, 5000, 200, 5000}) {
        SCOPED_TRACE(burst);
        int turns = 0;
        QTimer ticker;
        ticker.callOnTimeout([&] { ++turns; });
        ticker.start(0);
        for (int i = 0; i < burst; ++i)
            flood.writeDatagram("junk " + QByteArray::number(i), QHostAddress::LocalHost, port);
        // The system drops what does not fit the socket's queue, so the client
        // asks again until it is answered, as a real one does.
        client.answers.clear();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                client.send("SORVANE.CL", port);
                return QTest::qWaitFor([&] { return !client.answers.isEmpty(); }, 100);
            },
            Timeout));
        EXPECT_EQ(client.answers.first(), "127.0.0.1");
        EXPECT_GT(turns, 0);
    }
}

} // namespace
