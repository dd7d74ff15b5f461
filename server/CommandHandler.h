#pragma once

#include "Request.h"

#include <QByteArray>
#include <functional>

// Handles one connection's request line: normalise, split, convert field 3,
// blink the network lamp, dispatch to one row, and write the reply line.
class CommandHandler
{
public:
    // Sends one line to the client at once; the server appends CR LF.
    using LineWriter = std::function<void(const QByteArray &line)>;

    CommandHandler(Services &services, CommandRows rows);

    // Runs on a worker thread. Returning without a final write means the
    // connection is closed without a reply.
    void IdTCPServer1Execute(const QByteArray &line, const LineWriter &writeLine) const;

private:
    Services &m_services;
    CommandRows m_rows;
};
