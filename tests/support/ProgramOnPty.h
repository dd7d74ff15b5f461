#pragma once

#include "CommandServer.h"
#include "Core.h"
#include "PseudoTerminal.h"
#include "RecordingMessages.h"
#include "SimulatedProcessor.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>
#include <set>
#include <string>

// The whole program without its window, served on loopback: the command server,
// the handler, and a serial port on a pseudo-terminal whose master plays processor
// 1, which is selected. The port is the real serial port class unless the test
// makes its own.
class ProgramOnPty
{
public:
    explicit ProgramOnPty(DeviceThread::PortFactory makePort = realPort);

    static std::unique_ptr<SerialPort> realPort();

    // Plays the processors with these ids from now on, in place of those before.
    SimulatedProcessor &play(std::set<quint8> ids, const SimulatedProcessor::Faults &faults = {});

    // One line from a client of its own; the reply, or nothing when none came.
    std::optional<QByteArray> exchange(const QByteArray &line);
    // Each line from a client of its own, `clients` at a time; replies in line order.
    QList<std::optional<QByteArray>> exchangeAll(const QList<QByteArray> &lines, int clients = 8);

    // The frames the processors received since the last call (or since they began
    // to play), up to a mark sent after everything the test sent before: so nothing
    // still on its way is missed. The mark selects device 1.
    QList<QByteArray> framesUpToMark();

    PseudoTerminal pty;
    RecordingMessages messages;
    Core core;
    CommandServer server;
    std::unique_ptr<SimulatedProcessor> processor; // ends before the pseudo-terminal

private:
    qsizetype m_framesSeen = 0;
};

// A reply as readable text for test messages; "<no reply>" when none came.
std::string ReplyText(const std::optional<QByteArray> &reply);
