#include "ProgramOnPty.h"

#include "BlockingClient.h"
#include "PortJobs.h"
#include "QtSerialPort.h"

#include <atomic>
#include <thread>
#include <vector>

ProgramOnPty::ProgramOnPty()
    : core([] { return std::make_unique<QtSerialPort>(); }, messages)
    , server(core.requestHandler())
{
    OpenPort(core.link, pty.slavePath());
    core.link.setDeviceId(QStringLiteral("00 "));
    server.start(QHostAddress::LocalHost, 0);
    processor = std::make_unique<SimulatedProcessor>(pty, std::set<quint8>{0});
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
    std::atomic<qsizetype> next = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            for (qsizetype k = next++; k < lines.size(); k = next++)
                replies[k] = exchange(lines[k]);
        });
    threads.clear();
    return replies;
}

std::string ReplyText(const std::optional<QByteArray> &reply)
{
    return reply ? reply->toStdString() : std::string("<no reply>");
}
