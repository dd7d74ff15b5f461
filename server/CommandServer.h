#pragma once

#include "Connection.h"
#include "Dispatch.h"
#include "WorkLanes.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QTimer>

class CommandServerListener;

// Bounds that keep a flood of clients from exhausting memory, descriptors or threads.
struct CommandServerLimits
{
    // A longer first line closes the connection without a reply.
    qsizetype maxLineLength = 16384;
    // Time a client has to send its complete line, and afterwards to take the
    // reply and close its side; the connection is closed when it runs out.
    std::chrono::milliseconds lineTimeout{10000};
    // With this many open, a new connection takes the slot of the one that has
    // waited longest for its line, or is closed when none is waiting.
    int maxConnections = 4096;
    // Handlers running at the same time in each lane, and the probes, scans and
    // settings reads that may wait; further complete lines wait their turn, and
    // a probe, scan or read beyond that is closed without a reply.
    LaneLimits lanes = {};
};

// The TCP command server: one line per connection, handed to the handler on the
// server's IO thread; the work it returns runs on a worker after its pause,
// whatever it writes goes back to the client, and the connection is closed when
// it returns.
//
// Sockets are read and written on the IO thread, so idle or slow clients only
// cost a descriptor and a small buffer, never a thread. Each lane has workers of
// its own (WorkLanes), so requests waiting for the device never hold up the others.
class CommandServer : public QObject
{
    Q_OBJECT

public:
    explicit CommandServer(RequestHandler handler, CommandServerLimits limits = {},
                           QObject *parent = nullptr);
    // Waits for running work: stop first and wait for `stopped` to avoid that.
    ~CommandServer() override;

    // Listens on the IPv4 address (a null address means every IPv4 interface) and
    // port. Throws std::runtime_error with the socket layer's message when the
    // address cannot be bound, or while a stop is still running.
    void start(const QHostAddress &address, quint16 port);
    // Stops listening and closes every open connection at once, which drops their
    // requests: those not started never run, and device work that asks the device
    // ends at its next wait. `stopped` follows once every running handler has
    // ended (before stop returns, when none runs). Never waits, so a handler
    // waiting for the calling thread can end meanwhile.
    void stop();

    bool isListening() const { return m_listener != nullptr; }
    bool isStopping() const { return m_stopping; }
    quint16 serverPort() const { return m_port; }
    const CommandServerLimits &limits() const { return m_limits; }

signals:
    void stopped();

private:
    void checkStopped();

    RequestHandler m_handler;
    CommandServerLimits m_limits;
    QThread m_ioThread;
    QObject *m_ioContext = nullptr; // lives on m_ioThread; target of blocking calls there
    WorkLanes m_lanes;
    CommandServerListener *m_listener = nullptr; // lives on m_ioThread while listening
    quint16 m_port = 0;
    bool m_stopping = false;
    QTimer m_stopPoll;
};
