#include "Core.h"

#include "ParameterCommands.h"
#include "ReadbackCommands.h"
#include "SetupCommands.h"
#include "StatusCommands.h"

Core::Core(DeviceThread::PortFactory makePort, Messages &messages)
    : link(std::move(makePort), lamps, texts, pages)
    , services{link, lamps, texts, messages, pages, QStringLiteral(SORVANE_VERSION_TEXT)}
    , handler(services, AllCommandRows())
{}

RequestHandler Core::requestHandler()
{
    return [this](const QByteArray &line, const LineWriter &writeLine) {
        return handler.accept(line, writeLine);
    };
}

CommandRows AllCommandRows()
{
    CommandRows rows;
    // Groups in the order of the dispatch: notes and the status check, the
    // read-backs, then the setup group and the parameter changes.
    for (CommandRows part : {StatusRows(), ReadbackRows(), SetupRows(), ParameterRows()})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}
