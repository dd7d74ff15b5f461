/*
 * Implements the fake port and its shared log. Each FakeSerialPort call goes through FakePortLog,
 * which under one mutex throws injected PortErrors, records events and supplies input. That input
 * comes from queued chunks, a one-shot delayed answer, an answering rule or scripted arrivals.
 * After recording, a call may block in awaitPass until the test allows it. The device-thread job
 * is then paused mid-call while the test checks or changes state.
 */
#include "FakeSerialPort.h"

#include <utility>

QList<FakePortLog::Event> FakePortLog::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

QList<FakePortLog::Op> FakePortLog::ops() const
{
    QMutexLocker lock(&m_mutex);
    QList<Op> result;
    for (const Event &e : m_events)
        result.push_back(e.op);
    return result;
}

QList<QByteArray> FakePortLog::writes() const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> result;
    for (const Event &e : m_events)
        if (e.op == Op::Write)
            result.push_back(e.bytes);
    return result;
}

void FakePortLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
}

// Arming replaces any earlier countdown. With failOn(Write, 2), the first write counts down to 1
// and the second throws. An n of 0 or less never fails.
void FakePortLog::failOn(Op op, int n, const QString &message)
{
    QMutexLocker lock(&m_mutex);
    m_failOp = op;
    m_failCountdown = n;
    m_failMessage = message;
}

void FakePortLog::queueInput(const QByteArray &chunk)
{
    QMutexLocker lock(&m_mutex);
    // The minimum time point makes a queued chunk readable at once.
    m_input.push_back({chunk, Clock::time_point::min()});
}

void FakePortLog::answerNextWrite(const QByteArray &chunk, std::chrono::milliseconds delay)
{
    QMutexLocker lock(&m_mutex);
    m_answer = Answer{chunk, delay};
}

void FakePortLog::answerWrites(std::function<QByteArray(const QByteArray &written)> rule)
{
    QMutexLocker lock(&m_mutex);
    m_answerRule = std::move(rule);
}

int FakePortLog::peeks() const
{
    QMutexLocker lock(&m_mutex);
    return m_peeks;
}

void FakePortLog::scriptArrivals(QList<QByteArray> pieces)
{
    QMutexLocker lock(&m_mutex);
    m_arrivals = std::move(pieces);
    m_arrived.clear();
}

void FakePortLog::holdAfter(Op op)
{
    m_heldOp = int(op);
}

void FakePortLog::allow(int count)
{
    m_passes.release(count);
}

void FakePortLog::awaitPass(Op op)
{
    constexpr int GenerousMs = 30000;
    // If no pass comes within 30 s, the hold is dropped for good, so every later call runs on
    // instead of hanging.
    if (m_heldOp == int(op) && !m_passes.tryAcquire(1, GenerousMs))
        m_heldOp = -1;
}

void FakePortLog::record(Op op, const QByteArray &bytes)
{
    {
        QMutexLocker lock(&m_mutex);
        // The fault is raised before the event is pushed, so a failing call leaves no record and
        // triggers no answer. The locker releases the mutex as the exception unwinds.
        failIfDue(op);
        const Clock::time_point now = Clock::now();
        m_events.push_back({op, bytes, now});
        // The one-shot answer and the rule can both add input for the same write, in that order.
        // The one-shot answer becomes readable only after its delay.
        if (op == Op::Write && m_answer) {
            m_input.push_back({m_answer->chunk, now + m_answer->delay});
            m_answer.reset();
        }
        if (op == Op::Write && m_answerRule) {
            if (QByteArray answer = m_answerRule(bytes); !answer.isEmpty())
                m_input.push_back({std::move(answer), now});
        }
    }
    // Waiting happens outside the mutex, so the test can read the log while the call is held.
    awaitPass(op);
}

void FakePortLog::failIfDue(Op op)
{
    if (m_failCountdown > 0 && op == m_failOp && --m_failCountdown == 0)
        throw PortError(m_failMessage.toStdString());
}

void FakePortLog::arrive()
{
    // Each peek or read lets at most one scripted piece arrive.
    if (!m_arrivals.isEmpty())
        m_arrived += m_arrivals.takeFirst();
}

bool FakePortLog::readableInput() const
{
    // Input is a queue and only its head is checked. A head still inside its delay therefore holds
    // back chunks queued behind it.
    return !m_input.isEmpty() && m_input.first().readable <= Clock::now();
}

QByteArray FakePortLog::takeInput()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_mutex);
        failIfDue(Op::Read);
        arrive();
        // Arrived bytes take precedence; a queued chunk is taken only when nothing has arrived. A
        // read that gets nothing still records an empty Read event.
        bytes = std::exchange(m_arrived, {});
        if (bytes.isEmpty() && readableInput())
            bytes = m_input.takeFirst().chunk;
        m_events.push_back({Op::Read, bytes, Clock::now()});
    }
    awaitPass(Op::Read);
    return bytes;
}

QByteArray FakePortLog::nextInput()
{
    QMutexLocker lock(&m_mutex);
    // A peek lets a piece arrive without taking it. With pieces "ab" and "cd", a peek shows "ab"
    // and the next read returns "abcd".
    ++m_peeks;
    arrive();
    if (!m_arrived.isEmpty())
        return m_arrived;
    return readableInput() ? m_input.first().chunk : QByteArray();
}

void FakeSerialPort::open(const QString &deviceName)
{
    // A refused open throws before recording, so it leaves no event and the port stays closed.
    if (m_log->openFails)
        throw PortError("cannot open " + deviceName.toStdString());
    m_log->record(FakePortLog::Op::Open, deviceName.toUtf8());
    m_open = true;
}

void FakeSerialPort::close()
{
    // If Close is armed to fail, record throws first and the port stays open.
    m_log->record(FakePortLog::Op::Close);
    m_open = false;
}

void FakeSerialPort::setRts(bool on)
{
    if (!m_open)
        throw PortError("port not open");
    m_log->record(on ? FakePortLog::Op::RtsOn : FakePortLog::Op::RtsOff);
}

void FakeSerialPort::write(const QByteArray &bytes)
{
    if (!m_open)
        throw PortError("port not open");
    m_log->record(FakePortLog::Op::Write, bytes);
}

void FakeSerialPort::waitForWriteCompletion()
{
    m_log->record(FakePortLog::Op::WaitWritten);
}

QByteArray FakeSerialPort::readPending()
{
    if (!m_open)
        throw PortError("port not open");
    return m_log->takeInput();
}

QByteArray FakeSerialPort::peekPending()
{
    if (!m_open)
        throw PortError("port not open");
    return m_log->nextInput();
}
