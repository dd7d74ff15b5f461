/*
 * Checks that packed dump sizes fall into their size classes and where one unpacked byte lands.
 */
#include "support/PagePacking.h"

#include <gtest/gtest.h>

TEST(PagePacking, DumpsFallIntoTheirSizeClasses)
{
    // 882 bytes give 126 groups, 5 + 126 x 8 + 1 = 1014 raw bytes; 633 give 91 groups, 734 bytes.
    const QByteArray page0 = PackSettingsPage(0, QByteArray(UnpackedPage0Size, '\x80'));
    const QByteArray page1 = PackSettingsPage(0, QByteArray(UnpackedPage1Size, '\x01'));
    EXPECT_GE(page0.size(), 1001);
    EXPECT_TRUE(page1.size() >= 501 && page1.size() <= 1000);
    // Unpacked offset 750: data at raw 862, carrier at raw 868, bit 1.
    EXPECT_EQ(quint8(page0[862]), 0x00);
    EXPECT_EQ(quint8(page0[868]), 0x7F);
    EXPECT_EQ(quint8(page0.back()), 0xF7);
}
