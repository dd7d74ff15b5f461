#pragma once

#include "CommandServer.h"
#include "Discovery.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Lamps;
class Messages;

// The two servers that share one port number: UDP discovery on every IPv4
// interface, and the command server on the chosen address. UI thread only.
//
// A restart or stop first lets the running command server stop, which waits for
// its running handlers without blocking this thread. Whatever is asked meanwhile
// (another restart, a stop, from a nested event loop too) is taken up once that
// is done, the latest wish winning, so no step ever runs inside another.
class NetworkServers : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        Lamps &lamps;
        Messages &messages;
        RequestHandler handler;
        // The items of the address list, in order.
        std::function<QStringList()> addresses;
        // The selected address, or empty while none is selected.
        std::function<QString()> selectedAddress;
        // The stored address is gone from the list and this one replaces it.
        std::function<void(const QString &address)> addressReplaced;
        CommandServerLimits limits = {};
    };

    explicit NetworkServers(Context context, QObject *parent = nullptr);
    // Waits for running handlers when they have not been stopped before.
    ~NetworkServers() override;

    // Stops whatever runs and starts both servers afresh on the stored address:
    // when the address list no longer has it, the list's first entry replaces
    // it. Failures are told by message box and lamp.
    void StartNetworkServers(const QString &address, quint16 port);
    // Command server first (its connections are closed and their handlers waited
    // for), then discovery; `stopped` once nothing runs.
    void stop();

    bool commandServerListening() const;
    quint16 commandServerPort() const;
    bool discoveryListening() const;
    quint16 discoveryPort() const;

signals:
    void stopped();
    // A requested start has been carried out (successfully or not).
    void started();

private:
    struct Target
    {
        QString address;
        quint16 port;
    };

    void advance();
    // Stops the command server, if one runs, then calls `then`.
    void stopCommandServer(std::function<void()> then);
    void startNow(Target target);
    bool startDiscovery(quint16 port);
    void startCommandServer(const QString &address, quint16 port);

    Context m_context;
    Discovery UdpServer;
    std::unique_ptr<CommandServer> TcpServer;
    // What has been asked and not yet carried out.
    std::optional<Target> m_pendingStart;
    bool m_stopRequested = false;
    // A start or stop is under way.
    bool m_busy = false;
};
