#include "DynEqReply.h"

#include "ReplyCells.h"

#include <array>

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

struct DynEqValue
{
    int distance; // from the on flag; parameters 09 to 12 lie two bytes apart
    Shape shape;
};

// The first set in the order of a band reply (on flag, frequency, gain, type,
// slope, Q), then the second set 0C, 0B, 09, 0A.
constexpr DynEqValue DynEqValues[] = {
    {0, Shape::b}, {2, Shape::w},  {6, Shape::w},  {8, Shape::b},  {10, Shape::b},
    {4, Shape::b}, {-2, Shape::w}, {-4, Shape::b}, {-8, Shape::b}, {-6, Shape::m},
};

} // namespace

void DynEqReply(const SettingsPages &pages, QStringView channel, QString &reply)
{
    const DynEqChannel *entry = FindCharacter(DynEqChannels, channel);
    if (!entry)
        return;
    std::array<Cell, std::size(DynEqValues)> cells;
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = {entry->page, entry->first + DynEqValues[i].distance, DynEqValues[i].shape};
    reply = ReadCells(pages, ChannelPrefix(QLatin1StringView("DEQ"), channel), cells);
}
