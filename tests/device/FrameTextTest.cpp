/*
 * Tests the pure text helpers that turn numbers into the space-separated hex text of frames, and
 * that text back into bytes.
 */
#include "FrameText.h"

#include <gtest/gtest.h>

#include <set>

TEST(ValueToHexPair, SplitsIntoSevenBitHalvesAndWraps)
{
    const std::pair<quint16, const char *> cases[] = {
        {0, "00 00 "},   {127, "00 7F "},   {128, "01 00 "},   {150, "01 16 "},
        {300, "02 2C "}, {16383, "7F 7F "}, {16384, "00 00 "}, {65535, "7F 7F "},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(ValueToHexPair(value), QString::fromLatin1(text)) << value;
}

TEST(IntToHexPair, TakesTheLowSixteenBitsOfAnInteger)
{
    EXPECT_EQ(IntToHexPair(static_cast<quint16>(65536)), "00 00 ");
    EXPECT_EQ(IntToHexPair(static_cast<quint16>(-1)), "7F 7F ");
}

TEST(GainToHexPair, ClampsAndTruncates)
{
    // Gain 0 maps to 150, and each tenth is one step: 15 gives 300, and -15 gives 0. Values
    // outside ±15 are clamped. 0.15 gives 151 = 0x80 + 0x17, because the half step is truncated.
    EXPECT_EQ(GainToHexPair(0.0f), "01 16 ");
    EXPECT_EQ(GainToHexPair(15.0f), "02 2C ");
    EXPECT_EQ(GainToHexPair(20.0f), "02 2C ");
    EXPECT_EQ(GainToHexPair(-15.0f), "00 00 ");
    EXPECT_EQ(GainToHexPair(-40.0f), "00 00 ");
    EXPECT_EQ(GainToHexPair(0.15f), "01 17 ");
    // -8.6 gives 0x3F = 63, one below 150 - 86 = 64, while -8.5 gives the exact 65.
    EXPECT_EQ(GainToHexPair(-8.6f), "00 3F ");
    EXPECT_EQ(GainToHexPair(-8.5f), "00 41 ");
}

// A client's tenths arrive divided by 10 in single precision; these twenty land a
// hair below their tenth and come out one step low. Every other tenth is exact.
TEST(GainToHexPair, EveryClientTenthGivesTheDevicesValue)
{
    const std::set<int> oneStepLow = {-148, -146, -143, -141, -138, -136, -133, -131, -128, -126,
                                      -123, -121, -118, -116, -111, -106, -101, -96,  -91,  -86};
    for (int tenths = -150; tenths <= 150; ++tenths) {
        // Tenths run from -150 to 150; the listed ones expect tenths + 149, and every other one
        // expects tenths + 150.
        const int expected = tenths + (oneStepLow.count(tenths) ? 149 : 150);
        EXPECT_EQ(GainToHexPair(GainOfTenths(tenths)),
                  ValueToHexPair(static_cast<quint16>(expected)))
            << tenths;
    }
}

TEST(HexTextToBytes, OneBytePerElementFollowedByABlank)
{
    EXPECT_EQ(HexTextToBytes("F0 00 20 32 00 0E 44 00 00 F7 "),
              QByteArray::fromHex("F000203200 0E440000F7"));
    EXPECT_EQ(HexTextToBytes(""), QByteArray());
    // A last element without its trailing blank is dropped, not converted.
    EXPECT_EQ(HexTextToBytes("F0 00 F7"), QByteArray::fromHex("F000"));
}

TEST(HexTextToBytes, RejectsAnEmptyOrNonHexElement)
{
    // An element must be exactly two hex digits. Signs, prefixes, tabs, a third digit and an empty
    // element all throw; lower case is accepted.
    for (const char *text : {"F0  00 ", "G0 ", "+F ", "-1 ", "0x1 ", "\tA ", "1FF "})
        EXPECT_THROW(HexTextToBytes(text), FrameTextError) << text;
    EXPECT_EQ(HexTextToBytes("f7 0F "), QByteArray::fromHex("F70F"));
}

TEST(HexHelpers, FormatUpperCaseWithPrefixes)
{
    EXPECT_EQ(ByteToHex(0x0A), "0A");
    EXPECT_EQ(WordToHex(5), "$0005");
    EXPECT_EQ(WordToHex(65535), "$FFFF");
    EXPECT_EQ(ByteToDollarHex(0xF7), "$F7");
}

TEST(DeviceNumberText, IsTheIdPlusOneOrEmpty)
{
    EXPECT_EQ(DeviceNumberText(""), "");
    EXPECT_EQ(DeviceNumberText("00 "), "1");
    // The id is hex text: 0B is 11, and adding one gives 12.
    EXPECT_EQ(DeviceNumberText("0B "), "12");
    EXPECT_EQ(DeviceNumberText("0F "), "16");
}
