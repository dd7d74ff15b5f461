#include "QtSerialPort.h"

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <termios.h>
#endif

namespace {
constexpr qint32 BaudRate = 38400;
// Frames are short; this bounds a write only against a port that never drains.
constexpr int WriteTimeoutMs = 5000;
// Pulls at most this many OS reads into one chunk, so a flooding line cannot keep
// a read going forever.
constexpr int MaxReadsPerChunk = 16;

constexpr QSerialPort::SerialPortError GoneErrors[] = {
    QSerialPort::ResourceError, QSerialPort::DeviceNotFoundError, QSerialPort::ReadError,
    QSerialPort::WriteError};

std::string errorText(int code, const QString &message)
{
    return QStringLiteral("Error %1: %2").arg(code).arg(message).toStdString();
}
} // namespace

void QtSerialPort::fail(Unsent unsent)
{
    const auto code = m_port.error();
    const QString message = m_port.errorString();
    // Reading or writing an open device fails like this once it has gone away.
    if (m_port.isOpen() && std::ranges::find(GoneErrors, code) != std::end(GoneErrors)) {
        close();
        throw DeviceGone(errorText(code, message));
    }
    // Dropped, so no half frame goes out in front of a later one.
    if (unsent == Unsent::Drop)
        m_port.clear(QSerialPort::Output);
    m_port.clearError();
    throw PortError(errorText(code, message));
}

void QtSerialPort::requireOpen() const
{
    // Checked here so Qt does not warn on stderr about a closed device.
    if (!m_port.isOpen())
        throw PortError(errorText(QSerialPort::NotOpenError, QStringLiteral("Device is not open")));
}

void QtSerialPort::open(const QString &deviceName)
{
    if (m_port.isOpen()) {
        if (deviceName == m_deviceName)
            return;
        throw PortError(errorText(QSerialPort::OpenError,
                                  QStringLiteral("%1 is open; close it before opening %2")
                                      .arg(m_deviceName, deviceName)));
    }
    m_port.setPortName(deviceName);
    m_port.setBaudRate(BaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        fail();
    m_deviceName = deviceName;
}

void QtSerialPort::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool QtSerialPort::isOpen() const
{
    return m_port.isOpen();
}

void QtSerialPort::setRts(bool on)
{
    requireOpen();
    if (m_port.setRequestToSend(on))
        return;
    if (m_port.error() == QSerialPort::UnsupportedOperationError) {
        m_port.clearError();
        return;
    }
    fail();
}

void QtSerialPort::write(const QByteArray &bytes)
{
    requireOpen();
    if (m_port.write(bytes) != bytes.size())
        fail(Unsent::Drop);
}

void QtSerialPort::waitForWriteCompletion()
{
    requireOpen();
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(WriteTimeoutMs))
            fail(Unsent::Drop);
    }
#ifdef Q_OS_UNIX
    // Qt's buffer is empty once the bytes are in the driver; RTS must stay up until
    // the UART has shifted them out.
    while (::tcdrain(static_cast<int>(m_port.handle())) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        throw PortError(errorText(err, QString::fromLocal8Bit(std::strerror(err))));
    }
#endif
}

void QtSerialPort::pullPending()
{
    requireOpen();
    for (int i = 0; i < MaxReadsPerChunk && m_port.waitForReadyRead(0); ++i) {
    }
    // A zero wait that finds nothing more reports a timeout: that is the normal end.
    if (m_port.error() == QSerialPort::TimeoutError)
        m_port.clearError();
    if (m_port.error() != QSerialPort::NoError)
        fail();
}

QByteArray QtSerialPort::readPending()
{
    pullPending();
    return m_port.readAll();
}

QByteArray QtSerialPort::peekPending()
{
    pullPending();
    return m_port.peek(m_port.bytesAvailable());
}
