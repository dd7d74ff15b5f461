#include "ValueText.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class ValueTextTest : public ::testing::Test
{
protected:
    ~ValueTextTest() override { QLocale::setDefault(saved); }
    QLocale saved;
};

TEST_F(ValueTextTest, PlainDigitsUpTo9999ThenFourSignificantDigits)
{
    const std::pair<float, const char *> cases[] = {
        {0, "0:"},       {150, "150:"},       {9999, "9999:"},
        {10000, "1E4:"}, {10240, "1.024E4:"}, {12345, "1.235E4:"}, // a fifth 5 rounds up
        {19995, "2E4:"}, {32767, "3.277E4:"}, {65535, "6.554E4:"},
        {99999, "1E5:"}, // rounding may carry into another digit
    };
    QLocale::setDefault(QLocale::c());
    for (const auto &[value, text] : cases)
        EXPECT_EQ(ValueText(value), QString::fromLatin1(text)) << value;
}

TEST_F(ValueTextTest, ExponentFormUsesTheLocaleDecimalSeparator)
{
    QLocale::setDefault(QLocale::German);
    EXPECT_EQ(ValueText(10240), QStringLiteral("1,024E4:"));
    EXPECT_EQ(ValueText(10000), QStringLiteral("1E4:"));
    EXPECT_EQ(ValueText(9999), QStringLiteral("9999:")); // no group separator
}

} // namespace
