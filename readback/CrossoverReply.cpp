#include "CrossoverReply.h"

#include "ReplyCells.h"

#include <array>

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

struct CrossoverValue
{
    int distance; // 2 x (parameter code - 42)
    Shape shape;
};

// Polarity (49), phase (4A), high-pass type and frequency (42, 43), low-pass
// type and frequency (44, 45).
constexpr CrossoverValue CrossoverValues[] = {
    {14, Shape::b}, {16, Shape::b}, {0, Shape::b}, {2, Shape::w}, {4, Shape::b}, {6, Shape::w},
};

} // namespace

void CrossoverReply(const SettingsPages &pages, QStringView channel, QString &reply)
{
    const CrossoverOutput *output = FindCharacter(CrossoverOutputs, channel);
    if (!output)
        return;
    std::array<Cell, std::size(CrossoverValues)> cells;
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = {output->page, output->highPassType + CrossoverValues[i].distance,
                    CrossoverValues[i].shape};
    reply = ReadCells(pages, ChannelPrefix(QLatin1StringView("XOV"), channel), cells);
}
