#include "GainDelayReply.h"

#include "ReplyCells.h"

#include <array>

namespace {

struct GainDelayChannel
{
    char character;
    std::array<Cell, 8> cells;
};

// Mute, gain, delay on, long delay, short delay, limiter on, threshold, release.
// Output 2's block runs on into page 1. Inputs and the sum have no short delay
// and no limiter: they repeat the long delay, and the inputs report output 1's
// limiter while the sum reports the setup page's gains A to C.
constexpr GainDelayChannel GainDelayChannels[] = {
    {'1', {b(0, 622), w(0, 620), b(0, 624), w(0, 626), w(0, 766), b(0, 756), m(0, 758), m(0, 760)}},
    {'2', {b(0, 770), w(0, 768), b(0, 772), w(0, 774), w(1, 39), b(1, 29), m(1, 31), m(1, 33)}},
    {'3', {b(1, 43), w(1, 41), b(1, 45), w(1, 47), w(1, 187), b(1, 177), m(1, 179), m(1, 181)}},
    {'4', {b(1, 191), w(1, 189), b(1, 193), w(1, 195), w(1, 335), b(1, 325), m(1, 327), m(1, 329)}},
    {'5', {b(1, 339), w(1, 337), b(1, 341), w(1, 343), w(1, 483), b(1, 473), m(1, 475), m(1, 477)}},
    {'6', {b(1, 487), w(1, 485), b(1, 489), w(1, 491), w(1, 631), b(1, 621), m(1, 623), m(1, 625)}},
    {'7', {b(0, 126), w(0, 124), b(0, 128), w(0, 130), w(0, 130), b(0, 756), m(0, 758), m(0, 760)}},
    {'8', {b(0, 250), w(0, 248), b(0, 252), w(0, 254), w(0, 254), b(0, 756), m(0, 758), m(0, 760)}},
    {'9', {b(0, 374), w(0, 372), b(0, 376), w(0, 378), w(0, 378), b(0, 756), m(0, 758), m(0, 760)}},
    {'0', {b(0, 498), w(0, 496), b(0, 500), w(0, 502), w(0, 502), w(0, 118), w(0, 120), w(0, 122)}},
};

} // namespace

void GainDelayReply(const SettingsPages &pages, QStringView channel, QString &reply)
{
    if (const GainDelayChannel *entry = FindCharacter(GainDelayChannels, channel))
        reply = ReadCells(pages, ChannelPrefix(QLatin1StringView("GLD"), channel), entry->cells);
}
