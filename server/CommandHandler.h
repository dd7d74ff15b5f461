#pragma once

#include "Dispatch.h"
#include "Request.h"

#include <QByteArray>
#include <chrono>

// The line as the rows see it: bytes up to 32 trimmed from both ends, a to z
// upper-cased.
QByteArray NormalisedLine(const QByteArray &line);

// Handles one connection's request line: normalise, split, convert field 3,
// blink the network lamp, then, after the pause, dispatch to one row and write
// the reply line.
class CommandHandler
{
public:
    static constexpr std::chrono::milliseconds PauseBeforeDispatch{15};

    CommandHandler(Services &services, CommandRows rows,
                   std::chrono::milliseconds pause = PauseBeforeDispatch);

    // Takes a complete line: writes the early error line when it has one, and
    // returns the rest of the work. Returning from `run` without a final write or
    // a window wait means the connection is closed without a reply.
    Dispatch accept(const QByteArray &line, const LineWriter &writeLine) const;
    // Both steps at once, without the pause.
    void handleNow(const QByteArray &line, const LineWriter &writeLine) const;

private:
    WindowWait run(Request &request, const CommandRow *row, const LineWriter &writeLine) const;

    Services &m_services;
    CommandRows m_rows;
    std::chrono::milliseconds m_pause;
};
