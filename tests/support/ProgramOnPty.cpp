/*
 * Runs the program's core and command server against a simulated processor on a pseudo-terminal.
 * The constructor opens the slave through the link, sets the device id, starts the server on a
 * free loopback port and starts a simulator reading the master. exchange() talks to the server
 * through a fresh client per line. framesUpToMark() sends a selection line and collects the
 * simulator's frames up to the frame it causes, with m_framesSeen recording where the last
 * collection stopped.
 */
#include "ProgramOnPty.h"

#include "BlockingClient.h"
#include "PortJobs.h"
#include "QtSerialPort.h"
#include "Request.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Selects device 1, whose selection frame marks the end of what came before.
const QByteArray MarkLine = "SETUP;DCXID;;1\n";
const QByteArray MarkFrame = QByteArray::fromHex("F0002032000E3F0400F7");
constexpr int MarkTimeoutMs = 10000;
} // namespace

ProgramOnPty::ProgramOnPty(DeviceThread::PortFactory makePort)
    : core(std::move(makePort), messages)
    , server(core.requestHandler())
{
    OpenPort(core.link, pty.slavePath());
    core.link.setDeviceId(QStringLiteral("00 "));
    // Port 0 lets the system choose a free port; exchange() reads it back through serverPort().
    server.start(QHostAddress::LocalHost, 0);
    play({0});
}

std::unique_ptr<SerialPort> ProgramOnPty::realPort()
{
    return std::make_unique<QtSerialPort>();
}

SimulatedProcessor &ProgramOnPty::play(std::set<quint8> ids,
                                       const SimulatedProcessor::Faults &faults)
{
    processor.reset(); // one reader of the line at a time
    processor = std::make_unique<SimulatedProcessor>(pty, std::move(ids));
    processor->setFaults(faults);
    // The search position restarts with the new simulator, whose frames() framesUpToMark searches
    // from here on.
    m_framesSeen = 0;
    return *processor;
}

std::optional<QByteArray> ProgramOnPty::exchange(const QByteArray &line)
{
    BlockingClient client(server.serverPort());
    client.send(line);
    return client.readUntilClosed();
}

QList<std::optional<QByteArray>> ProgramOnPty::exchangeAll(const QList<QByteArray> &lines,
                                                           int clients)
{
    QList<std::optional<QByteArray>> replies(lines.size());
    // Each thread claims the next index by atomic post-increment, so every line is sent once and
    // its reply stored at its own index; a thread whose k is past the end stops.
    std::atomic<qsizetype> next = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            for (qsizetype k = next++; k < lines.size(); k = next++)
                replies[k] = exchange(lines[k]);
        });
    // Clearing the jthreads joins them, so every reply is stored before the list returns.
    threads.clear();
    return replies;
}

QList<QByteArray> ProgramOnPty::framesUpToMark()
{
    EXPECT_EQ(exchange(MarkLine), ReplyOk + "\r\n");
    qsizetype mark = -1;
    QList<QByteArray> frames;
    // Polls, with Qt events processed, until the mark frame appears at or after m_framesSeen, or
    // MarkTimeoutMs pass.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frames = processor->frames();
            mark = frames.indexOf(MarkFrame, m_framesSeen);
            return mark >= 0;
        },
        MarkTimeoutMs));
    // With no mark, an empty list returns and m_framesSeen stays, so the next call searches the
    // same frames again.
    if (mark < 0)
        return {};
    // Example: with m_framesSeen 3 and the mark at 7, frames 3 to 6 return and the next search
    // starts at 8.
    const qsizetype first = std::exchange(m_framesSeen, mark + 1);
    return frames.sliced(first, mark - first);
}

std::string ReplyText(const std::optional<QByteArray> &reply)
{
    return reply ? reply->toStdString() : std::string("<no reply>");
}
