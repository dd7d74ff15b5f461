/*
 * Opens a pseudo-terminal pair and gives the test timed I/O on the master. The constructor puts
 * the slave, and the master where the system allows, in raw mode and makes the master nonblocking.
 * write, read and readUntilQuiet loop over ::write and ::read, and wait through poll in waitFor
 * when a call would block, each bounded by a QDeadlineTimer. hangUp closes both descriptors and
 * sets them to -1, so the destructor's call after an earlier hangUp closes nothing twice.
 */
#include "PseudoTerminal.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

namespace {
void makeRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw std::runtime_error("tcgetattr failed on the pseudo-terminal");
    ::cfmakeraw(&tio);
    // VMIN and VTIME of 0 make a read return at once with whatever is queued, even nothing,
    // instead of waiting for a byte.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw std::runtime_error("tcsetattr failed on the pseudo-terminal");
}

// Waits for the event on fd within the deadline; false when time is up.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (r > 0)
            return (p.revents & events) != 0;
        // An interrupted poll is retried with the time still left; a timeout or any other error
        // ends the wait.
        if (r == 0 || errno != EINTR)
            return false;
    }
}
} // namespace

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_slavePath = QString::fromLocal8Bit(name);
    try {
        // If the slave cannot be made raw, both descriptors are closed before rethrowing, because
        // a constructor that throws runs no destructor.
        makeRaw(m_slave);
    } catch (...) {
        ::close(m_slave);
        ::close(m_master);
        throw;
    }
    // Not every system lets the master's modes be set; the slave's are what count.
    try {
        makeRaw(m_master);
    } catch (const std::runtime_error &) {
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
}

void PseudoTerminal::hangUp()
{
    for (int *fd : {&m_slave, &m_master}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

bool PseudoTerminal::write(const QByteArray &bytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // A write of zero bytes, EAGAIN (master full) or EINTR leads to a wait for room; any other
        // error gives false at once.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (!waitFor(m_master, POLLOUT, deadline))
            return false;
    }
    return true;
}

QByteArray PseudoTerminal::read(qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray result;
    char buffer[4096];
    // Asks for at most what is still missing, so no byte beyond count is taken from the master.
    while (result.size() < count) {
        const ssize_t n = ::read(m_master, buffer,
                                 static_cast<size_t>(std::min<qsizetype>(
                                     count - result.size(), qsizetype(sizeof buffer))));
        if (n > 0) {
            result.append(buffer, n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // On timeout or a failed wait, the bytes read so far are returned, possibly fewer than
        // count.
        if (!waitFor(m_master, POLLIN, deadline))
            break;
    }
    return result;
}

QByteArray PseudoTerminal::readUntilQuiet(int quietMs, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            result.append(buffer, n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // Each wait lasts quietMs, cut to what is left of the overall deadline: quietMs 100 with
        // 40 ms left waits only 40 ms.
        const QDeadlineTimer quiet(std::min<qint64>(quietMs, deadline.remainingTime()));
        if (!waitFor(m_master, POLLIN, quiet))
            break;
    }
    return result;
}

qsizetype PseudoTerminal::slaveWaiting() const
{
    int n = 0;
    // FIONREAD reports the bytes queued on the slave; a failing ioctl, as after hangUp sets the
    // slave to -1, counts as 0.
    if (::ioctl(m_slave, FIONREAD, &n) != 0)
        return 0;
    return n;
}

bool PseudoTerminal::waitSlaveWaiting(qsizetype count, int timeoutMs) const
{
    // The kernel moves master writes to the slave's queue on its own schedule;
    // nothing to poll for, so look again after a short pause.
    const QDeadlineTimer deadline(timeoutMs);
    while (slaveWaiting() < count) {
        // The deadline is checked only while the slave holds fewer than count bytes, so a queue
        // already long enough returns true even with a zero timeout.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}
