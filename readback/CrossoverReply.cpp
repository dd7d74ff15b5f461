#include "CrossoverReply.h"

#include "ReplyCells.h"

namespace {

struct CrossoverOutput
{
    char character;
    int page;
    int highPassType; // unpacked offset of parameter 42
};

constexpr CrossoverOutput CrossoverOutputs[] = {
    {'1', 0, 748}, {'2', 1, 21}, {'3', 1, 169}, {'4', 1, 317}, {'5', 1, 465}, {'6', 1, 613},
};

// Polarity (49), phase (4A), high-pass type and frequency (42, 43), low-pass
// type and frequency (44, 45), each 2 x (parameter code - 42) from parameter 42.
constexpr BlockValue CrossoverValues[] = {
    {14, Shape::b}, {16, Shape::b}, {0, Shape::b}, {2, Shape::w}, {4, Shape::b}, {6, Shape::w},
};

} // namespace

void CrossoverReply(const SettingsPages &pages, QStringView channel, QString &reply)
{
    const CrossoverOutput *output = FindCharacter(CrossoverOutputs, channel);
    if (!output)
        return;
    reply = ReadCells(pages, ChannelPrefix(QLatin1StringView("XOV"), channel),
                      BlockCells(output->page, output->highPassType, CrossoverValues));
}
