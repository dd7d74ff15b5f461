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
    stopDiscovery();
}

void NetworkServers::StartNetworkServers(const QString &address, quint16 port)
{
    m_pendingStart = Target{address, port};
    advance();
}

void NetworkServers::stop()
{
    m_pendingStart.reset();
    m_stopRequested = true;
    advance();
}

bool NetworkServers::isStopped() const
{
    return !m_busy && !TcpServer && !UdpServer;
}

void NetworkServers::advance()
{
    // A step under way takes up the latest wish when it ends.
    if (m_busy)
        return;
    if (m_stopRequested) {
        stopCommandServer([this] {
            stopDiscovery();
            m_stopRequested = false;
            emit stopped();
        });
        return;
    }
    if (m_pendingStart)
        startNow(*std::exchange(m_pendingStart, std::nullopt));
}

void NetworkServers::stopCommandServer(std::function<void()> then)
{
    m_busy = true;
    const auto finish = [this, then = std::move(then)] {
        then();
        m_busy = false;
        advance();
    };
    if (!TcpServer) {
        finish();
        return;
    }
    connect(
        TcpServer.get(), &CommandServer::stopped, this,
        [this, finish] {
            // Freed only now that none of its handlers runs any more.
            TcpServer.release()->deleteLater();
            finish();
        },
        Qt::SingleShotConnection);
    TcpServer->stop();
}

void NetworkServers::startNow(Target target)
{
    m_busy = true;
    m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Red);

    const QStringList items = m_context.addresses();
    if (!items.isEmpty() && !items.contains(target.address)) {
        target.address = items.first();
        m_context.addressReplaced(target.address);
    }

    // A failed discovery start leaves the command server as it was.
    if (!startDiscovery(target.port)) {
        m_busy = false;
        emit started();
        advance();
        return;
    }
    m_busy = false;
    stopCommandServer([this, target] {
        // A newer wish that came meanwhile replaces this start.
        if (!m_stopRequested && !m_pendingStart)
            startCommandServer(target.address, target.port);
        emit started();
    });
}

bool NetworkServers::startDiscovery(quint16 port)
{
    stopDiscovery();
    UdpServer = std::make_unique<QUdpSocket>();
    connect(UdpServer.get(), &QUdpSocket::readyRead, this, &NetworkServers::answerDiscovery);
    // Not shared: a second program answering discovery on the same port would
    // announce itself in our place, so that is reported as a failure.
    if (!UdpServer->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        m_context.messages.ShowMessageBlocking(QStringLiteral("UDP Exception message = ") +
                                               UdpServer->errorString());
        m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Red);
        stopDiscovery();
        return false;
    }
    m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Yellow);
    return true;
}

void NetworkServers::startCommandServer(const QString &address, quint16 port)
{
    try {
        TcpServer = std::make_unique<CommandServer>(m_context.handler, m_context.limits);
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
        stopDiscovery();
        // It never listened, so no handler of it can run.
        TcpServer.reset();
    }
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

quint16 NetworkServers::discoveryPort() const
{
    return discoveryListening() ? UdpServer->localPort() : 0;
}

void NetworkServers::answerDiscovery()
{
    // At most a bounded number per turn, so a flood cannot keep the window from
    // its own events. Whatever is left makes the socket report again next turn.
    for (int handled = 0; UdpServer && handled < DatagramsPerTurn; ++handled) {
        const QNetworkDatagram datagram = UdpServer->receiveDatagram();
        if (!datagram.isValid())
            return;
        if (datagram.data() != DiscoveryRequest)
            continue;
        const QString selected = m_context.selectedAddress();
        if (selected.isEmpty())
            continue;
        UdpServer->writeDatagram(selected.toLatin1(), datagram.senderAddress(),
                                 datagram.senderPort());
    }
}
