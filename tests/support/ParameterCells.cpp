#include "ParameterCells.h"

#include <span>

namespace {

using Shape = SettingsMemory::Shape;
constexpr Shape b = Shape::b;
constexpr Shape m = Shape::m;
constexpr Shape w = Shape::w;

struct Place
{
    int page;
    int offset;
};
constexpr Place None{-1, 0};

// A value of a reply: its parameter code and where it lies from the reply's base.
struct Value
{
    quint8 code;
    int distance;
    Shape shape;
};

// The setup page (channel 00), as the output configuration reply reads it.
constexpr Value SetupValues[] = {
    {0x02, 98, b},  // input sum type
    {0x05, 104, b}, // output configuration
    {0x06, 106, b}, // stereo link of the outputs
    {0x07, 108, b}, // stereo link of the inputs
    {0x09, 112, b}, // crossover link
    // The gains that sum selectors 1 to 3 set. The sum's reply reads its gains A to
    // C at 118 to 122, codes 0C to 0E by the setup page's rule (94 + 2 x code); the
    // change frames carry codes 16 to 18, which the rule places here, on input A's
    // dynamic-equaliser cells 09 to 0B.
    {0x16, 138, w},
    {0x17, 140, w},
    {0x18, 142, w},
};

// From the gain, delay and limiter reply, base G. Inputs and the sum have no
// short delay and no limiter: their replies read other channels' cells there.
constexpr Value LevelValues[] = {
    {0x02, 0, w}, // gain
    {0x03, 2, b}, // mute
    {0x04, 4, b}, // delay on
    {0x05, 6, w}, // long delay
};
constexpr Value OutputLevelValues[] = {
    {0x46, 136, b}, // limiter on
    {0x47, 138, m}, // limiter threshold
    {0x48, 140, m}, // limiter release
    {0x4B, 146, w}, // short delay
};

// From the equaliser band reply, base the on flag; band n has the codes
// 13 + 5 x (n - 1) onwards and begins 26 + 10 x (n - 1) after the on flag.
constexpr Value EqOnValue[] = {{0x06, 0, b}};
constexpr int Bands = 9;
constexpr quint8 FirstBandCode = 0x13;
constexpr int CodesPerBand = 5;
constexpr int FirstBandDistance = 26;
constexpr int BandSpan = 10;
// Frequency, Q, gain, type, shelving slope. Each output keeps its own band types
// in its own band, although the replies of outputs 5 and 6 read each other's.
constexpr Value BandValues[] = {{0, 0, w}, {1, 2, b}, {2, 4, w}, {3, 6, b}, {4, 8, b}};

// From the dynamic equaliser reply, base D (parameter 0D).
constexpr Value DynEqValues[] = {
    {0x0D, 0, b}, {0x0E, 2, w},  {0x10, 6, w},  {0x11, 8, b},  {0x12, 10, b},
    {0x0F, 4, b}, {0x0C, -2, w}, {0x0B, -4, b}, {0x09, -8, b}, {0x0A, -6, m},
};

// From the crossover reply, base X (parameter 42): polarity, phase, high-pass
// type and frequency, low-pass type and frequency.
constexpr Value CrossoverValues[] = {
    {0x49, 14, b}, {0x4A, 16, b}, {0x42, 0, b}, {0x43, 2, w}, {0x44, 4, b}, {0x45, 6, w},
};

// From the output source reply.
constexpr Value SourceValue[] = {{0x41, 0, b}};

// Each channel's bases in the reply tables: G, the equaliser on flag, D, X and
// the source (the last two for outputs only).
struct Channel
{
    quint8 channel;
    Place level;
    Place eqOn;
    Place dynEq;
    Place crossover;
    Place source;
};

constexpr Channel Channels[] = {
    {0x01, {0, 124}, {0, 132}, {0, 146}, None, None},         // input A
    {0x02, {0, 248}, {0, 256}, {0, 270}, None, None},         // input B
    {0x03, {0, 372}, {0, 380}, {0, 394}, None, None},         // input C
    {0x04, {0, 496}, {0, 504}, {0, 518}, None, None},         // input sum
    {0x05, {0, 620}, {0, 628}, {0, 642}, {0, 748}, {0, 746}}, // output 1
    {0x06, {0, 768}, {0, 776}, {0, 790}, {1, 21}, {1, 19}},   // output 2
    {0x07, {1, 41}, {1, 49}, {1, 63}, {1, 169}, {1, 167}},    // output 3
    {0x08, {1, 189}, {1, 197}, {1, 211}, {1, 317}, {1, 315}}, // output 4
    {0x09, {1, 337}, {1, 345}, {1, 359}, {1, 465}, {1, 463}}, // output 5
    {0x0A, {1, 485}, {1, 493}, {1, 507}, {1, 613}, {1, 611}}, // output 6
};

// Page 1 continues page 0's unpacked settings past its last one at 881: its offset
// x is page 0's 875 + x. Output 2's block runs on there.
constexpr int Page0SettingsEnd = 882;
constexpr int Page1Continuation = 875;

ParameterCell continued(ParameterCell cell)
{
    if (cell.page == 0 && cell.offset >= Page0SettingsEnd)
        return {1, cell.offset - Page1Continuation, cell.shape};
    return cell;
}

std::optional<ParameterCell> find(Place base, std::span<const Value> values, quint8 parameter)
{
    if (base.page < 0)
        return std::nullopt;
    for (const Value &value : values)
        if (value.code == parameter)
            return continued({base.page, base.offset + value.distance, value.shape});
    return std::nullopt;
}

std::optional<ParameterCell> findBand(Place eqOn, quint8 parameter)
{
    const int index = parameter - FirstBandCode;
    if (index < 0 || index >= Bands * CodesPerBand)
        return std::nullopt;
    const Value &value = BandValues[index % CodesPerBand];
    const Place band{eqOn.page,
                     eqOn.offset + FirstBandDistance + BandSpan * (index / CodesPerBand)};
    return continued({band.page, band.offset + value.distance, value.shape});
}

} // namespace

std::optional<ParameterCell> ParameterCellOf(quint8 channel, quint8 parameter)
{
    if (channel == 0x00)
        return find({0, 0}, SetupValues, parameter);
    for (const Channel &c : Channels) {
        if (c.channel != channel)
            continue;
        const bool output = c.crossover.page >= 0;
        for (auto cell :
             {find(c.level, LevelValues, parameter),
              output ? find(c.level, OutputLevelValues, parameter) : std::nullopt,
              find(c.eqOn, EqOnValue, parameter), findBand(c.eqOn, parameter),
              find(c.dynEq, DynEqValues, parameter), find(c.crossover, CrossoverValues, parameter),
              find(c.source, SourceValue, parameter)})
            if (cell)
                return cell;
    }
    return std::nullopt;
}

void ApplyChange(SettingsMemory &memory, quint8 channel, quint8 parameter, quint16 value)
{
    if (const auto cell = ParameterCellOf(channel, parameter))
        memory.set(cell->page, cell->offset, cell->shape, value);
}
