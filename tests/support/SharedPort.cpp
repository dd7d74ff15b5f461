#include "SharedPort.h"

#include "NetworkServers.h"
#include "RecordingMessages.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>

namespace loopback {

namespace {
constexpr int Attempts = 20;
constexpr int StartTimeoutMs = 10000;
} // namespace

quint16 sharedPortCandidate()
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress))
            continue;
        QTcpServer tcp;
        if (tcp.listen(QHostAddress::AnyIPv4, udp.localPort()))
            return udp.localPort();
    }
    return 0;
}

quint16 startOnSharedPort(const std::function<bool(quint16 port)> &start)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const quint16 port = sharedPortCandidate();
        if (port != 0 && start(port))
            return port;
    }
    return 0;
}

quint16 startOnSharedPort(NetworkServers &servers, const QString &address,
                          RecordingMessages &messages)
{
    return startOnSharedPort([&](quint16 port) {
        const qsizetype boxesBefore = messages.boxes().size();
        QSignalSpy started(&servers, &NetworkServers::started);
        servers.StartNetworkServers(address, port);
        if (started.isEmpty() && !started.wait(StartTimeoutMs))
            return false;
        const bool listening =
            servers.discoveryPort() == port && servers.commandServerPort() == port;
        if (!listening)
            messages.dropBoxesFrom(boxesBefore);
        return listening;
    });
}

} // namespace loopback
