#pragma once

#include "SerialPort.h"

#include <QSerialPort>
#include <QString>

// The real serial port. It lives on the device thread, which runs no event loop,
// so every wait is one of QSerialPort's blocking calls. Failures throw PortError
// with "Error <code>: <message>".
class QtSerialPort : public SerialPort
{
public:
    QtSerialPort() = default;

    // 38400 baud, 8N1, no flow control. Opening the open device again changes
    // nothing; opening another one while open is a failure (close it first).
    void open(const QString &deviceName) override;
    // Drops what is unsent, so the close does not wait for it. Closing a closed port
    // does nothing.
    void close() override;
    bool isOpen() const override;
    // A port without modem-control lines (a pseudo-terminal) is sent to without RTS.
    void setRts(bool on) override;
    void write(const QByteArray &bytes) override;
    // Returns once the bytes have left the UART, not just Qt's buffer; fails after
    // half a second.
    void waitForWriteCompletion() override;
    QByteArray readPending() override;
    QByteArray peekPending() override;

private:
    enum class Unsent { Keep, Drop };
    // Throws the port's current error as PortError.
    [[noreturn]] void fail(Unsent unsent = Unsent::Keep);
    void requireOpen() const;
    // Moves what the system holds for the port into Qt's buffer.
    void pullPending();

    QSerialPort m_port;
    QString m_deviceName;
};
