#pragma once

#include "SerialPort.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What a fake port saw, shared between the test and the port on the device thread.
// Faults are injected by naming an operation and the call number that must fail.
class FakePortLog
{
public:
    enum class Op { Open, Close, RtsOn, RtsOff, Write, WaitWritten, Read };
    struct Event
    {
        Op op;
        QByteArray bytes; // written or read bytes, or the opened name
        std::chrono::steady_clock::time_point at;
    };

    QList<Event> events() const;
    // The operations alone, in order.
    QList<Op> ops() const;
    // All written bytes, one entry per write.
    QList<QByteArray> writes() const;
    void clear();

    // The n-th call (1-based, counted from now) of op throws PortError.
    void failOn(Op op, int n = 1, const QString &message = QStringLiteral("port failure"));
    // Chunks handed out by successive reads; a read with none queued gives nothing.
    void queueInput(const QByteArray &chunk);
    // The next write is answered with this chunk, readable from `delay` after it.
    void answerNextWrite(const QByteArray &chunk, std::chrono::milliseconds delay);
    // From now on each write that `rule` answers (a chunk that is not empty) is
    // answered with that chunk at once, as by a device that answers some frames only.
    void answerWrites(std::function<QByteArray(const QByteArray &written)> rule);
    // Bytes that come in pieces while the link looks: each peek or read first
    // lets the next piece arrive behind what waits, and a read takes all that
    // waits, as from a real port. Replaces an earlier script and what it left.
    void scriptArrivals(QList<QByteArray> pieces);
    // From now on each call of `op`, once it has happened, waits for a pass from
    // allow: the job that made it is still running while the test does what it
    // must. A pass not given in a generous time lets every call go on from then
    // on, so a failed test ends instead of hanging.
    void holdAfter(Op op);
    void allow(int count);
    // How often the link has looked at what waits without reading it.
    int peeks() const;
    // Every open fails, as for a device that is gone.
    std::atomic<bool> openFails = false;

private:
    friend class FakeSerialPort;
    using Clock = std::chrono::steady_clock;
    struct Input
    {
        QByteArray chunk;
        Clock::time_point readable;
    };
    struct Answer
    {
        QByteArray chunk;
        std::chrono::milliseconds delay;
    };

    void record(Op op, const QByteArray &bytes = {});
    void awaitPass(Op op);
    QByteArray takeInput();
    QByteArray nextInput();
    // Called with the mutex held.
    void failIfDue(Op op);
    void arrive();
    bool readableInput() const;

    mutable QMutex m_mutex;
    QList<Event> m_events;
    QList<Input> m_input;
    std::optional<Answer> m_answer; // for the next write
    std::function<QByteArray(const QByteArray &written)> m_answerRule;
    int m_peeks = 0;
    QList<QByteArray> m_arrivals;
    QByteArray m_arrived;
    std::atomic<int> m_heldOp = -1;
    QSemaphore m_passes;
    Op m_failOp{};
    int m_failCountdown = 0;
    QString m_failMessage;
};

// The two ways a change of device can fail on a fake port: at the close of the
// open device, or at the open of the chosen one.
inline const std::pair<const char *, std::function<void(FakePortLog &)>> DeviceChangeFailures[] = {
    {"open", [](FakePortLog &l) { l.openFails = true; }},
    {"close", [](FakePortLog &l) { l.failOn(FakePortLog::Op::Close); }},
};

class FakeSerialPort : public SerialPort
{
public:
    explicit FakeSerialPort(std::shared_ptr<FakePortLog> log)
        : m_log(std::move(log))
    {}

    void open(const QString &deviceName) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void setRts(bool on) override;
    void write(const QByteArray &bytes) override;
    void waitForWriteCompletion() override;
    QByteArray readPending() override;
    // What a read would hand out now; not recorded as an event.
    QByteArray peekPending() override;

private:
    std::shared_ptr<FakePortLog> m_log;
    bool m_open = false;
};
