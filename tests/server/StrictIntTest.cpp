/*
 * Checks that StrictToInt accepts a whole decimal or hex number within qint32, from both byte
 * views and QStrings, and signals any other input with an empty optional.
 */
#include "StrictInt.h"

#include <gtest/gtest.h>

TEST(StrictToInt, AcceptsDecimalAndHexWithSignAndLeadingBlanks)
{
    // Hex may start with $, 0x, 0X or a bare x or X, and may follow a sign. Both qint32 limits are
    // accepted exactly.
    const std::pair<const char *, qint32> cases[] = {
        {"0", 0},
        {"40000", 40000},
        {"  7", 7},
        {"-5", -5},
        {"+5", 5},
        {"$9C40", 40000},
        {"0x9c40", 40000},
        {"0X10", 16},
        {"x10", 16},
        {"X1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"$7FFFFFFF", 2147483647},
    };
    for (const auto &[text, value] : cases) {
        EXPECT_EQ(StrictToInt(QByteArrayView(text)), value) << text;
        EXPECT_EQ(StrictToInt(QString::fromLatin1(text)), value) << text;
    }
}

TEST(StrictToInt, RejectsEverythingElse)
{
    // Trailing blanks, a leading tab, doubled signs, a sign after a hex prefix and values one past
    // either qint32 limit all fail.
    for (const char *text :
         {"", " ", "-", "+", "$", "0x", "abc", "12a", "1 ", "1.5", "1e3", "--1", "+-1",
          "2147483648", "-2147483649", "$100000000", "99999999999999999999", "\t1", "0x-1"})
        EXPECT_FALSE(StrictToInt(QByteArrayView(text)).has_value()) << text;
    EXPECT_FALSE(StrictToInt(QString::fromUtf8("１２")).has_value());
    // The view is two bytes long with a NUL second, so the view's length, not a terminator, bounds
    // the parse.
    EXPECT_FALSE(StrictToInt(QByteArrayView("1\0", 2)).has_value());
}
