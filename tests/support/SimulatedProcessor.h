#pragma once

#include "SettingsMemory.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

class PseudoTerminal;

// DCX2496 processors on the master side of a pseudo-terminal, driven by the program
// through the real serial port on the slave. A thread of its own reads what the
// program sends, records every frame (the bytes up to each F7) and answers probes
// and settings-page requests addressed to the ids it plays; it applies parameter
// changes to its settings memory where the processor keeps them (ParameterCells).
// It can misbehave on purpose (see Faults).
//
// Destroy it before the pseudo-terminal: its thread ends in the destructor.
class SimulatedProcessor
{
public:
    using Clock = std::chrono::steady_clock;

    // One change of a parameter-change frame (function 20).
    struct Change
    {
        quint8 channel;
        quint8 parameter;
        quint16 value;
    };
    // Sees each change for device `id` once it has been applied. Runs on the
    // simulator's thread with its state locked: it must not call the simulator.
    using ChangeHook = std::function<void(quint8 id, const Change &change)>;

    // What the processors get wrong on purpose; applies to every answer after it is set.
    struct Faults
    {
        bool silent = false;                   // answers nothing
        std::chrono::milliseconds delay{0};    // before an answer starts
        std::optional<quint8> answerId;        // probes are answered with this id
        int pieces = 1;                        // an answer goes out in this many parts
        bool byteWise = false;                 // every byte of an answer goes out alone
        std::chrono::milliseconds pieceGap{0}; // between those parts or bytes
        bool held = false;                     // answers wait until faults without this are set
    };

    SimulatedProcessor(PseudoTerminal &pty, std::set<quint8> ids);
    ~SimulatedProcessor();

    SimulatedProcessor(const SimulatedProcessor &) = delete;
    SimulatedProcessor &operator=(const SimulatedProcessor &) = delete;

    void setFaults(const Faults &faults);
    // The settings that page requests are answered from and changes go to; zeros
    // at start.
    void setMemory(const SettingsMemory &memory);
    // From now on the memory and `other` change places after each answer to a
    // request of page 01, so successive settings reads get one and then the other.
    void alternateWith(const SettingsMemory &other);
    void setChangeHook(ChangeHook hook);

    // Every frame received so far, in order: the bytes up to and with each F7.
    QList<QByteArray> frames() const;
    // Waits until at least `count` frames have come; false when time is up.
    bool waitForFrames(qsizetype count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Piece
    {
        Clock::time_point due;
        QByteArray bytes;
    };
    using Handler = void (SimulatedProcessor::*)(quint8 id, const QByteArray &frame);
    struct Function
    {
        quint8 code;
        Handler handle;
    };
    static const Function Functions[];

    void loop();
    void readInput(QByteArray &partial);
    void writeDuePieces();
    int msUntilNextPiece() const;

    void handleFrame(const QByteArray &frame);
    void answerProbe(quint8 id, const QByteArray &frame);
    void answerPageRequest(quint8 id, const QByteArray &frame);
    void applyChanges(quint8 id, const QByteArray &frame);
    // Queues an answer as the faults say; called with the state locked.
    void queueAnswer(const QByteArray &answer);

    PseudoTerminal &m_pty;
    const std::set<quint8> m_ids;
    int m_wakePipe[2] = {-1, -1};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_frameArrived;
    Faults m_faults;
    SettingsMemory m_memory;
    std::optional<SettingsMemory> m_other;
    ChangeHook m_changeHook;
    QList<QByteArray> m_received;
    std::deque<Piece> m_outgoing;
    bool m_stopping = false;

    std::thread m_thread;
};
