#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

// Helpers for tests that talk to our servers over loopback only.
namespace loopback {

constexpr int Timeout = 10000;

// True when both TCP and UDP can bind `port` on every IPv4 interface right now.
inline bool portIsFree(quint16 port)
{
    QTcpServer tcp;
    QUdpSocket udp;
    return tcp.listen(QHostAddress::AnyIPv4, port) &&
           udp.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
}

// A port that the system hands out as free, for TCP and UDP alike. It is free
// only until it is released here, so another program may take it before the test
// binds it: prefer port 0, or startOnSharedPort (SharedPort.h) for both servers.
inline quint16 freePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::AnyIPv4, 0))
            continue;
        const quint16 port = probe.serverPort();
        probe.close();
        if (portIsFree(port))
            return port;
    }
    return 0;
}

// Sends one line and returns everything the server wrote before it closed the
// connection. Asynchronous, so a server on this thread keeps running.
inline QByteArray request(quint16 port, const QByteArray &line)
{
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         Timeout))
        return {};
    socket.write(line);
    static_cast<void>(QTest::qWaitFor(
        [&] { return socket.state() == QAbstractSocket::UnconnectedState; }, Timeout));
    received += socket.readAll();
    return received;
}

} // namespace loopback
