#include "NetworkServers.h"

#include "Lamps.h"
#include "Messages.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <exception>
#include <stdexcept>

namespace {
// Exactly these bytes: no line end, no terminator, letter case counts.
const QByteArray DiscoveryRequest = QByteArrayLiteral("SORVANE.CL");
constexpr int DatagramsPerTurn = 64;
} // namespace

QStringList LocalIPv4Addresses()
{
    QStringList result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                result.push_back(ip.toString());
        }
    }
    return result;
}

NetworkServers::NetworkServers(Context context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{}

NetworkServers::~NetworkServers()
{
    stop();
}

void NetworkServers::StartNetworkServers(QString &address, quint16 port)
{
    m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Red);

    const QStringList items = m_context.addresses();
    if (!items.isEmpty() && !items.contains(address)) {
        address = items.first();
        m_context.saveSettings();
    }

    if (!startDiscovery(port))
        return;
    startCommandServer(address, port);
}

bool NetworkServers::startDiscovery(quint16 port)
{
    stopDiscovery();
    UdpServer = std::make_unique<QUdpSocket>();
    connect(UdpServer.get(), &QUdpSocket::readyRead, this, &NetworkServers::IdUDPServer1UDPRead);
    // Not shared: a second program answering discovery on the same port would
    // announce itself in our place, so that is reported as a failure.
    if (!UdpServer->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        m_context.messages.ShowMessageBlocking(QStringLiteral("UDP Exception message = ") +
                                               UdpServer->errorString());
        m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Red);
        UdpServer->close();
        return false;
    }
    m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Yellow);
    return true;
}

void NetworkServers::startCommandServer(const QString &address, quint16 port)
{
    try {
        stopCommandServer();
        TcpServer = std::make_unique<CommandServer>(m_context.handler);
        // An empty address listens on every IPv4 interface.
        const QHostAddress host =
            address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address);
        // A hand-edited address that is no address must not turn into "any".
        if (host.isNull())
            throw std::runtime_error("Invalid IP address");
        TcpServer->start(host, port);
        m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Lime);
    } catch (const std::exception &e) {
        m_context.messages.ShowMessageBlocking(QStringLiteral("TCP Exception message = ") +
                                               QString::fromUtf8(e.what()) +
                                               QStringLiteral(" IP:") + address);
        m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Red);
        if (UdpServer)
            UdpServer->close();
        if (TcpServer)
            TcpServer->stop();
    }
}

void NetworkServers::stop()
{
    stopCommandServer();
    stopDiscovery();
}

void NetworkServers::stopCommandServer()
{
    if (!TcpServer)
        return;
    TcpServer->stop();
    TcpServer.reset();
}

void NetworkServers::stopDiscovery()
{
    if (!UdpServer)
        return;
    UdpServer->disconnect(this);
    UdpServer->close();
    UdpServer.reset();
}

bool NetworkServers::commandServerListening() const
{
    return TcpServer && TcpServer->isListening();
}

quint16 NetworkServers::commandServerPort() const
{
    return commandServerListening() ? TcpServer->serverPort() : 0;
}

bool NetworkServers::discoveryListening() const
{
    return UdpServer && UdpServer->state() == QAbstractSocket::BoundState;
}

void NetworkServers::IdUDPServer1UDPRead()
{
    for (int handled = 0; UdpServer && UdpServer->hasPendingDatagrams(); ++handled) {
        // A flood of datagrams must not keep the window from its own events: the
        // rest is taken up again once they have had their turn.
        if (handled == DatagramsPerTurn) {
            QMetaObject::invokeMethod(this, &NetworkServers::IdUDPServer1UDPRead,
                                      Qt::QueuedConnection);
            return;
        }
        const QNetworkDatagram datagram = UdpServer->receiveDatagram();
        if (datagram.data() != DiscoveryRequest)
            continue;
        const QString selected = m_context.selectedAddress();
        if (selected.isEmpty())
            continue;
        UdpServer->writeDatagram(selected.toLatin1(), datagram.senderAddress(),
                                 datagram.senderPort());
    }
}
