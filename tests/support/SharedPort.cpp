/*
 * Finds a port number that UDP and TCP can both bind on every IPv4 interface, and retries a server
 * start on fresh numbers until one takes. The start overloads stack: the generic retry loop, then
 * one that drops message boxes left by failed tries, then one that waits for the `started` signal
 * and checks both server ports, then one that calls StartNetworkServers. heldByThisProcess scans
 * this process's open descriptors for a listener or datagram socket on a port.
 */
#include "SharedPort.h"

#include "NetworkServers.h"
#include "RecordingMessages.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace loopback {

namespace {
// Bounds both the candidate search and the start retries, so a start may bind up to 20 × 20
// sockets before giving up.
constexpr int Attempts = 20;
constexpr int StartTimeoutMs = 10000;

// The port a socket is bound to, or 0 for anything that is no IP socket.
quint16 localPortOf(int fd)
{
    // sockaddr_storage fits either address family; getsockname fails on descriptors that are not
    // sockets, which then count as port 0.
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return 0;
}

// A connection accepted on a port shares its number without holding it; a
// listener or a datagram socket does.
bool holdsItsPort(int fd)
{
    // SO_TYPE fails on descriptors that are not sockets, so those never hold a port.
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return false;
    // A socket that is not a stream counts only if it is a datagram socket.
    if (type != SOCK_STREAM)
        return type == SOCK_DGRAM;
    int listening = 0;
    size = sizeof listening;
    // SO_ACCEPTCONN is nonzero only for a listening socket; an accepted connection reports the
    // same local port but 0 here.
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

std::vector<int> openDescriptors()
{
    std::vector<int> fds;
    // /dev/fd lists this process's own descriptors, including the one this directory holds while
    // open.
    DIR *dir = ::opendir("/dev/fd");
    if (!dir)
        return fds;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        // Only names made entirely of digits are taken: "12" gives 12, while "." and ".." leave
        // `end` at the start and are skipped.
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0')
            fds.push_back(int(fd));
    }
    ::closedir(dir);
    return fds;
}
} // namespace

quint16 sharedPortCandidate()
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        // UDP binds first so the system picks the number; TCP then tries that same number. Both
        // sockets close when the iteration ends, so the returned number is free again but
        // unreserved.
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress))
            continue;
        QTcpServer tcp;
        if (tcp.listen(QHostAddress::AnyIPv4, udp.localPort()))
            return udp.localPort();
    }
    // Every attempt failed to find a number both protocols could bind.
    return 0;
}

quint16 startOnSharedPort(const std::function<bool(quint16 port)> &step)
{
    // The port of the previous failed try; the same number is skipped if it comes straight back.
    quint16 failed = 0;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const quint16 port = sharedPortCandidate();
        // The port of the last try again would be no change for the program.
        if (port == 0 || port == failed)
            continue;
        // A try that failed the test is not made again: it would only fail again, slowly.
        if (step(port) || ::testing::Test::HasFailure())
            return port;
        failed = port;
    }
    return 0;
}

quint16 startOnSharedPort(RecordingMessages &messages,
                          const std::function<bool(quint16 port)> &step)
{
    return startOnSharedPort([&](quint16 port) {
        // Boxes from index boxesBefore on belong to this try only, so a failed try removes exactly
        // what it added.
        const qsizetype boxesBefore = messages.boxes().size();
        if (step(port))
            return true;
        messages.dropBoxesFrom(boxesBefore);
        return false;
    });
}

quint16 startOnSharedPort(NetworkServers &servers, RecordingMessages &messages,
                          const std::function<void(quint16 port)> &start)
{
    return startOnSharedPort(messages, [&](quint16 port) {
        // The spy exists before start runs, so a `started` signal emitted inside start is caught
        // and no wait follows.
        QSignalSpy started(&servers, &NetworkServers::started);
        start(port);
        // A timeout records a test failure, which makes the outer loop stop and return this port
        // instead of retrying.
        if (started.isEmpty() && !started.wait(StartTimeoutMs))
            ADD_FAILURE() << "the servers never reported the start on port " << port;
        // The try succeeds only if both servers ended up on this exact port.
        return servers.discoveryPort() == port && servers.commandServerPort() == port;
    });
}

quint16 startOnSharedPort(NetworkServers &servers, const QString &address,
                          RecordingMessages &messages)
{
    return startOnSharedPort(servers, messages,
                             [&](quint16 port) { servers.StartNetworkServers(address, port); });
}

bool heldByThisProcess(quint16 port)
{
    // The port must match and the socket must listen or be a datagram socket, so a connection that
    // lingers after its server closed does not count.
    for (const int fd : openDescriptors())
        if (localPortOf(fd) == port && holdsItsPort(fd))
            return true;
    return false;
}

} // namespace loopback
