#include "CommandServer.h"
#include "support/BlockingClient.h"
#include "support/SharedPort.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Far beyond anything the server needs; only a broken server runs into it.
constexpr auto Generous = 30s;

using Client = BlockingClient;

// Starts a server on loopback whose handler records every line it is given and
// then runs the test's reply.
class CommandServerTest : public ::testing::Test
{
protected:
    using Reply = std::function<void(const QByteArray &, const LineWriter &)>;

    void startServer(Reply reply, CommandServerLimits limits = {})
    {
        m_reply = std::move(reply);
        m_server = std::make_unique<CommandServer>(
            [this](const QByteArray &line, const LineWriter &writeLine) {
                {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(line);
                }
                return Dispatch{0ms, Lane::Other,
                                [this, line, writeLine](std::stop_token) -> WindowWait {
                                    m_reply(line, writeLine);
                                    return {};
                                }};
            },
            limits);
        m_server->start(QHostAddress::LocalHost, 0);
        ASSERT_TRUE(m_server->isListening());
        ASSERT_NE(m_server->serverPort(), 0);
    }

    std::vector<QByteArray> lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    quint16 port() const { return m_server->serverPort(); }

    static void echo(const QByteArray &line, const LineWriter &writeLine) { writeLine(line); }

    Reply m_reply;
    std::unique_ptr<CommandServer> m_server;
    std::mutex m_mutex;
    std::vector<QByteArray> m_lines;
};

struct LineCase
{
    const char *name;
    QByteArray sent;
    QByteArray handled;
};

TEST_F(CommandServerTest, HandsTheFirstLineUnchangedAndRepliesWithCrLfThenCloses)
{
    const LineCase cases[] = {
        {"plain", "CHECK\n", "CHECK"},
        {"cr before lf is kept", "CHECK\r\n", "CHECK\r"},
        {"blanks are kept", "  NOTE_;USER_;anna \n", "  NOTE_;USER_;anna "},
        {"empty line", "\n", ""},
        {"binary junk", QByteArray("\x00\x01\x7f\x80\xfe\xff;\r\x00", 9) + "\n",
         QByteArray("\x00\x01\x7f\x80\xfe\xff;\r\x00", 9)},
        {"only the first line counts", "FIRST\nSECOND\n", "FIRST"},
        {"bytes after the line are ignored", QByteArray("A\n") + QByteArray(100000, 'x'), "A"},
    };
    startServer(echo);
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        Client client(port());
        client.send(c.sent);
        EXPECT_EQ(client.readUntilClosed(), std::optional(c.handled + "\r\n"));
        EXPECT_EQ(lines(), std::vector{c.handled});
    }
}

TEST_F(CommandServerTest, ReadsALineSplitAcrossSegments)
{
    startServer(echo);
    Client client(port());
    client.sendByteWise("IOMUT;AAAAA;;1\r\n");
    EXPECT_EQ(client.readUntilClosed(), std::optional<QByteArray>("IOMUT;AAAAA;;1\r\r\n"));
}

TEST_F(CommandServerTest, RepliesToAClientThatClosedItsSendingSide)
{
    startServer(echo);
    Client client(port());
    client.send("CHECK\n");
    client.closeSending();
    EXPECT_EQ(client.readUntilClosed(), std::optional<QByteArray>("CHECK\r\n"));
}

TEST_F(CommandServerTest, WritesArriveInOrderBeforeTheClose)
{
    const QByteArray large(3 * 1024 * 1024, 'L'); // more than the socket takes at once
    startServer([&](const QByteArray &, const LineWriter &writeLine) {
        writeLine("!Error Client data");
        writeLine("#Client data ok");
        writeLine(large);
    });
    Client client(port());
    client.send("\n");
    EXPECT_EQ(client.readUntilClosed(),
              std::optional("!Error Client data\r\n#Client data ok\r\n" + large + "\r\n"));
}

TEST_F(CommandServerTest, HandlerWithoutReplyOrFailingClosesWithoutReply)
{
    startServer([](const QByteArray &line, const LineWriter &) {
        if (line == "THROW")
            throw std::runtime_error("row failed");
    });
    for (const char *line : {"SILENT\n", "THROW\n"}) {
        SCOPED_TRACE(line);
        Client client(port());
        client.send(line);
        EXPECT_EQ(client.readUntilClosed(), std::optional(QByteArray()));
    }
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(CommandServerTest, OverLongLineClosesWithoutReply)
{
    startServer(echo);
    const qsizetype limit = m_server->limits().maxLineLength;
    ASSERT_EQ(limit, 16384);

    Client longest(port());
    longest.send(QByteArray(limit, 'a') + "\n");
    EXPECT_EQ(longest.readUntilClosed(), std::optional(QByteArray(limit, 'a') + "\r\n"));

    Client tooLong(port());
    tooLong.send(QByteArray(limit + 1, 'b') + "\n");
    EXPECT_EQ(tooLong.readUntilClosed(), std::optional(QByteArray()));

    Client endless(port()); // no line end at all, the connection stays open
    endless.send(QByteArray(limit + 1, 'c'));
    EXPECT_EQ(endless.readUntilClosed(), std::optional(QByteArray()));

    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(CommandServerTest, ConnectionWithoutCompleteLineIsClosedAfterTheTimeout)
{
    CommandServerLimits limits;
    limits.lineTimeout = 200ms;
    startServer(echo, limits);
    Client silent(port());
    Client partial(port());
    partial.send("CHECK");
    EXPECT_EQ(silent.readUntilClosed(), std::optional(QByteArray()));
    EXPECT_EQ(partial.readUntilClosed(), std::optional(QByteArray()));
    EXPECT_TRUE(lines().empty());
}

// Once replied to, a connection is no longer waiting for its line and cannot be
// evicted: only the time-out for reading the reply frees its slot.
TEST_F(CommandServerTest, AClientThatReadsItsReplyAndNeverClosesLosesItsSlotAfterTheTimeout)
{
    CommandServerLimits limits;
    limits.maxConnections = 1;
    limits.lineTimeout = 200ms;
    startServer(echo, limits);
    Client lingering(port());
    lingering.send("A\n");
    ASSERT_EQ(lingering.readUntilClosed(), std::optional<QByteArray>("A\r\n")); // and stays open

    // Refused while the slot is held; served once the time-out has freed it.
    const bool served = QTest::qWaitFor(
        [&] {
            Client next(port());
            next.send("B\n");
            return next.readUntilClosed() == std::optional<QByteArray>("B\r\n");
        },
        int(std::chrono::milliseconds(Generous).count()));
    EXPECT_TRUE(served);
}

TEST_F(CommandServerTest, ManySilentConnectionsDoNotStarveANewClient)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // Both ends of every connection live in this process: 1000 silent clients
    // where the limit allows, and in any case far more than there are workers.
    const rlim_t room = files.rlim_max == RLIM_INFINITY ? rlim_t(2100) : files.rlim_max;
    const int Silent = int(std::min<rlim_t>(1000, room > 100 ? (room - 100) / 2 : 0));
    ASSERT_GE(Silent, 4 * CommandServerLimits{}.lanes.otherWorkers) << "open-file limit " << room;
    const rlimit before = files;
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

    {
        startServer(echo);
        std::vector<std::unique_ptr<Client>> silent;
        for (int i = 0; i < Silent; ++i) {
            silent.push_back(std::make_unique<Client>(port()));
            ASSERT_TRUE(silent.back()->valid());
        }
        Client client(port());
        client.send("CHECK\n");
        EXPECT_EQ(client.readUntilClosed(60s), std::optional<QByteArray>("CHECK\r\n"));
        EXPECT_TRUE(silent.front()->isQuiet());
        m_server.reset();
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(CommandServerTest, WithEverySlotTakenANewClientTakesTheOldestWaitingSlot)
{
    CommandServerLimits limits;
    limits.maxConnections = 3;
    limits.lineTimeout = 1h; // only an eviction closes a waiting client here
    startServer(echo, limits);
    // Accepted in the order they connect; each keeps its slot waiting for the line.
    std::vector<std::unique_ptr<Client>> waiting;
    const auto addWaiting = [&] {
        waiting.push_back(std::make_unique<Client>(port()));
        waiting.back()->send("N");
    };
    for (int i = 0; i < limits.maxConnections; ++i)
        addWaiting();

    // Each newcomer waits too, so every slot stays taken and each round must evict.
    for (size_t oldest = 0; oldest < size_t(limits.maxConnections); ++oldest) {
        addWaiting();
        EXPECT_EQ(waiting[oldest]->readUntilClosed(), std::optional(QByteArray())) << oldest;
        for (size_t later = oldest + 1; later < waiting.size(); ++later)
            EXPECT_TRUE(waiting[later]->isQuiet()) << oldest << " " << later;
    }

    // A client with a line is served in the slot of the oldest waiting one left.
    const size_t oldest = size_t(limits.maxConnections);
    Client client(port());
    client.send("CHECK\n");
    EXPECT_EQ(client.readUntilClosed(), std::optional<QByteArray>("CHECK\r\n"));
    EXPECT_EQ(waiting[oldest]->readUntilClosed(), std::optional(QByteArray()));
    for (size_t later = oldest + 1; later < waiting.size(); ++later)
        EXPECT_TRUE(waiting[later]->isQuiet()) << later;
}

TEST_F(CommandServerTest, WithEverySlotBusyANewClientIsRefused)
{
    CommandServerLimits limits;
    limits.maxConnections = 2;
    QSemaphore entered;
    QSemaphore release;
    startServer(
        [&](const QByteArray &line, const LineWriter &writeLine) {
            entered.release();
            release.acquire();
            writeLine(line);
        },
        limits);
    Client first(port());
    first.send("A\n");
    Client second(port());
    second.send("B\n");
    ASSERT_TRUE(entered.tryAcquire(2, int(std::chrono::milliseconds(Generous).count())));

    Client refused(port());
    refused.send("C\n");
    EXPECT_EQ(refused.readUntilClosed(), std::optional(QByteArray()));
    release.release(2);
    EXPECT_EQ(first.readUntilClosed(), std::optional<QByteArray>("A\r\n"));
    EXPECT_EQ(second.readUntilClosed(), std::optional<QByteArray>("B\r\n"));
}

// A handler blocked in a message box shown on the UI thread must not deadlock a
// stop called from that thread: stop closes the connections at once and returns;
// `stopped` follows only when the handler has ended; its late writes go nowhere.
TEST_F(CommandServerTest, StopClosesConnectionsAndReportsWhenRunningHandlersHaveEnded)
{
    QSemaphore entered;
    QSemaphore release;
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto note = [&](std::string event) {
        std::lock_guard lock(orderMutex);
        order.push_back(std::move(event));
    };
    QObject uiThreadObject;

    startServer([&](const QByteArray &, const LineWriter &writeLine) {
        entered.release();
        release.acquire();
        QMetaObject::invokeMethod(
            &uiThreadObject, [&] { note("message box on the UI thread"); },
            Qt::BlockingQueuedConnection);
        writeLine("late reply");
        note("handler ended");
    });

    Client busy(port());
    busy.send("SETUP;PING_\n");
    ASSERT_TRUE(entered.tryAcquire(1, int(std::chrono::milliseconds(Generous).count())));
    Client idle(port());
    idle.send("NOTE_"); // an incomplete line

    QSignalSpy stopped(m_server.get(), &CommandServer::stopped);
    m_server->stop();
    EXPECT_TRUE(m_server->isStopping());
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_EQ(idle.readUntilClosed(), std::optional(QByteArray()));
    release.release();
    ASSERT_TRUE(stopped.wait(int(std::chrono::milliseconds(Generous).count())));
    note("stopped");

    EXPECT_EQ(order, (std::vector<std::string>{"message box on the UI thread", "handler ended",
                                               "stopped"}));
    EXPECT_FALSE(m_server->isListening());
    EXPECT_FALSE(m_server->isStopping());
    EXPECT_EQ(busy.readUntilClosed(), std::optional(QByteArray()));
}

TEST_F(CommandServerTest, StartsAgainAfterStopOnAnotherPort)
{
    startServer(echo);
    const quint16 first = port();
    m_server->stop();
    EXPECT_FALSE(m_server->isListening());
    EXPECT_FALSE(loopback::heldByThisProcess(first));

    // Kept taken, so the restart must use another. Another program may have taken
    // it already, which keeps it from us just the same, but only while it holds it.
    QTcpServer other;
    const bool keptByTest = other.listen(QHostAddress::LocalHost, first);
    m_server->start(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(m_server->isListening());
    if (keptByTest) {
        EXPECT_NE(port(), first);
    }
    Client client(port());
    client.send("CHECK\n");
    EXPECT_EQ(client.readUntilClosed(), std::optional<QByteArray>("CHECK\r\n"));

    // Starting while listening is refused: a restart is a stop, then a start.
    EXPECT_THROW(m_server->start(QHostAddress(), 0), std::runtime_error);
}

TEST_F(CommandServerTest, StartOnAPortInUseThrowsTheSocketMessage)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QTcpServer reference; // what the socket layer says about the same bind
    ASSERT_FALSE(reference.listen(QHostAddress::LocalHost, taken.serverPort()));

    CommandServer server([](const QByteArray &, const LineWriter &) { return Dispatch{}; });
    try {
        server.start(QHostAddress::LocalHost, taken.serverPort());
        FAIL() << "start did not throw";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), reference.errorString());
        EXPECT_FALSE(reference.errorString().isEmpty());
    }
    EXPECT_FALSE(server.isListening());
}

// Evicted connections are freed later on the IO thread; a stop that frees the
// listener meanwhile must not leave any of them to report to it.
TEST_F(CommandServerTest, StopDuringAFloodOfEvictionsEndsCleanly)
{
    CommandServerLimits limits;
    limits.maxConnections = 1;
    for (int round = 0; round < 10; ++round) {
        startServer(echo, limits);
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < 400; ++i)
            flood.push_back(std::make_unique<Client>(port()));
        QSignalSpy stopped(m_server.get(), &CommandServer::stopped);
        m_server->stop();
        ASSERT_TRUE(stopped.count() == 1 ||
                    stopped.wait(int(std::chrono::milliseconds(Generous).count())));
        // Quitting the IO thread runs whatever deletions are still queued there.
        m_server.reset();
    }
}

} // namespace
