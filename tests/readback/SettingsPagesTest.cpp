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

    {
        const SettingsPages::Read read(pages);
        pages.store(SettingsPages::DumpBufferLong, "B0");
        EXPECT_EQ(seen(pages), Pages("A0A0", "A1A1"));
        pages.store(SettingsPages::DumpBufferShort, "B1B1");
        EXPECT_EQ(seen(pages), Pages("A0A0", "A1A1"));
    }
    EXPECT_EQ(seen(pages), Pages("B0A0", "B1B1"));

    // A read whose page 1 does not come shows its page 0 beside the earlier page 1.
    {
        const SettingsPages::Read read(pages);
        pages.store(SettingsPages::DumpBufferLong, "C0C0");
    }
    EXPECT_EQ(seen(pages), Pages("C0C0", "B1B1"));

    // Outside a read a page shows at once.
    pages.store(SettingsPages::DumpBufferShort, "E1E1");
    EXPECT_EQ(seen(pages), Pages("C0C0", "E1E1"));
}

} // namespace
