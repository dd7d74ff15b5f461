#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

// Helpers for tests that talk to our servers over loopback only.
namespace loopback {

constexpr int Timeout = 10000;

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
