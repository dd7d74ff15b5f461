#include "support/ParameterCells.h"

#include <gtest/gtest.h>

namespace {

using Shape = SettingsMemory::Shape;

// In page 0's numbering: page 1's offset x is page 0's 875 + x.
int continuous(const ParameterCell &cell)
{
    return cell.page == 0 ? cell.offset : cell.offset + 875;
}

struct ChannelRule
{
    quint8 channel;
    int gain; // in page 0's numbering
    bool output;
};

// The simulator's cells come from the reply tables; each channel's parameters must
// also lie in code order, two bytes each, from its gain (code 02), so a slip in
// one of the tables shows here.
TEST(ParameterCells, EveryChannelKeepsItsParametersInCodeOrder)
{
    const ChannelRule channels[] = {
        {0x01, 124, false}, {0x02, 248, false}, {0x03, 372, false}, {0x04, 496, false},
        {0x05, 620, true},  {0x06, 768, true},  {0x07, 916, true},  {0x08, 1064, true},
        {0x09, 1212, true}, {0x0A, 1360, true},
    };
    for (const ChannelRule &c : channels) {
        for (int code = 0x00; code <= 0x7F; ++code) {
            SCOPED_TRACE(testing::Message() << "channel " << int(c.channel) << " code " << code);
            // 07, 08 and the output name (40) are never changed; inputs end at 3F.
            const bool has = (code >= 0x02 && code <= 0x06) || (code >= 0x09 && code <= 0x3F) ||
                             (c.output && code >= 0x41 && code <= 0x4B);
            const auto cell = ParameterCellOf(c.channel, quint8(code));
            ASSERT_EQ(cell.has_value(), has);
            if (has) {
                EXPECT_EQ(continuous(*cell), c.gain + 2 * (code - 0x02));
                // Page 0 holds settings up to 881.
                EXPECT_EQ(cell->page, continuous(*cell) >= 882 ? 1 : 0);
            }
        }
    }
    EXPECT_FALSE(ParameterCellOf(0x0B, 0x02));
}

TEST(ParameterCells, CellsAndShapesAsTheRepliesReadThem)
{
    struct Case
    {
        quint8 channel;
        quint8 parameter;
        ParameterCell cell;
    };
    const Case cases[] = {
        {0x00, 0x02, {0, 98, Shape::b}},  // input sum type: 94 + 2 x code
        {0x00, 0x09, {0, 112, Shape::b}}, // crossover link
        {0x05, 0x43, {0, 750, Shape::w}}, // output 1 high-pass frequency
        {0x05, 0x47, {0, 758, Shape::m}}, // output 1 limiter threshold
        {0x06, 0x4B, {1, 39, Shape::w}},  // output 2 short delay, past page 0
        {0x06, 0x3B, {1, 7, Shape::w}},   // output 2 band 9 frequency
        {0x06, 0x06, {0, 776, Shape::b}}, // output 2 equaliser on
        {0x0A, 0x0A, {1, 501, Shape::m}}, // output 6 dynamic-equaliser setting 0A
        {0x04, 0x2F, {0, 586, Shape::b}}, // input sum band 6 type
        // Output 5's band type in its own band, although its reply reads output 6's.
        {0x09, 0x1B, {1, 387, Shape::b}},
        // Sum gains A to C by the setup page's rule, not at 118 to 122 where the
        // sum's reply reads them.
        {0x00, 0x16, {0, 138, Shape::w}},
        {0x00, 0x18, {0, 142, Shape::w}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParameterCellOf(c.channel, c.parameter), c.cell)
            << int(c.channel) << " " << int(c.parameter);
    EXPECT_FALSE(ParameterCellOf(0x00, 0x08)); // the delay link has no change
    EXPECT_FALSE(ParameterCellOf(0x01, 0x46)); // inputs have no limiter
}

} // namespace
