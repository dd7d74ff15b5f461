#pragma once

#include "CommandServer.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class Lamps;
class Messages;
class QUdpSocket;

// The computer's IPv4 addresses, loopback aside, in the system's interface order.
QStringList LocalIPv4Addresses();

// The two servers that share one port number: UDP discovery on every IPv4
// interface, and the command server on the chosen address. UI thread only; the
// discovery socket lives here too, so datagrams are answered one at a time.
class NetworkServers : public QObject
{
    Q_OBJECT
public:
    struct Context
    {
        Lamps &lamps;
        Messages &messages;
        CommandServer::Handler handler;
        // The items of the address list, in order.
        std::function<QStringList()> addresses;
        // The selected address, or empty while none is selected.
        std::function<QString()> selectedAddress;
        // Writes the settings file (the address may have been replaced).
        std::function<void()> saveSettings;
    };

    explicit NetworkServers(Context context, QObject *parent = nullptr);
    ~NetworkServers() override;

    // Stops whatever runs and starts both servers afresh. `address` is the stored
    // listening address: when the address list no longer has it, it is replaced by
    // the list's first entry and saved. Failures are told by message box and lamp.
    void StartNetworkServers(QString &address, quint16 port);
    // Command server first (its connections are closed and their handlers waited
    // for), then discovery.
    void stop();

    bool commandServerListening() const;
    quint16 commandServerPort() const;
    bool discoveryListening() const;

private:
    bool startDiscovery(quint16 port);
    void startCommandServer(const QString &address, quint16 port);
    void stopDiscovery();
    void stopCommandServer();
    void IdUDPServer1UDPRead();

    Context m_context;
    std::unique_ptr<QUdpSocket> UdpServer;
    std::unique_ptr<CommandServer> TcpServer;
};
