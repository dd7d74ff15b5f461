#include "Core.h"

#include "ParameterCommands.h"
#include "ReadbackCommands.h"
#include "StatusCommands.h"

namespace {
const QString VersionText = QStringLiteral("2.7.0.0");
}

Core::Core(DeviceThread::PortFactory makePort, Messages &messages)
    : link(std::move(makePort), lamps, texts, pages)
    , services{link, lamps, texts, messages, pages, VersionText}
    , handler(services, AllCommandRows())
{}

CommandRows AllCommandRows()
{
    CommandRows rows;
    // Groups in the order of the dispatch: notes and the status check, the
    // read-backs, then the setup group and the parameter changes.
    for (CommandRows part : {StatusRows(), ReadbackRows(), ParameterRows()})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}
