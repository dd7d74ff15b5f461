#include "support/SettingsMemory.h"
#include "GainDelayReply.h"
#include "SettingsPages.h"
#include "support/DefaultLocale.h"

#include <gtest/gtest.h>

namespace {

using Shape = SettingsMemory::Shape;

TEST(SettingsMemory, SetsBytesByShape)
{
    SettingsMemory memory;
    memory.set(0, 758, Shape::m, 0x1C8); // low 8 bits only
    memory.set(1, 41, Shape::w, 0x1234);
    memory.set(1, 43, Shape::b, 0x85);
    EXPECT_EQ(memory.byte(0, 758), 0xC8);
    EXPECT_EQ(memory.byte(1, 41), 0x34);
    EXPECT_EQ(memory.byte(1, 42), 0x12);
    EXPECT_EQ(memory.byte(1, 43), 0x85);
    EXPECT_THROW(memory.set(1, UnpackedPage1Size - 1, Shape::w, 1), std::out_of_range);
}

TEST(SettingsMemory, PacksDumpsOfBothSizeClasses)
{
    const SettingsMemory memory;
    EXPECT_GE(memory.packedPage(0, 3).size(), 1001);
    const qsizetype page1 = memory.packedPage(1, 3).size();
    EXPECT_TRUE(page1 >= 501 && page1 <= 1000) << page1;
    EXPECT_EQ(memory.packedPage(1, 3).first(5), QByteArray::fromHex("F000203203"));
}

// What the simulated processor stores reads back through the reader: m and the
// low byte of w keep bit 7 through the carrier, b loses it, and a word's high
// byte keeps only the 7 bits the dump carries.
TEST(SettingsMemory, ValuesReadBackThroughTheDump)
{
    const DefaultLocale decimalPoint(QLocale::c()); // the expected line has one
    SettingsMemory memory;
    memory.set(0, 622, Shape::b, 133);   // mute
    memory.set(0, 620, Shape::w, 428);   // gain
    memory.set(0, 626, Shape::w, 40000); // long delay: 0x9C40, high bit lost
    memory.set(0, 766, Shape::w, 32767); // short delay
    memory.set(0, 758, Shape::m, 200);   // limiter threshold
    SettingsPages pages;
    pages.store(SettingsPages::DumpBufferLong, memory.packedPage(0, 0));
    QString line;
    GainDelayReply(pages, u"1", line);
    EXPECT_EQ(line, QStringLiteral("CLIEN;GLD11;5:428:0:7232:3.277E4:0:200:0:"));
}

} // namespace
