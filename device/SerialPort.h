#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// Every failure of the serial port. Callers treat it as a silent abort of the
// operation in progress: it ends that operation and is shown nowhere by itself.
class PortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure that means the device is no longer there (a USB adapter pulled).
// The port has closed itself; only opening a device again can help.
class DeviceGone : public PortError
{
public:
    using PortError::PortError;
};

// The serial port as the link uses it: 38400 baud, 8N1, opened by device name.
// All calls happen on the device thread; each failure throws PortError.
class SerialPort
{
public:
    virtual ~SerialPort() = default;

    virtual void open(const QString &deviceName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void setRts(bool on) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Returns once the bytes have left the port. Fails when they have not within a
    // short deadline, and drops what is unsent, so a stuck port never holds the thread.
    virtual void waitForWriteCompletion() = 0;
    // Everything waiting in the port's input right now, possibly nothing.
    virtual QByteArray readPending() = 0;
    // What readPending would take right now, left in the input for it.
    virtual QByteArray peekPending() = 0;
};
