#include "CommandServer.h"

#include <QTcpServer>

#include <algorithm>
#include <list>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {
// Listen queue; a burst of clients would otherwise wait for SYN retries.
constexpr int ListenBacklog = 512;
// Pause before accepting again when the process has run out of descriptors.
constexpr auto AcceptRetryDelay = std::chrono::milliseconds(100);
// How often a stop looks whether the last handler has ended.
constexpr auto StopPollInterval = std::chrono::milliseconds(5);
} // namespace

// Owns the listening socket and every open connection; lives on the IO thread.
class CommandServerListener : public QTcpServer, public ConnectionOwner
{
public:
    CommandServerListener(const RequestHandler &handler, const CommandServerLimits &limits,
                          WorkLanes &lanes)
        : m_handler(handler)
        , m_limits(limits)
        , m_lanes(lanes)
    {
        setListenBacklogSize(ListenBacklog);
        // Qt stops accepting after a failed accept (for instance out of
        // descriptors); try again shortly instead of going deaf for good.
        connect(this, &QTcpServer::acceptError, this, [this] {
            pauseAccepting();
            QTimer::singleShot(AcceptRetryDelay, this, [this] { resumeAccepting(); });
        });
    }

    ~CommandServerListener() override
    {
        close();
        // Every connection goes now, while the listener it reports to still
        // exists: the open ones, and those evicted or closed whose deferred
        // deletion has not run yet.
        qDeleteAll(findChildren<Connection *>(Qt::FindDirectChildrenOnly));
    }

    const RequestHandler &handler() const override { return m_handler; }
    qsizetype maxLineLength() const override { return m_limits.maxLineLength; }
    std::chrono::milliseconds lineTimeout() const override { return m_limits.lineTimeout; }
    WorkLanes &lanes() override { return m_lanes; }
    void ended(Connection *connection) override { forget(connection); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (int(m_connections.size()) >= m_limits.maxConnections && !evictOldestWaiting()) {
            ::close(int(descriptor));
            return;
        }
        auto *connection = new Connection(int(descriptor), *this, this);
        connection->slot = m_connections.insert(m_connections.end(), connection);
    }

private:
    // Slow or silent clients must not lock the others out: the one that has
    // waited longest for its line gives up its slot.
    bool evictOldestWaiting()
    {
        for (Connection *connection : m_connections) {
            if (connection->waitingForLine()) {
                forget(connection);
                connection->release();
                return true;
            }
        }
        return false;
    }

    void forget(Connection *connection)
    {
        if (connection->slot == m_connections.end())
            return;
        m_connections.erase(connection->slot);
        connection->slot = m_connections.end();
    }

    const RequestHandler &m_handler;
    const CommandServerLimits &m_limits;
    WorkLanes &m_lanes;
    // In order of arrival.
    std::list<Connection *> m_connections;
};

CommandServer::CommandServer(RequestHandler handler, CommandServerLimits limits, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(limits)
    , m_lanes(m_limits.lanes)
{
    m_ioThread.setObjectName(QStringLiteral("CommandServer IO"));
    m_ioContext = new QObject;
    m_ioContext->moveToThread(&m_ioThread);
    m_ioThread.start();
    m_stopPoll.setInterval(StopPollInterval);
    m_stopPoll.callOnTimeout(this, &CommandServer::checkStopped);
}

CommandServer::~CommandServer()
{
    blockSignals(true);
    stop();
    m_stopPoll.stop();
    m_lanes.waitForDone();
    m_ioThread.quit();
    m_ioThread.wait();
    delete m_ioContext;
}

void CommandServer::start(const QHostAddress &address, quint16 port)
{
    if (m_stopping)
        throw std::runtime_error("The command server is still stopping");
    if (m_listener)
        throw std::runtime_error("The command server is already listening");

    const QHostAddress bindAddress =
        address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address;
    CommandServerListener *listener = nullptr;
    QString error;
    // The IO thread never waits for this one, so waiting for it here is safe.
    QMetaObject::invokeMethod(
        m_ioContext,
        [&] {
            auto candidate = std::make_unique<CommandServerListener>(m_handler, m_limits, m_lanes);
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
    // Dispatches not yet started belong to connections that are gone now.
    m_lanes.clear();
    checkStopped();
    if (m_stopping)
        m_stopPoll.start();
}

void CommandServer::checkStopped()
{
    if (!m_lanes.idle())
        return;
    m_stopPoll.stop();
    m_stopping = false;
    emit stopped();
}
