#include "DynEqReply.h"

#include "ReplyCells.h"

namespace {

struct DynEqChannel
{
    char character;
    int page;
    int first; // unpacked offset of the on flag, parameter 0D
};

constexpr DynEqChannel DynEqChannels[] = {
    {'1', 0, 642}, {'2', 0, 790}, {'3', 1, 63},  {'4', 1, 211}, {'5', 1, 359},
    {'6', 1, 507}, {'7', 0, 146}, {'8', 0, 270}, {'9', 0, 394}, {'0', 0, 518},
};

// The first set in the order of a band reply (on flag, frequency, gain, type,
// slope, Q), then the second set 0C, 0B, 09, 0A; distances from the on flag, as
// parameters 09 to 12 lie two bytes apart.
constexpr BlockValue DynEqValues[] = {
    {0, Shape::b}, {2, Shape::w},  {6, Shape::w},  {8, Shape::b},  {10, Shape::b},
    {4, Shape::b}, {-2, Shape::w}, {-4, Shape::b}, {-8, Shape::b}, {-6, Shape::m},
};

} // namespace

void DynEqReply(const SettingsPages &pages, QStringView channel, QString &reply)
{
    const DynEqChannel *entry = FindCharacter(DynEqChannels, channel);
    if (!entry)
        return;
    reply = ReadCells(pages, ChannelPrefix(QLatin1StringView("DEQ"), channel),
                      BlockCells(entry->page, entry->first, DynEqValues));
}
