#include "Connection.h"

#include "WorkLanes.h"

#include <QMutex>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stop_token>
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

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// Shared by a connection (IO thread) and its handler (worker thread). The
// handler's writes reach the connection only while it exists; the mutex makes
// sure no call is posted to a connection that is being destroyed. Once the
// connection has gone, the handler's stop token tells its device work to end.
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
        {
            QMutexLocker lock(&m_mutex);
            m_connection = nullptr;
        }
        m_stop.request_stop();
    }
    std::stop_token stopToken() const { return m_stop.get_token(); }
    void write(QByteArray bytes)
    {
        post([bytes = std::move(bytes)](Connection *c) { c->write(bytes); });
    }
    void finish()
    {
        post([](Connection *c) { c->finish(); });
    }

private:
    template <class Call> void post(Call call)
    {
        QMutexLocker lock(&m_mutex);
        if (Connection *connection = m_connection)
            QMetaObject::invokeMethod(
                connection, [connection, call = std::move(call)] { call(connection); },
                Qt::QueuedConnection);
    }

    mutable QMutex m_mutex;
    Connection *m_connection;
    std::stop_source m_stop;
};

Connection::Connection(int descriptor, ConnectionOwner &owner, QObject *parent)
    : QObject(parent)
    , m_owner(owner)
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
    m_deadline.start(m_owner.lineTimeout());
    m_pause.setSingleShot(true);
    // A coarse timer may fire up to 5% late: 0.75 ms on every request.
    m_pause.setTimerType(Qt::PreciseTimer);
}

Connection::~Connection()
{
    m_link->detach();
    closeSocket();
    m_owner.ended(this);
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
    if (m_line.size() + take > m_owner.maxLineLength()) {
        release();
        return;
    }
    m_line.append(data, take);
    if (lineEnd)
        dispatch();
}

void Connection::dispatch()
{
    m_phase = Phase::Handling;
    m_deadline.stop();
    const LineWriter writeLine = [link = m_link](const QByteArray &text) {
        link->write(text + "\r\n");
    };
    Dispatch work;
    try {
        work = m_owner.handler()(std::exchange(m_line, {}), writeLine);
    } catch (...) {
        // A request that cannot be taken ends its connection; the server goes on.
        release();
        return;
    }
    if (work.pause.count() <= 0) {
        startWork(std::move(work));
        return;
    }
    // The pause is a timer, not a sleeping thread: the connection owns it, so a
    // connection closed meanwhile never dispatches.
    m_pause.callOnTimeout(this, [this, work = std::move(work)] { startWork(work); });
    m_pause.start(work.pause);
}

void Connection::startWork(Dispatch work)
{
    WorkLanes &lanes = m_owner.lanes();
    const bool queued = lanes.start(work.lane, [link = m_link, run = std::move(work.run), &lanes] {
        WindowWait windowWait;
        // A connection closed by a stop before its turn is not handled.
        if (link->isOpen() && run) {
            try {
                windowWait = run(link->stopToken());
            } catch (...) {
                // A failed request ends its connection; the server goes on.
            }
        }
        if (!windowWait) {
            link->finish();
            return;
        }
        // This worker goes on with other clients' requests meanwhile.
        lanes.startWindowWait([link, windowWait = std::move(windowWait)] {
            try {
                windowWait();
            } catch (...) {
                // As for the request itself: the connection ends, the server goes on.
            }
            link->finish();
        });
    });
    // Its lane is full: closed at once, without a reply.
    if (!queued)
        release();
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
    m_deadline.start(m_owner.lineTimeout());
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
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_deadline.stop();
    m_pause.stop();
    closeSocket();
    deleteLater();
}
