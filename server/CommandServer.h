#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <functional>

class CommandServerListener;

// Bounds that keep a flood of clients from exhausting memory, descriptors or threads.
struct CommandServerLimits
{
    // A longer first line closes the connection without a reply.
    qsizetype maxLineLength = 16384;
    // Time a client has to send its complete line, and afterwards to take the
    // reply and close its side; the connection is closed when it runs out.
    std::chrono::milliseconds lineTimeout{10000};
    // Connections beyond this are closed as soon as they are accepted.
    int maxConnections = 4096;
    // Handlers running at the same time; further complete lines wait their turn.
    int maxWorkers = 32;
};

// The TCP command server: one line per connection, handed to the handler on a
// worker thread; whatever the handler writes goes back to the client, and the
// connection is closed when the handler returns.
//
// Sockets are read and written on one IO thread of the server's own, so idle
// or slow clients only cost a descriptor and a small buffer, never a thread.
class CommandServer : public QObject
{
    Q_OBJECT

public:
    // Sends one line plus CR LF at once. Safe to call from any thread, also after
    // the connection is gone (the bytes are then dropped).
    using LineWriter = std::function<void(const QByteArray &line)>;
    // Runs on a worker thread with the connection's first line, without its LF
    // (a CR before the LF is left in).
    using Handler = std::function<void(const QByteArray &line, const LineWriter &writeLine)>;

    explicit CommandServer(Handler handler, QObject *parent = nullptr);
    CommandServer(Handler handler, CommandServerLimits limits, QObject *parent = nullptr);
    ~CommandServer() override;

    // Listens on the IPv4 address (a null address means every IPv4 interface) and
    // port, after stopping a running server. Throws std::runtime_error with the
    // socket layer's message when the address cannot be bound.
    void start(const QHostAddress &address, quint16 port);
    // Stops listening, closes every open connection and returns once every running
    // handler has ended. Meanwhile it keeps delivering queued calls to the calling
    // thread, so a handler waiting on that thread (a blocking message box) can end.
    void stop();

    bool isListening() const { return m_listener != nullptr; }
    quint16 serverPort() const { return m_port; }
    const CommandServerLimits &limits() const { return m_limits; }

private:
    Handler m_handler;
    CommandServerLimits m_limits;
    QThread m_ioThread;
    QObject *m_ioContext = nullptr; // lives on m_ioThread; target of blocking calls there
    QThreadPool m_pool;
    CommandServerListener *m_listener = nullptr; // lives on m_ioThread while listening
    quint16 m_port = 0;
    bool m_stopping = false;
};
