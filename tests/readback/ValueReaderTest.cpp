#include "ValueReader.h"
#include "SettingsPages.h"

#include <gtest/gtest.h>

namespace {

const CharSet Semicolon = MakeCharSet(";");

struct Step
{
    const char *field;
    int positionAfter;
};

TEST(NextField, WalksFieldsAndKeepsEmptyOnes)
{
    // Past the last field the result is empty and the position stays.
    const Step steps[] = {{"a", 3}, {"", 4}, {"b", 6}, {"", 6}};
    quint8 position = 1;
    for (const Step &step : steps) {
        EXPECT_EQ(NextField(u"a;;b", position, Semicolon), QString::fromLatin1(step.field));
        EXPECT_EQ(position, step.positionAfter) << step.field;
    }
}

TEST(NextField, EmptyTextOrPositionOutsideGivesNothing)
{
    for (const quint8 start : {quint8(0), quint8(4), quint8(200)}) {
        quint8 position = start;
        EXPECT_EQ(NextField(u"abc", position, Semicolon), QString());
        EXPECT_EQ(position, start);
    }
    quint8 position = 1;
    EXPECT_EQ(NextField(u"", position, Semicolon), QString());
    EXPECT_EQ(position, 1);
}

TEST(NextField, CharactersAboveEightBitsAreNeverDelimiters)
{
    // U+013B has ';' (0x3B) as its low byte.
    quint8 position = 1;
    EXPECT_EQ(NextField(u"a\u013Bb;c", position, Semicolon), QStringLiteral(u"a\u013Bb"));
    EXPECT_EQ(position, 5);
}

TEST(NextField, ThePositionIsEightBitsWide)
{
    // 300 characters: the walk ends at 300 mod 256 = 44, the position at 302 mod 256.
    const QString text(300, QLatin1Char('x'));
    quint8 position = 1;
    EXPECT_EQ(NextField(text, position, Semicolon), QString(44, QLatin1Char('x')));
    EXPECT_EQ(position, 46);
}

class ReadParamValueTest : public ::testing::Test
{
protected:
    float read(const char *descriptor)
    {
        QString label;
        return ReadParamValue(QString::fromLatin1(descriptor), label, pages);
    }

    QByteArray longPage = QByteArray(SettingsPages::PageSize, '\0');
    QByteArray shortPage = QByteArray(SettingsPages::PageSize, '\0');
    PageBytes pages{longPage, shortPage};
};

TEST_F(ReadParamValueTest, ZeroPagesReadZero)
{
    EXPECT_EQ(read("HP1 Cut (Hz);0;862;0;868;1;863;0;0;0;"), 0.0f);
    EXPECT_EQ(read("x;1;577;0;580;4;"), 0.0f);
}

TEST_F(ReadParamValueTest, ShapesRestoreBitSevenOnlyFromTheCarrier)
{
    longPage[123] = char(0x85);
    EXPECT_EQ(read("Output config;0;123;0;"), 5.0f); // b: bit 7 of the byte is dropped

    shortPage[577] = 0x05;
    EXPECT_EQ(read("x;1;577;0;580;4;"), 5.0f);
    shortPage[580] = 0x10;
    EXPECT_EQ(read("x;1;577;0;580;4;"), 133.0f); // m
    shortPage[580] = 0x6F;
    EXPECT_EQ(read("x;1;577;0;580;4;"), 5.0f); // other carrier bits belong to other bytes

    longPage[862] = 0x2C;
    longPage[863] = 0x01;
    EXPECT_EQ(read("HP1 Cut (Hz);0;862;0;868;1;863;0;0;0;"), 300.0f); // w
    longPage[868] = 0x02;
    EXPECT_EQ(read("HP1 Cut (Hz);0;862;0;868;1;863;0;0;0;"), 428.0f);
    longPage[863] = char(0xFF); // the high byte is taken whole
    EXPECT_EQ(read("HP1 Cut (Hz);0;862;0;868;1;863;0;0;0;"), 65452.0f);
}

TEST_F(ReadParamValueTest, PageFieldSelectsByItsLowEightBits)
{
    longPage[20] = 1;
    shortPage[20] = 2;
    const std::pair<const char *, float> cases[] = {
        {";0;20;0;", 1}, {";1;20;0;", 2}, {";7;20;0;", 2}, {";256;20;0;", 1}, {";-1;20;0;", 2}};
    for (const auto &[descriptor, value] : cases)
        EXPECT_EQ(read(descriptor), value) << descriptor;
}

TEST_F(ReadParamValueTest, FinalSemicolonIsOptionalAndLabelIsFieldOne)
{
    longPage[752] = 0x10;
    longPage[753] = 0x01;
    longPage[756] = 0x08;
    QString label;
    EXPECT_EQ(ReadParamValue(u"F1;0;752;0;756;3;753;0", label, pages), 400.0f);
    EXPECT_EQ(label, QStringLiteral("F1"));
    EXPECT_EQ(read("F1;0;752;0;756;3;753;0;"), 400.0f);
}

TEST_F(ReadParamValueTest, BadFieldsAndOffsetsBeyondThePageThrow)
{
    for (const char *descriptor : {
             "x;A;123;0;",          // page not a number
             "x;0;;0;",             // no offset
             "x;0;123;",            // field 4 missing
             "x;0;123;0x;",         // field 4 not decimal
             "x;0;123;0;868;",      // carrier without its bit
             "x;0;123;0;868;1;863", // high byte without its 0
             "x;0;32768;0;",        // beyond the page
             "x;0;-1;0;",           // 65535 as an offset
         })
        EXPECT_THROW(read(descriptor), DescriptorError) << descriptor;
}

} // namespace
