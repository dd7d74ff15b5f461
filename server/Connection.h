#pragma once

#include "Dispatch.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <list>
#include <memory>

class ConnectionLink;
class QSocketNotifier;
class QThreadPool;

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
    // Handlers running at the same time; further dispatches wait their turn. A
    // quarter of them take the work that uses the serial port: the device does
    // one job at a time, so more of them would only wait there.
    int maxWorkers = 32;
};

class Connection;

// What a connection needs from the server that accepted it. IO thread only.
class ConnectionOwner
{
public:
    virtual ~ConnectionOwner() = default;
    virtual const RequestHandler &handler() const = 0;
    virtual const CommandServerLimits &limits() const = 0;
    virtual QThreadPool &pool(bool usesDevice) = 0;
    virtual void ended(Connection *connection) = 0;
};

// One client: reads its first line, dispatches it, writes what the handler sends,
// then closes. Lives on the server's IO thread and works on the plain descriptor,
// because the client may close its sending side after the line and still expect
// the reply.
class Connection : public QObject
{
public:
    Connection(int descriptor, ConnectionOwner &owner);
    ~Connection() override;

    bool waitingForLine() const { return m_phase == Phase::Reading; }
    // Closes at once without a reply.
    void release();

    // Bytes for the client, and the end of the handler's work; queued from workers.
    void write(const QByteArray &bytes);
    void finish();

    // Where the owner keeps this connection.
    std::list<Connection *>::iterator slot;

private:
    enum class Phase { Reading, Handling, Replying, Closed };

    void onReadable();
    void onWritable();
    void takeBytes(const char *data, qsizetype size);
    void dispatch();
    void startWork(Dispatch work);
    void peerDone(bool failed);
    void flush();
    void closeSocket();

    ConnectionOwner &m_owner;
    int m_fd;
    Phase m_phase = Phase::Reading;
    std::shared_ptr<ConnectionLink> m_link;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_deadline;
    QTimer m_pause;
    QByteArray m_line;
    QByteArray m_out;
    qsizetype m_written = 0;
    bool m_peerClosed = false;
    bool m_shutDown = false;
};
