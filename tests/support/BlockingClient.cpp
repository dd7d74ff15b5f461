/*
 * Implements the blocking loopback client on raw POSIX sockets. The constructor connects, send and
 * sendByteWise push bytes, closeSending half-closes, and readUntilClosed and isQuiet observe the
 * server's answer and close. Errors go through ADD_FAILURE, so the running test fails but keeps
 * going.
 */
#include "BlockingClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

BlockingClient::BlockingClient(quint16 port)
    : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        ADD_FAILURE() << "connect failed: " << std::strerror(errno);
}

BlockingClient::~BlockingClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void BlockingClient::send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    // The loop is needed because send may accept fewer bytes than asked. MSG_NOSIGNAL turns a peer
    // that has closed into an error return instead of a SIGPIPE that would kill the test process.
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            ADD_FAILURE() << "send failed: " << std::strerror(errno);
            return;
        }
        sent += n;
    }
}

void BlockingClient::sendByteWise(const QByteArray &bytes)
{
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    for (char byte : bytes) {
        send(QByteArray(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // spacing only
    }
}

void BlockingClient::closeSending()
{
    ::shutdown(m_fd, SHUT_WR);
}

std::optional<QByteArray> BlockingClient::readUntilClosed(std::chrono::milliseconds timeout)
{
    QByteArray received;
    // The deadline is fixed once and each poll waits only the time left. With a 30 s timeout and
    // data at 10 s, the next poll waits about 20 s, so a trickle of data cannot stretch the total.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            return received;
    }
}

bool BlockingClient::isQuiet() const
{
    pollfd entry{m_fd, POLLIN, 0};
    // A zero timeout makes this a snapshot. A pending close also makes the socket readable, so a
    // closed connection is not quiet.
    return ::poll(&entry, 1, 0) == 0;
}
