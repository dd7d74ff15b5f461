#pragma once

#include "CommandHandler.h"
#include "DeviceLink.h"
#include "Lamps.h"
#include "SettingsPages.h"
#include "StatusTexts.h"

class Messages;

// The program's shared state and its command handling, without any window: the
// window observes it, the tests and the benchmark drive it directly.
struct Core
{
    Core(DeviceThread::PortFactory makePort, Messages &messages);

    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
    DeviceLink link;
    Services services;
    CommandHandler handler;

    // The command server's view of the handler.
    RequestHandler requestHandler();
};

// Every command row the server answers, in dispatch order.
CommandRows AllCommandRows();
