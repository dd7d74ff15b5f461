#include "QtSerialPort.h"

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <termios.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <ctime>
#include <unistd.h>
#endif

namespace {
using Clock = std::chrono::steady_clock;

constexpr qint32 BaudRate = 38400;
// Frames take a few milliseconds on the line. A port that has not sent one by
// then never will (a stuck adapter, a pseudo-terminal nobody reads): the write
// fails, so the device thread and a stop are never held for long.
constexpr auto WriteDeadline = std::chrono::milliseconds(500);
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

#ifdef Q_OS_LINUX
// tcdrain has no time-out of its own: this signal, sent to the draining thread at
// the deadline, ends it with EINTR.
int drainAlarmSignal()
{
    static const int signal = [] {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART, so the interrupted call returns.
        ::sigaction(SIGRTMIN + 3, &action, nullptr);
        return SIGRTMIN + 3;
    }();
    return signal;
}

class DrainAlarm
{
public:
    explicit DrainAlarm(Clock::duration after)
    {
        sigevent event = {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = drainAlarmSignal();
        event._sigev_un._tid = ::gettid();
        m_armed = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        if (!m_armed)
            return;
        const auto ns = std::max<long long>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(after).count());
        itimerspec when = {};
        when.it_value.tv_sec = time_t(ns / 1000000000);
        when.it_value.tv_nsec = long(ns % 1000000000);
        ::timer_settime(m_timer, 0, &when, nullptr);
    }
    ~DrainAlarm()
    {
        if (m_armed)
            ::timer_delete(m_timer);
    }
    DrainAlarm(const DrainAlarm &) = delete;
    DrainAlarm &operator=(const DrainAlarm &) = delete;

private:
    timer_t m_timer = {};
    bool m_armed = false;
};
#endif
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
    if (m_port.isOpen()) {
        // Unsent bytes would make the system wait for them to drain on close.
        m_port.clear(QSerialPort::Output);
        m_port.close();
    }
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
    const Clock::time_point deadline = Clock::now() + WriteDeadline;
    const auto left = [deadline] { return deadline - Clock::now(); };
    while (m_port.bytesToWrite() > 0) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left()).count();
        if (ms <= 0 || !m_port.waitForBytesWritten(int(ms)))
            fail(Unsent::Drop);
    }
#ifdef Q_OS_UNIX
    // Qt's buffer is empty once the bytes are in the driver; RTS must stay up until
    // the UART has shifted them out.
    const int fd = static_cast<int>(m_port.handle());
#ifdef Q_OS_LINUX
    const DrainAlarm alarm(left());
#endif
    while (::tcdrain(fd) != 0) {
        const int err = errno;
        if (err == EINTR && left() > Clock::duration::zero())
            continue;
        m_port.clear(QSerialPort::Output);
        if (err == EINTR)
            throw PortError(errorText(QSerialPort::TimeoutError,
                                      QStringLiteral("The bytes did not leave the port in time")));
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
