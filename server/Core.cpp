#include "Core.h"

#include "ParameterCommands.h"
#include "SetupCommands.h"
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
    for (CommandRows part : {StatusRows(), SetupRows(), ParameterRows()})
        rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}
