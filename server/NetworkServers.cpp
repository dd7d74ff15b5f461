/*
 * Starts and stops the UDP discovery socket and the TCP command server together, one step at a
 * time. StartNetworkServers and stop only record the latest wish, and advance acts on it once no
 * step is under way, with m_busy marking a step in progress. A start binds discovery first, then
 * stops any running command server, and only after its stopped signal creates and starts a new
 * one. A stop waits the same way before closing discovery and emitting stopped. The network lamp
 * turns red while starting, yellow once discovery listens and lime once the command server
 * listens.
 */
#include "NetworkServers.h"

#include "Lamps.h"
#include "Messages.h"

#include <QHostAddress>
#include <exception>
#include <stdexcept>

NetworkServers::NetworkServers(Context context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , UdpServer(m_context.selectedAddress)
{}

NetworkServers::~NetworkServers() = default;

void NetworkServers::StartNetworkServers(const QString &address, quint16 port)
{
    // A later call made before this one is acted on replaces it, so only the newest target is
    // kept.
    m_pendingStart = Target{address, port};
    advance();
}

void NetworkServers::stop()
{
    // A stop drops any pending start, so a start followed by a stop while a step runs ends
    // stopped.
    m_pendingStart.reset();
    m_stopRequested = true;
    advance();
}

void NetworkServers::advance()
{
    // A step under way takes up the latest wish when it ends.
    if (m_busy)
        return;
    if (m_stopRequested) {
        stopCommandServer([this] {
            UdpServer.stop();
            m_stopRequested = false;
            emit stopped();
        });
        return;
    }
    // The wish is cleared before it is acted on, so a call made while it runs records a new one.
    if (m_pendingStart)
        startNow(*std::exchange(m_pendingStart, std::nullopt));
}

void NetworkServers::stopCommandServer(std::function<void()> then)
{
    m_busy = true;
    // m_busy is cleared only after `then` has run, and advance then takes up any wish recorded
    // meanwhile.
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
    // When the target address is not among the local addresses, the first local one is used and
    // reported through addressReplaced. An empty list leaves the target as given.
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
    // m_busy is cleared here only because stopCommandServer sets it again at once.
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
    if (!UdpServer.start(port)) {
        m_context.messages.ShowMessageBlocking(QStringLiteral("UDP Exception message = ") +
                                               UdpServer.errorString());
        m_context.lamps.setColour(Lamp::LEDNetzwerk, LampColour::Red);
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
        UdpServer.stop();
        // It never listened, so no handler of it can run.
        TcpServer.reset();
    }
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
    return UdpServer.isListening();
}

quint16 NetworkServers::discoveryPort() const
{
    return UdpServer.port();
}
