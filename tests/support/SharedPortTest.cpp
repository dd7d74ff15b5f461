#include "support/SharedPort.h"

#include "support/LoopbackTools.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

// A listener holds its port, the connections it accepted do not: a server that
// stopped listening has let its port go even while a connection lingers.
TEST(SharedPort, AListenerHoldsItsPortAndItsConnectionsDoNot)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    EXPECT_TRUE(loopback::heldByThisProcess(port));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(loopback::Timeout));
    ASSERT_TRUE(server.waitForNewConnection(loopback::Timeout));
    QTcpSocket *accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(accepted->localPort(), port);

    server.close();
    EXPECT_FALSE(loopback::heldByThisProcess(port));
    EXPECT_EQ(accepted->state(), QAbstractSocket::ConnectedState);
}

TEST(SharedPort, ABoundDatagramSocketHoldsItsPortUntilItCloses)
{
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const quint16 port = socket.localPort();
    EXPECT_TRUE(loopback::heldByThisProcess(port));
    socket.close();
    EXPECT_FALSE(loopback::heldByThisProcess(port));
}
