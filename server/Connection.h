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
class WorkLanes;

class Connection;

// What a connection needs from the server that accepted it. IO thread only.
class ConnectionOwner
{
public:
    virtual ~ConnectionOwner() = default;
    virtual const RequestHandler &handler() const = 0;
    // A longer first line closes the connection without a reply.
    virtual qsizetype maxLineLength() const = 0;
    // Time to send the line, and afterwards to take the reply and close.
    virtual std::chrono::milliseconds lineTimeout() const = 0;
    // The workers; they outlive every connection and the work it started.
    virtual WorkLanes &lanes() = 0;
    virtual void ended(Connection *connection) = 0;
};

// One client: reads its first line, dispatches it, writes what the handler sends,
// then closes. Lives on the server's IO thread and works on the plain descriptor,
// because the client may close its sending side after the line and still expect
// the reply. A child of its owner, which deletes every connection it has made
// before it goes, released ones that wait for their deferred deletion too.
class Connection : public QObject
{
    Q_OBJECT

public:
    Connection(int descriptor, ConnectionOwner &owner, QObject *parent);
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
