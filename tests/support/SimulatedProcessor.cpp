/*
 * Plays processors on the master side of a pseudo-terminal. A background thread reads the
 * program's bytes, cuts them into frames at EndOfFrame and records each one. Frames with the
 * expected head and model byte, addressed to one of the played ids, go to a handler chosen by
 * function code. A handler answers a probe, answers a page request with a dump from the settings
 * memory, or applies parameter changes. Answers are cut into timed pieces as the Faults say and
 * queued; the loop writes the pieces that are due and polls until the next one. One mutex guards
 * the faults, the memory, the recorded frames and the queue. The wake pipe interrupts poll when
 * faults change or the simulator is destroyed.
 */
#include "SimulatedProcessor.h"

#include "FrameText.h"
#include "ParameterCells.h"
#include "PseudoTerminal.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr qsizetype IdAt = FrameIdOffset;
constexpr qsizetype ModelAt = FrameIdOffset + 1;
constexpr qsizetype FunctionAt = FrameFunctionOffset;
constexpr qsizetype DataAt = FrameFunctionOffset + 1;
// Exact frame sizes: a probe and a page request are rejected unless they have these lengths; each
// change in a change frame takes 4 bytes.
constexpr qsizetype ProbeSize = 10;
constexpr qsizetype PageRequestSize = 11;
constexpr qsizetype ChangeSize = 4;

quint8 byteAt(const QByteArray &frame, qsizetype i)
{
    return quint8(frame[i]);
}

QList<QByteArray> piecesOf(const QByteArray &answer, const SimulatedProcessor::Faults &faults)
{
    // byteWise gives one piece per byte; otherwise the piece count is clamped to between 1 and the
    // answer length.
    const qsizetype count =
        faults.byteWise ? answer.size() : std::clamp<qsizetype>(faults.pieces, 1, answer.size());
    QList<QByteArray> pieces;
    // The last piece takes the remainder: an 11-byte answer in 3 pieces splits 3, 3, 5.
    const qsizetype size = answer.size() / count;
    for (qsizetype i = 0; i < count; ++i)
        pieces.push_back(i + 1 < count ? answer.sliced(i * size, size) : answer.sliced(i * size));
    return pieces;
}

} // namespace

// handleFrame calls every entry whose code matches the frame's function byte.
const SimulatedProcessor::Function SimulatedProcessor::Functions[] = {
    {0x44, &SimulatedProcessor::answerProbe},
    {0x50, &SimulatedProcessor::answerPageRequest},
    {0x20, &SimulatedProcessor::applyChanges},
};

SimulatedProcessor::SimulatedProcessor(PseudoTerminal &pty, std::set<quint8> ids)
    : m_pty(pty)
    , m_ids(std::move(ids))
{
    // The pipe must exist before the thread starts, since the loop polls its read end.
    if (::pipe(m_wakePipe) != 0)
        throw std::runtime_error("pipe failed");
    m_thread = std::thread([this] { loop(); });
}

SimulatedProcessor::~SimulatedProcessor()
{
    {
        // The flag is set under the lock and then the pipe byte wakes poll, so the loop sees it at
        // the top of its next pass; the pipe is closed only after join, as the thread polls it
        // until then.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    const char wake = 0;
    static_cast<void>(::write(m_wakePipe[1], &wake, 1));
    m_thread.join();
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

void SimulatedProcessor::setFaults(const Faults &faults)
{
    {
        std::lock_guard lock(m_mutex);
        m_faults = faults;
    }
    // Answers held back until now go out at once.
    const char wake = 0;
    // poll waits without timeout while answers are held, so this byte makes the loop recompute its
    // wait.
    static_cast<void>(::write(m_wakePipe[1], &wake, 1));
}

void SimulatedProcessor::setMemory(const SettingsMemory &memory)
{
    std::lock_guard lock(m_mutex);
    m_memory = memory;
}

void SimulatedProcessor::alternateWith(const SettingsMemory &other)
{
    std::lock_guard lock(m_mutex);
    m_other = other;
}

void SimulatedProcessor::setChangeHook(ChangeHook hook)
{
    std::lock_guard lock(m_mutex);
    m_changeHook = std::move(hook);
}

QList<QByteArray> SimulatedProcessor::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool SimulatedProcessor::waitForFrames(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups; handleFrame notifies after each recorded
    // frame.
    return m_frameArrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

void SimulatedProcessor::loop()
{
    // Bytes of a frame not yet ended are kept across reads.
    QByteArray partial;
    // After a hangup or error on the master, only the wake pipe is polled; otherwise poll would
    // return at once on every pass.
    bool lineUp = true;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        writeDuePieces();
        pollfd fds[] = {{m_wakePipe[0], POLLIN, 0}, {m_pty.masterFd(), POLLIN, 0}};
        // Timeout -1 while nothing is queued or answers are held; a timeout or error just goes
        // round to write the pieces now due.
        if (::poll(fds, lineUp ? 2 : 1, msUntilNextPiece()) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char wake[16];
            // The byte's value means nothing; up to 16 pending wakes are drained at once.
            static_cast<void>(::read(m_wakePipe[0], wake, sizeof wake));
        }
        if (fds[1].revents & POLLIN)
            readInput(partial);
        else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            lineUp = false; // nothing more will come; keep answering what is queued
    }
}

void SimulatedProcessor::readInput(QByteArray &partial)
{
    char buffer[4096];
    for (;;) {
        // Reads until read yields nothing more or fails, then goes back to polling.
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            partial.append(buffer[i]);
            // The recorded frame includes its EndOfFrame byte.
            if (buffer[i] == EndOfFrame) {
                handleFrame(partial);
                partial.clear();
            }
        }
    }
}

void SimulatedProcessor::writeDuePieces()
{
    for (;;) {
        Piece piece;
        {
            std::lock_guard lock(m_mutex);
            // Only the front needs checking, since queueAnswer keeps due times non-decreasing.
            if (m_faults.held || m_outgoing.empty() || m_outgoing.front().due > Clock::now())
                return;
            piece = std::move(m_outgoing.front());
            m_outgoing.pop_front();
        }
        // Unlocked: the program may be slow to read, and tests look meanwhile.
        m_pty.write(piece.bytes);
    }
}

int SimulatedProcessor::msUntilNextPiece() const
{
    std::lock_guard lock(m_mutex);
    if (m_faults.held || m_outgoing.empty())
        return -1;
    // Rounded up so poll does not wake early and spin: 2.3 ms left waits 3 ms; an overdue piece
    // waits 0.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(m_outgoing.front().due - Clock::now());
    return int(std::max<qint64>(0, wait.count()));
}

void SimulatedProcessor::handleFrame(const QByteArray &frame)
{
    // The lock is held for the whole dispatch, so handlers, queueAnswer and the change hook all
    // run with the state locked.
    std::lock_guard lock(m_mutex);
    m_received.push_back(frame);
    m_frameArrived.notify_all();

    static const QByteArray head = HexTextToBytes(QLatin1String(FrameStart));
    static const char model = HexTextToBytes(QLatin1String(ModelByte)).front();
    // Frames with a foreign head or model byte, or too short to carry a data byte, are recorded
    // but not answered.
    if (!frame.startsWith(head) || frame.size() <= DataAt || frame[ModelAt] != model)
        return;
    const quint8 id = byteAt(frame, IdAt);
    // Frames for ids this simulator does not play are recorded but not answered.
    if (!m_ids.contains(id))
        return;
    for (const Function &function : Functions)
        if (function.code == byteAt(frame, FunctionAt))
            (this->*function.handle)(id, frame);
}

// The link reads only the answering id; the rest stands for the device's reply.
void SimulatedProcessor::answerProbe(quint8 id, const QByteArray &frame)
{
    if (frame.size() != ProbeSize)
        return;
    // Faults can make the answer carry another id than the one asked.
    const quint8 answering = m_faults.answerId.value_or(id);
    queueAnswer(HexTextToBytes(FrameHeadOf(ByteElement(answering)) + QStringLiteral("44 01 ") +
                               QLatin1String(FrameEnd)));
}

// Data 01 00 and the page number.
void SimulatedProcessor::answerPageRequest(quint8 id, const QByteArray &frame)
{
    // A page request must be exactly 11 bytes with data 01 00.
    if (frame.size() != PageRequestSize || byteAt(frame, DataAt) != 0x01 ||
        byteAt(frame, DataAt + 1) != 0x00)
        return;
    const quint8 page = byteAt(frame, DataAt + 2);
    // Only pages 0 and 1 exist; higher numbers get no answer.
    if (page > 1)
        return;
    // The dump is packed before any swap, so this answer still comes from the current memory.
    queueAnswer(m_memory.packedPage(page, id));
    if (page == 1 && m_other)
        std::swap(m_memory, *m_other);
}

// The number of changes, then each as channel, parameter and a value pair.
void SimulatedProcessor::applyChanges(quint8 id, const QByteArray &frame)
{
    // The first data byte is the change count; a valid frame is DataAt + 1 count byte + 4 per
    // change + the end byte, so 2 changes need DataAt + 10 bytes.
    const int count = byteAt(frame, DataAt);
    if (frame.size() != DataAt + 2 + count * ChangeSize)
        return;
    for (int k = 0; k < count; ++k) {
        const qsizetype at = DataAt + 1 + k * ChangeSize;
        // The value is two 7-bit bytes, high first: 03 2C gives 3 << 7 | 44 = 428.
        const Change change{byteAt(frame, at), byteAt(frame, at + 1),
                            quint16(byteAt(frame, at + 2) << 7 | byteAt(frame, at + 3))};
        ApplyChange(m_memory, change.channel, change.parameter, change.value);
        if (m_changeHook)
            m_changeHook(id, change);
    }
}

void SimulatedProcessor::queueAnswer(const QByteArray &answer)
{
    // A silent processor queues nothing at all, so nothing is held back to send later.
    if (m_faults.silent)
        return;
    // Never before an answer queued earlier, so answers do not overtake each other.
    Clock::time_point due = Clock::now() + m_faults.delay;
    // A new answer starts no earlier than the last queued piece: a zero-delay answer queued behind
    // a piece due in 50 ms starts at 50 ms.
    if (!m_outgoing.empty())
        due = std::max(due, m_outgoing.back().due);
    const QList<QByteArray> pieces = piecesOf(answer, m_faults);
    for (const QByteArray &piece : pieces) {
        m_outgoing.push_back({due, piece});
        // Each later piece of the answer is due one pieceGap after the one before it.
        due += m_faults.pieceGap;
    }
}
