#include "CommandServer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#ifdef MSG_NOSIGNAL
constexpr int SendFlags = MSG_NOSIGNAL;
#else
constexpr int SendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// Bytes read per wake-up at most, so that one fast sender cannot hold the IO thread.
constexpr int ReadChunk = 4096;
constexpr int ReadChunksPerWake = 16;
// Listen queue; a burst of clients would otherwise wait for SYN retries.
constexpr int ListenBacklog = 512;
// Pause before accepting again when the process has run out of descriptors.
constexpr auto AcceptRetryDelay = std::chrono::milliseconds(100);

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

class Connection;

// Shared by a connection (IO thread) and its handler (worker thread). The
// handler's writes reach the connection only while it exists; the mutex makes
// sure no call is posted to a connection that is being destroyed.
class ConnectionLink
{
public:
    explicit ConnectionLink(Connection *connection)
        : m_connection(connection)
    {}

    bool isOpen() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connection != nullptr;
    }
    void detach()
    {
        QMutexLocker lock(&m_mutex);
        m_connection = nullptr;
    }
    void write(QByteArray bytes);
    void finish();

private:
    mutable QMutex m_mutex;
    Connection *m_connection;
};

} // namespace

// Owns the listening socket and every open connection; lives on the IO thread.
class CommandServerListener : public QTcpServer
{
public:
    CommandServerListener(const CommandServer::Handler &handler, const CommandServerLimits &limits,
                          QThreadPool &pool);
    ~CommandServerListener() override;

    const CommandServer::Handler &handler;
    const CommandServerLimits &limits;
    QThreadPool &pool;

    void connectionEnded(QObject *connection) { m_connections.remove(connection); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSet<QObject *> m_connections;
};

namespace {

// One client: reads its first line, runs the handler on the pool, writes what
// the handler sends, then closes. Works on the plain descriptor because the
// client may close its sending side after the line and still expect the reply.
class Connection : public QObject
{
public:
    Connection(int descriptor, CommandServerListener &listener);
    ~Connection() override;

    void write(const QByteArray &bytes);
    void finish();

private:
    enum class Phase { Reading, Handling, Replying, Closed };

    void onReadable();
    void onWritable();
    void takeBytes(const char *data, qsizetype size);
    void startHandler();
    void peerDone(bool failed);
    void flush();
    void closeSocket();
    void release();

    CommandServerListener &m_listener;
    int m_fd;
    Phase m_phase = Phase::Reading;
    std::shared_ptr<ConnectionLink> m_link;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_deadline;
    QByteArray m_line;
    QByteArray m_out;
    qsizetype m_written = 0;
    bool m_peerClosed = false;
    bool m_shutDown = false;
};

void ConnectionLink::write(QByteArray bytes)
{
    QMutexLocker lock(&m_mutex);
    if (Connection *connection = m_connection)
        QMetaObject::invokeMethod(
            connection, [connection, bytes = std::move(bytes)] { connection->write(bytes); },
            Qt::QueuedConnection);
}

void ConnectionLink::finish()
{
    QMutexLocker lock(&m_mutex);
    if (Connection *connection = m_connection)
        QMetaObject::invokeMethod(
            connection, [connection] { connection->finish(); }, Qt::QueuedConnection);
}

Connection::Connection(int descriptor, CommandServerListener &listener)
    : QObject(&listener)
    , m_listener(listener)
    , m_fd(descriptor)
    , m_link(std::make_shared<ConnectionLink>(this))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &Connection::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &Connection::onWritable);
    m_deadline.setSingleShot(true);
    m_deadline.callOnTimeout(this, &Connection::release);
    m_deadline.start(m_listener.limits.lineTimeout);
}

Connection::~Connection()
{
    m_link->detach();
    closeSocket();
    m_listener.connectionEnded(this);
}

void Connection::onReadable()
{
    char buffer[ReadChunk];
    for (int chunk = 0; chunk < ReadChunksPerWake && m_fd >= 0; ++chunk) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            // Only the first line counts; later bytes are read and dropped.
            if (m_phase == Phase::Reading)
                takeBytes(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return;
        peerDone(n < 0);
        return;
    }
}

void Connection::takeBytes(const char *data, qsizetype size)
{
    const auto *lineEnd = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
    const qsizetype take = lineEnd ? lineEnd - data : size;
    if (m_line.size() + take > m_listener.limits.maxLineLength) {
        release();
        return;
    }
    m_line.append(data, take);
    if (lineEnd)
        startHandler();
}

void Connection::startHandler()
{
    m_phase = Phase::Handling;
    m_deadline.stop();
    m_listener.pool.start(
        [link = m_link, &handler = m_listener.handler, line = std::exchange(m_line, {})] {
            // A connection closed by a stop before its turn is not handled.
            if (link->isOpen()) {
                const CommandServer::LineWriter writeLine = [link](const QByteArray &text) {
                    link->write(text + "\r\n");
                };
                try {
                    handler(line, writeLine);
                } catch (...) {
                    // A failed request ends its connection; the server goes on.
                }
            }
            link->finish();
        });
}

void Connection::peerDone(bool failed)
{
    if (m_phase == Phase::Handling) {
        if (failed) {
            // Nothing can reach the client any more; the handler still has to end.
            closeSocket();
        } else {
            // The client has sent all it will; it may still wait for the reply.
            m_peerClosed = true;
            m_readNotifier->setEnabled(false);
        }
        return;
    }
    if (m_phase == Phase::Replying && !failed && !m_out.isEmpty()) {
        m_peerClosed = true;
        m_readNotifier->setEnabled(false);
        return;
    }
    release();
}

void Connection::write(const QByteArray &bytes)
{
    if (m_fd < 0)
        return;
    m_out.append(bytes);
    flush();
}

void Connection::finish()
{
    m_phase = Phase::Replying;
    if (m_fd < 0) {
        release();
        return;
    }
    // Bounds the time a client may take to read the reply and close.
    m_deadline.start(m_listener.limits.lineTimeout);
    flush();
}

void Connection::onWritable()
{
    flush();
}

void Connection::flush()
{
    while (m_written < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_written,
                                 size_t(m_out.size() - m_written), SendFlags);
        if (n > 0) {
            m_written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        peerDone(true);
        return;
    }
    m_out.clear();
    m_written = 0;
    m_writeNotifier->setEnabled(false);
    if (m_phase != Phase::Replying)
        return;
    if (m_peerClosed) {
        release();
    } else if (!m_shutDown) {
        // Close our side only and keep reading until the client closes too:
        // closing with its late bytes unread would reset the connection and
        // could destroy the reply before the client has read it.
        ::shutdown(m_fd, SHUT_WR);
        m_shutDown = true;
    }
}

void Connection::closeSocket()
{
    // Often called from a notifier's own signal, so the notifiers go later.
    for (auto *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void Connection::release()
{
    m_phase = Phase::Closed;
    m_deadline.stop();
    closeSocket();
    deleteLater();
}

} // namespace

CommandServerListener::CommandServerListener(const CommandServer::Handler &handler,
                                             const CommandServerLimits &limits, QThreadPool &pool)
    : handler(handler)
    , limits(limits)
    , pool(pool)
{
    setListenBacklogSize(ListenBacklog);
    // Qt stops accepting after a failed accept (for instance out of
    // descriptors); try again shortly instead of going deaf for good.
    connect(this, &QTcpServer::acceptError, this, [this] {
        pauseAccepting();
        QTimer::singleShot(AcceptRetryDelay, this, [this] { resumeAccepting(); });
    });
}

CommandServerListener::~CommandServerListener()
{
    close();
    // Deleted here, while the set they leave still exists.
    qDeleteAll(QSet<QObject *>(m_connections));
}

void CommandServerListener::incomingConnection(qintptr descriptor)
{
    if (m_connections.size() >= limits.maxConnections) {
        ::close(int(descriptor));
        return;
    }
    m_connections.insert(new Connection(int(descriptor), *this));
}

CommandServer::CommandServer(Handler handler, QObject *parent)
    : CommandServer(std::move(handler), CommandServerLimits{}, parent)
{}

CommandServer::CommandServer(Handler handler, CommandServerLimits limits, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(limits)
{
    m_pool.setMaxThreadCount(m_limits.maxWorkers);
    m_ioThread.setObjectName(QStringLiteral("CommandServer IO"));
    m_ioContext = new QObject;
    m_ioContext->moveToThread(&m_ioThread);
    m_ioThread.start();
}

CommandServer::~CommandServer()
{
    stop();
    m_ioThread.quit();
    m_ioThread.wait();
    delete m_ioContext;
}

void CommandServer::start(const QHostAddress &address, quint16 port)
{
    if (m_stopping)
        throw std::runtime_error("The command server is still stopping");
    stop();

    const QHostAddress bindAddress =
        address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address;
    CommandServerListener *listener = nullptr;
    QString error;
    QMetaObject::invokeMethod(
        m_ioContext,
        [&] {
            auto candidate = std::make_unique<CommandServerListener>(m_handler, m_limits, m_pool);
            if (candidate->listen(bindAddress, port))
                listener = candidate.release();
            else
                error = candidate->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (!listener)
        throw std::runtime_error(error.toStdString());
    m_listener = listener;
    m_port = listener->serverPort();
}

void CommandServer::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    if (m_listener) {
        QMetaObject::invokeMethod(
            m_ioContext, [listener = m_listener] { delete listener; },
            Qt::BlockingQueuedConnection);
        m_listener = nullptr;
        m_port = 0;
    }
    m_pool.clear();
    // A handler may wait for this thread (a blocking message box), so its queued
    // calls must still be delivered while we wait; user input waits until we are done.
    while (!m_pool.waitForDone(10)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    m_stopping = false;
}
