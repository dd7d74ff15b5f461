#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QUdpSocket;

// UDP discovery: on every IPv4 interface, answers the exact request with the
// selected address. UI thread only, so datagrams are answered one at a time.
class Discovery : public QObject
{
    Q_OBJECT
public:
    // `selectedAddress` gives the address to announce, or empty while none is
    // selected (then requests go unanswered).
    explicit Discovery(std::function<QString()> selectedAddress, QObject *parent = nullptr);
    ~Discovery() override;

    // Stops whatever listens and listens on `port`, not shared with any other
    // socket. False when the port cannot be bound; `errorString` tells why.
    bool start(quint16 port);
    void stop();

    bool isListening() const;
    quint16 port() const;
    QString errorString() const { return m_error; }

private:
    void answer();

    std::function<QString()> m_selectedAddress;
    std::unique_ptr<QUdpSocket> m_socket;
    QString m_error;
};
