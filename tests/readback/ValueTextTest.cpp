#include "ValueText.h"
#include "support/DefaultLocale.h"

#include <gtest/gtest.h>

namespace {

TEST(ValueTextTest, PlainDigitsUpTo9999ThenFourSignificantDigits)
{
    const DefaultLocale decimalPoint(QLocale::c());
    const std::pair<float, const char *> cases[] = {
        {0, "0:"},       {150, "150:"},       {9999, "9999:"},
        {10000, "1E4:"}, {10240, "1.024E4:"}, {12345, "1.235E4:"}, // a fifth 5 rounds up
        {19995, "2E4:"}, {32767, "3.277E4:"}, {65535, "6.554E4:"},
        {99999, "1E5:"}, // rounding may carry into another digit
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(ValueText(value).toStdString(), text) << value;
}

TEST(ValueTextTest, ExponentFormUsesTheLocaleDecimalSeparator)
{
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<float, const char *> cases[] = {
        {10240, "1,024E4:"}, {12345, "1,235E4:"}, // a fifth 5 rounds up
        {10000, "1E4:"},     {99999, "1E5:"},     // no separator without a second digit
        {9999, "9999:"},                          // no group separator
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(ValueText(value).toStdString(), text) << value;
}

} // namespace
