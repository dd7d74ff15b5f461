/*
 * Tests how ParameterChangeFrame builds a frame text from a head and one to three parameter
 * changes, and which heads and changes it refuses with NoDeviceSelected or FrameTextError.
 */
#include "ParameterFrame.h"
#include "FrameText.h"

#include <gtest/gtest.h>

namespace {

const QString Head = "F0 00 20 32 05 0E ";

TEST(ParameterChangeFrame, CountsTheChangesAndEndsOnce)
{
    // The head's 05 id and 0E pass through, then 20, the change count 01, the change, and a single
    // closing F7.
    EXPECT_EQ(ParameterChangeFrame(Head, {{"0A ", ParameterCode(0x4A), IntegerValue(-1)}}),
              "F0 00 20 32 05 0E 20 01 0A 4A 7F 7F F7 ");
    // 65536 + 7 is written as 00 07, so only its low part reaches the frame; three changes give
    // the count byte 03.
    EXPECT_EQ(ParameterChangeFrame(Head, {{"01 ", "11 ", FlagValue(true)},
                                          {"01 ", "0F ", IntegerValue(65536 + 7)},
                                          {"01 ", "0D ", FlagValue(false)}}),
              "F0 00 20 32 05 0E 20 03 01 11 00 01 01 0F 00 07 01 0D 00 00 F7 ");
}

TEST(ParameterChangeFrame, NeedsADeviceIdInTheHead)
{
    // A head with no id element is NoDeviceSelected, whereas a present but malformed id (one
    // digit, 80 or above, lowercase) is a FrameTextError.
    EXPECT_THROW(ParameterChangeFrame("F0 00 20 32 0E ", {{"01 ", "03 ", FlagValue(true)}}),
                 NoDeviceSelected);
    for (const char *head : {"F0 00 20 32 5 0E ", "F0 00 20 32 80 0E ", "F0 00 20 32 0f 0E "})
        EXPECT_THROW(ParameterChangeFrame(head, {{"01 ", "03 ", FlagValue(true)}}), FrameTextError)
            << head;
}

// Whatever a caller passes, no element may break the frame: each part is whole
// elements, and no data byte reaches 80 where it would read as a status byte.
TEST(ParameterChangeFrame, RefusesChangesThatWouldBreakTheFrame)
{
    const ParameterChange malformed[] = {
        {"", "03 ", "00 01 "},    {"01", "03 ", "00 01 "},     {"01 ", "", "00 01 "},
        {"01 ", "F7 ", "00 01 "}, {"01 ", "03 ", "00 "},       {"01 ", "03 ", "00 80 "},
        {"01 ", "3 ", "00 01 "},  {"01 ", "03 ", "00 01 02 "}, {"0a ", "03 ", "00 01 "},
    };
    for (const ParameterChange &change : malformed)
        EXPECT_THROW(ParameterChangeFrame(Head, {change}), FrameTextError)
            << (change.channel + '|' + change.code + '|' + change.value).toStdString();
}

TEST(ParameterChangeFrame, CarriesOneToThreeChanges)
{
    const ParameterChange c{"01 ", "03 ", "00 01 "};
    // Zero and four changes are both outside the one-to-three range.
    EXPECT_THROW(ParameterChangeFrame(Head, {}), FrameTextError);
    EXPECT_THROW(ParameterChangeFrame(Head, {c, c, c, c}), FrameTextError);
}

} // namespace
