#include "SettingsPages.h"

#include <gtest/gtest.h>

namespace {

using Pages = std::pair<QByteArray, QByteArray>;

// The first bytes of both pages as a reply sees them.
Pages seen(const SettingsPages &pages)
{
    return pages.read([](const QByteArray &longPage, const QByteArray &shortPage) {
        return Pages{longPage.first(4), shortPage.first(4)};
    });
}

TEST(SettingsPages, AChunkIsCopiedFromTheStartAndKeepsWhatLiesBeyondIt)
{
    SettingsPages pages;
    pages.store(SettingsPages::DumpBufferLong, "ABCD");
    pages.store(SettingsPages::DumpBufferLong, "xy");
    pages.store(SettingsPages::DumpBufferShort, QByteArray(SettingsPages::PageSize + 10, 'z'));
    EXPECT_EQ(seen(pages), Pages("xyCD", "zzzz"));
}

// A reply during a settings read sees the pages of the read before, never its
// new page 0 beside the old page 1.
TEST(SettingsPages, PagesOfASettingsReadShowTogetherAtItsEnd)
{
    SettingsPages pages;
    pages.store(SettingsPages::DumpBufferLong, "A0A0");
    pages.store(SettingsPages::DumpBufferShort, "A1A1");

    pages.beginSettingsRead();
    pages.store(SettingsPages::DumpBufferLong, "B0");
    EXPECT_EQ(seen(pages), Pages("A0A0", "A1A1"));
    pages.store(SettingsPages::DumpBufferShort, "B1B1");
    EXPECT_EQ(seen(pages), Pages("A0A0", "A1A1"));
    pages.endSettingsRead();
    EXPECT_EQ(seen(pages), Pages("B0A0", "B1B1"));

    // Overlapping reads: each end shows what has come so far.
    pages.beginSettingsRead();
    pages.store(SettingsPages::DumpBufferLong, "C0C0");
    pages.beginSettingsRead();
    pages.store(SettingsPages::DumpBufferShort, "C1C1");
    pages.endSettingsRead();
    EXPECT_EQ(seen(pages), Pages("C0C0", "C1C1"));
    pages.store(SettingsPages::DumpBufferLong, "D0D0");
    EXPECT_EQ(seen(pages), Pages("C0C0", "C1C1"));
    pages.endSettingsRead();
    EXPECT_EQ(seen(pages), Pages("D0D0", "C1C1"));

    // Outside a read a page shows at once.
    pages.endSettingsRead();
    pages.store(SettingsPages::DumpBufferShort, "E1E1");
    EXPECT_EQ(seen(pages), Pages("D0D0", "E1E1"));
}

} // namespace
