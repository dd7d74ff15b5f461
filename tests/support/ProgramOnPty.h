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
#include <string>

// The whole program without its window, served on loopback: the command server,
// the handler, and the real serial port class on a pseudo-terminal whose master
// plays processor 1, which is selected.
class ProgramOnPty
{
public:
    ProgramOnPty();

    // One line from a client of its own; the reply, or nothing when none came.
    std::optional<QByteArray> exchange(const QByteArray &line);
    // Each line from a client of its own, `clients` at a time; replies in line order.
    QList<std::optional<QByteArray>> exchangeAll(const QList<QByteArray> &lines, int clients = 8);

    PseudoTerminal pty;
    RecordingMessages messages;
    Core core;
    CommandServer server;
    std::unique_ptr<SimulatedProcessor> processor; // ends before the pseudo-terminal
};

// A reply as readable text for test messages; "<no reply>" when none came.
std::string ReplyText(const std::optional<QByteArray> &reply);
