#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair for driving the real serial port class: the program opens
// the slave by its path, the test plays the device on the master. Both sides are
// raw, so every byte passes unchanged. The helper keeps its own slave descriptor
// open, so the pair does not hang up while the port is closed and reopened.
class PseudoTerminal
{
public:
    // Throws std::runtime_error when the system gives no pair.
    PseudoTerminal();
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Closes the far end, as when a USB adapter is pulled: the slave's users get
    // errors from then on.
    void hangUp();

    // The slave's device path, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes all bytes to the master; false if they could not go within the time.
    bool write(const QByteArray &bytes, int timeoutMs = 5000);
    // Reads from the master until count bytes have come or the time is up.
    QByteArray read(qsizetype count, int timeoutMs = 5000);
    // Reads whatever arrives at the master until nothing more comes for quietMs.
    QByteArray readUntilQuiet(int quietMs = 100, int timeoutMs = 5000);

    // Bytes written to the master and waiting to be read on the slave side.
    qsizetype slaveWaiting() const;
    // Waits until at least count bytes wait on the slave side.
    bool waitSlaveWaiting(qsizetype count, int timeoutMs = 5000) const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
