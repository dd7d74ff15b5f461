#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

// A plain blocking loopback client, so that a test sees exactly the bytes and
// the close that a server produces.
class BlockingClient
{
public:
    explicit BlockingClient(quint16 port);
    ~BlockingClient();
    BlockingClient(const BlockingClient &) = delete;
    BlockingClient &operator=(const BlockingClient &) = delete;

    bool valid() const { return m_fd >= 0; }

    void send(const QByteArray &bytes);
    // Sends every byte in a segment of its own.
    void sendByteWise(const QByteArray &bytes);
    void closeSending();

    // Everything the server sends until it closes; nothing when it does not close in time.
    std::optional<QByteArray>
    readUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // True when the server has neither sent anything nor closed yet.
    bool isQuiet() const;

private:
    int m_fd = -1;
};
