#include "NetworkServers.h"

#include "Core.h"
#include "support/DeviceHold.h"
#include "support/FakeSerialPort.h"
#include "support/LoopbackTools.h"
#include "support/RecordingMessages.h"
#include "support/SharedPort.h"

#include <QNetworkDatagram>
#include <QSemaphore>
#include <QTcpSocket>
#include <QUdpSocket>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using loopback::Timeout;

// Both servers around a core with a fake port, with an address list and a
// selection the test controls.
struct ServersRig
{
    explicit ServersRig(CommandServerLimits limits = {})
        : servers(NetworkServers::Context{core.lamps, messages, core.requestHandler(),
                                          [this] { return addresses; }, [this] { return selected; },
                                          [this](const QString &address) {
                                              replacedBy = address;
                                              ++saves;
                                          },
                                          limits})
    {}

    Argb networkColour() const { return core.lamps.state(Lamp::LEDNetzwerk).colour; }

    RecordingMessages messages;
    Core core{[] { return std::make_unique<FakeSerialPort>(std::make_shared<FakePortLog>()); },
              messages};
    QStringList addresses{QStringLiteral("127.0.0.1")};
    QString selected = QStringLiteral("127.0.0.1");
    int saves = 0;
    QString replacedBy;
    NetworkServers servers;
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

    // Discovery answers with the selected address.
    rig.selected = QStringLiteral("127.0.0.9");
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    client.writeDatagram("SORVANE.CL", QHostAddress::LocalHost, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, Timeout));
    EXPECT_EQ(client.receiveDatagram().data(), "127.0.0.9");
}

// Another program on the port, even one that allows sharing it.
quint16 PortHeldBy(QUdpSocket &other)
{
    return other.bind(QHostAddress::AnyIPv4, 0,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
               ? other.localPort()
               : 0;
}

TEST(NetworkServersTest, AStoredAddressThatIsGoneIsReplacedByTheFirstAndSaved)
{
    ServersRig rig;
    // Counted for the start that took its port alone.
    const quint16 port = loopback::startOnSharedPort(rig.servers, rig.messages, [&](quint16 p) {
        rig.saves = 0;
        rig.replacedBy.clear();
        rig.servers.StartNetworkServers(QStringLiteral("10.99.99.99"), p);
    });
    ASSERT_NE(port, 0);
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
    const quint16 port = PortHeldBy(other);
    ASSERT_NE(port, 0);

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
    const quint16 second = PortHeldBy(other);
    ASSERT_NE(second, 0);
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
        SCOPED_TRACE(text.toStdString());
        // Discovery binds first: on a port that another program took meanwhile its
        // failure would hide the one of the address, so that try is made again.
        std::unique_ptr<ServersRig> rig;
        const quint16 port = loopback::startOnSharedPort([&](quint16 candidate) {
            rig = std::make_unique<ServersRig>();
            rig->addresses.clear();
            QString address = text;
            rig->servers.StartNetworkServers(address, candidate);
            return rig->messages.boxes().size() != 1 ||
                   !rig->messages.boxes()[0].startsWith("UDP Exception message = ");
        });
        ASSERT_NE(port, 0);

        ASSERT_EQ(rig->messages.boxes().size(), 1);
        const QString box = rig->messages.boxes()[0];
        EXPECT_TRUE(box.startsWith("TCP Exception message = ")) << box.toStdString();
        EXPECT_TRUE(box.endsWith(" IP:" + text)) << box.toStdString();
        EXPECT_EQ(rig->networkColour(), LampColour::Red);
        EXPECT_FALSE(rig->servers.discoveryListening());
        EXPECT_FALSE(rig->servers.commandServerListening());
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
    EXPECT_FALSE(loopback::heldByThisProcess(port));
}

// Both servers on a first port with a handler held in a blocking box (which
// needs this thread, as the real box does), and restarts asked for meanwhile.
struct HeldRestarts
{
    // Asks for a restart on a second port and then one on `third` while the handler
    // is held, then lets it go and waits until the last restart has been carried out.
    void run(quint16 third)
    {
        first = loopback::startOnSharedPort(rig.servers, "127.0.0.1", rig.messages);
        ASSERT_NE(first, 0);
        rig.messages.whileBlocking = [this] {
            // Only the handler's box stays open; a later one, for a start on a port
            // that another program took, closes at once.
            if (boxHeld.exchange(true))
                return;
            inBox.release();
            closeBox.acquire();
            QMetaObject::invokeMethod(
                &uiThread, [this] { boxShownOnThisThread = true; }, Qt::BlockingQueuedConnection);
        };
        rig.core.link.setDeviceId({}); // a setup row then fails and shows the box
        client.connectToHost(QHostAddress::LocalHost, first);
        ASSERT_TRUE(client.waitForConnected(Timeout));
        client.write("SETUP;XOVER;1\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return inBox.tryAcquire(); }, Timeout));

        // Discovery moves at once; the command server waits for the handler.
        second = loopback::startOnSharedPort(rig.messages, [&](quint16 port) {
            rig.servers.StartNetworkServers(QStringLiteral("127.0.0.1"), port);
            return rig.servers.discoveryPort() == port;
        });
        ASSERT_NE(second, 0);
        QObject::connect(&rig.servers, &NetworkServers::started, [this] {
            listeningWhenStarted.push_back(rig.servers.commandServerPort());
        });
        rig.servers.StartNetworkServers(QStringLiteral("127.0.0.1"), third);
        EXPECT_FALSE(rig.servers.commandServerListening());

        const qsizetype boxes = rig.messages.boxes().size();
        closeBox.release();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return rig.servers.commandServerPort() == third ||
                       rig.messages.boxes().size() > boxes;
            },
            Timeout));
        // The third port is bound only now; a box says another program took it.
        thirdTaken = rig.messages.boxes().size() > boxes;
    }

    ServersRig rig;
    quint16 first = 0;
    quint16 second = 0;
    bool thirdTaken = false;
    QObject uiThread;
    std::atomic<bool> boxHeld = false;
    QSemaphore inBox;
    QSemaphore closeBox;
    bool boxShownOnThisThread = false;
    QTcpSocket client;
    QList<quint16> listeningWhenStarted;
};

// A restart asked for while another waits for a held handler is taken up once
// that one is done, and the one it supersedes never starts its command server;
// nothing is freed while its stop still runs.
TEST(NetworkServersTest, RestartsAskedWhileARestartWaitsAreTakenInTurn)
{
    std::unique_ptr<HeldRestarts> restarts;
    const quint16 third = loopback::startOnSharedPort([&](quint16 port) {
        restarts = std::make_unique<HeldRestarts>();
        restarts->run(port);
        return !restarts->thirdTaken;
    });
    ASSERT_NE(third, 0);
    if (HasFatalFailure())
        return;

    const HeldRestarts &r = *restarts;
    EXPECT_TRUE(r.boxShownOnThisThread);
    EXPECT_EQ(r.listeningWhenStarted, (QList<quint16>{0, third}));
    EXPECT_EQ(r.rig.servers.discoveryPort(), third);
    EXPECT_TRUE(loopback::request(third, "CHECK\n").startsWith("CHECK;1;"));
    EXPECT_FALSE(loopback::heldByThisProcess(r.second));
}

// Requests that wait for the device never hold up one that does not need it.
TEST(NetworkServersTest, ACheckIsAnsweredWhileEveryDeviceWorkerWaits)
{
    ServersRig rig(CommandServerLimits{.lanes = {.otherWorkers = 1}});
    const quint16 port = loopback::startOnSharedPort(rig.servers, "127.0.0.1", rig.messages);
    ASSERT_NE(port, 0);

    const DeviceHold hold(rig.core.link);

    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<QTcpSocket>());
        waiting.back()->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(waiting.back()->waitForConnected(Timeout));
        waiting.back()->write("IOMUT;AAAAA;;1\n");
        ASSERT_TRUE(waiting.back()->waitForBytesWritten(Timeout));
    }
    EXPECT_TRUE(loopback::request(port, "CHECK\n").startsWith("CHECK;1;"));
    for (const auto &socket : waiting)
        EXPECT_EQ(socket->bytesAvailable(), 0);
}

} // namespace
