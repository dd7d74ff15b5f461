#include "Discovery.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
// Exactly these bytes: no line end, no terminator, letter case counts.
const QByteArray DiscoveryRequest = QByteArrayLiteral("SORVANE.CL");
constexpr int DatagramsPerTurn = 64;
} // namespace

Discovery::Discovery(std::function<QString()> selectedAddress, QObject *parent)
    : QObject(parent)
    , m_selectedAddress(std::move(selectedAddress))
{}

Discovery::~Discovery()
{
    stop();
}

bool Discovery::start(quint16 port)
{
    stop();
    m_socket = std::make_unique<QUdpSocket>();
    connect(m_socket.get(), &QUdpSocket::readyRead, this, &Discovery::answer);
    // Not shared: a second program answering discovery on the same port would
    // announce itself in our place, so that is a failure.
    if (!m_socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
        m_error = m_socket->errorString();
        stop();
        return false;
    }
    m_error.clear();
    return true;
}

void Discovery::stop()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    m_socket.reset();
}

bool Discovery::isListening() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

quint16 Discovery::port() const
{
    return isListening() ? m_socket->localPort() : 0;
}

void Discovery::answer()
{
    // At most a bounded number per turn, so a flood cannot keep the window from
    // its own events. Whatever is left makes the socket report again next turn.
    for (int handled = 0; m_socket && handled < DatagramsPerTurn; ++handled) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            return;
        if (datagram.data() != DiscoveryRequest)
            continue;
        const QString selected = m_selectedAddress();
        if (selected.isEmpty())
            continue;
        m_socket->writeDatagram(selected.toLatin1(), datagram.senderAddress(),
                                datagram.senderPort());
    }
}
