/*
 * Checks the reply builders that turn the two settings pages into reply lines. replyText sends
 * each request to its builder: SET requests get a new line, while GLD, XOV and DEQ use the last
 * character as the channel and EEQ also uses the one before it as the band. The builders write
 * into a text that starts as Unchanged, so a request a builder does not serve shows as that text.
 * The fixture packs a SettingsMemory into the long page for page 0 and the short page for page 1.
 * The cases cover golden lines, zero pages, output and input fields spread over both pages, and a
 * writer thread swapping dumps while replies are built.
 */
#include "CrossoverReply.h"
#include "DynEqReply.h"
#include "EqReply.h"
#include "GainDelayReply.h"
#include "SettingsPages.h"
#include "SetupReplies.h"
#include "support/DefaultLocale.h"
#include "support/PatternSettings.h"
#include "support/SettingsMemory.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Shape = SettingsMemory::Shape;
// The text a builder should leave alone when it does not serve a request.
const QString Unchanged = QStringLiteral("#Client data ok");
const std::string UnchangedText = Unchanged.toStdString();

// The reply line the pages give for a request field 1 ("SET11", "GLD3",
// "EEQ21", ...), or the caller's text when the builder does not serve it.
QString replyText(const SettingsPages &pages, const QString &request)
{
    if (request == u"SET11")
        return OutputConfigReply(pages);
    if (request == u"SETN1")
        return OutputNamesReply(pages);
    if (request == u"SETS1")
        return OutputSourcesReply(pages);
    QString text = Unchanged;
    // For example, "GLD2" gives channel "2".
    const QStringView channel = QStringView(request).right(1);
    if (request.startsWith(u"GLD"))
        GainDelayReply(pages, channel, text);
    else if (request.startsWith(u"XOV"))
        CrossoverReply(pages, channel, text);
    else if (request.startsWith(u"DEQ"))
        DynEqReply(pages, channel, text);
    else if (request.startsWith(u"EEQ"))
        EqReply(pages, channel, QStringView(request).sliced(request.size() - 2, 1), text);
    return text;
}

std::string reply(const SettingsPages &pages, const char *request)
{
    return replyText(pages, QString::fromLatin1(request)).toStdString();
}

class ReplyBuilders : public ::testing::Test
{
protected:
    void store(int page)
    {
        // Page 0 goes to the long buffer and page 1 to the short one.
        pages.store(page == 0 ? SettingsPages::DumpBufferLong : SettingsPages::DumpBufferShort,
                    memory.packedPage(page, 0));
    }

    void storePattern()
    {
        memory = PatternMemory();
        store(0);
        store(1);
    }

    // The C locale gives a decimal point, as in "1.024E4" below.
    const DefaultLocale decimalPoint{QLocale::c()}; // the golden lines have one
    SettingsMemory memory;
    SettingsPages pages;
};

TEST_F(ReplyBuilders, PatternPagesGiveTheGoldenLines)
{
    storePattern();
    for (const QByteArray &line : PatternLines()) {
        const std::string expected = line.toStdString();
        // Characters 6 to 10 of a golden line are its request field, such as "GLD11" in
        // "CLIEN;GLD11;...".
        EXPECT_EQ(reply(pages, expected.substr(6, 5).c_str()), expected);
    }
}

TEST_F(ReplyBuilders, ZeroPagesGiveZeros)
{
    // Nothing is stored, so the pages are zero and every field reads 0.
    const std::pair<const char *, const char *> cases[] = {
        {"SET11", "CLIEN;SET11;0:0:0:0:0:0:"},        {"SETN1", "CLIEN;SETN1;0:0:0:0:0:0:"},
        {"SETS1", "CLIEN;SETS1;0:0:0:0:0:0:"},        {"GLD1", "CLIEN;GLD11;0:0:0:0:0:0:0:0:"},
        {"GLD0", "CLIEN;GLD00;0:0:0:0:0:0:0:0:"},     {"XOV1", "CLIEN;XOV11;0:0:0:0:0:0:"},
        {"DEQ1", "CLIEN;DEQ11;0:0:0:0:0:0:0:0:0:0:"}, {"DEQ0", "CLIEN;DEQ00;0:0:0:0:0:0:0:0:0:0:"},
        {"EEQ11", "CLIEN;EEQ11;0:0:0:0:0:0:"},        {"EEQ90", "CLIEN;EEQ90;0:0:0:0:0:0:"},
    };
    for (const auto &[request, line] : cases)
        EXPECT_EQ(reply(pages, request), line);
}

TEST_F(ReplyBuilders, UnservedCharactersLeaveTheReply)
{
    storePattern();
    // Each of these has a channel or band character the builders do not serve, so the text stays
    // Unchanged.
    for (const char *request : {"GLDX", "GLDD", "XOV7", "XOV0", "XOVV", "DEQQ", "DEQA", "EEQ01",
                                "EEQ00", "EEQ1A", "EEQQ1", "EEQEQ", "EEQA0"})
        EXPECT_EQ(reply(pages, request), UnchangedText) << request;

    // Only a one-character text is a channel or band.
    QString text = Unchanged;
    // A two-character channel, an empty channel and a two-character band are all refused.
    GainDelayReply(pages, u"11", text);
    CrossoverReply(pages, u"", text);
    EqReply(pages, u"1", u"11", text);
    EXPECT_EQ(text.toStdString(), UnchangedText);
}

TEST_F(ReplyBuilders, Output2RunsOnIntoPage1)
{
    // Output 2's fields lie partly in page 0 and partly in page 1.
    memory.set(0, 770, Shape::b, 1);   // output 2 mute
    memory.set(0, 776, Shape::b, 1);   // output 2 equaliser on
    memory.set(0, 872, Shape::w, 500); // output 2 band 8 frequency
    memory.set(1, 39, Shape::w, 250);  // output 2 short delay
    memory.set(1, 7, Shape::w, 300);   // output 2 band 9 frequency
    store(0);
    // Page 1 is not stored yet, so its short delay and band 9 frequency still read 0.
    EXPECT_EQ(reply(pages, "GLD2"), "CLIEN;GLD22;1:0:0:0:0:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ92"), "CLIEN;EEQ92;1:0:0:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ82"), "CLIEN;EEQ82;1:500:0:0:0:0:");
    EXPECT_EQ(reply(pages, "XOV1"), "CLIEN;XOV11;0:0:0:0:0:0:");
    store(1);
    // Once page 1 is stored, the short delay 250 and band 9 frequency 300 appear.
    EXPECT_EQ(reply(pages, "GLD2"), "CLIEN;GLD22;1:0:0:0:250:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ92"), "CLIEN;EEQ92;1:300:0:0:0:0:");
}

TEST_F(ReplyBuilders, Outputs5And6ReportEachOthersBandType)
{
    // Written into output 5's band 1 type, it shows in output 6's reply, not in output 5's.
    memory.set(1, 377, Shape::b, 2); // output 5, band 1 type
    store(1);
    EXPECT_EQ(reply(pages, "EEQ15"), "CLIEN;EEQ15;0:0:0:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ16"), "CLIEN;EEQ16;0:0:0:2:0:0:");
}

TEST_F(ReplyBuilders, InputRepliesShareOutput1sLimiterAndRepeatTheLongDelay)
{
    memory.set(0, 130, Shape::w, 1234); // input A long delay
    memory.set(0, 756, Shape::b, 1);
    memory.set(0, 758, Shape::m, 255);
    memory.set(0, 760, Shape::m, 128);
    memory.set(0, 118, Shape::w, 300); // the sum's gains A to C may exceed 255
    memory.set(0, 122, Shape::w, 10240);
    store(0);
    // Inputs 7 and 9 show output 1's limiter values (1, 255, 128), and 7 repeats its long delay
    // 1234 in two fields.
    EXPECT_EQ(reply(pages, "GLD7"), "CLIEN;GLD77;0:0:0:1234:1234:1:255:128:");
    EXPECT_EQ(reply(pages, "GLD9"), "CLIEN;GLD99;0:0:0:0:0:1:255:128:");
    // The word 10240 prints as 1.024E4 under the C locale.
    EXPECT_EQ(reply(pages, "GLD0"), "CLIEN;GLD00;0:0:0:0:0:300:0:1.024E4:");
}

TEST_F(ReplyBuilders, AShorterLaterPageLeavesTheOlderBytesBeyondIt)
{
    storePattern();
    // Raw offsets below 600 now read zero; output 6's name at raw 701 is the old one.
    pages.store(SettingsPages::DumpBufferShort, QByteArray(600, '\0'));
    EXPECT_EQ(reply(pages, "SETN1"), "CLIEN;SETN1;13:0:0:0:0:111:");
}

TEST_F(ReplyBuilders, OneLineNeverMixesTwoDumps)
{
    SettingsMemory other;
    // Filling every byte with 0x11 or 0x22 makes any mix visible: a byte reads 17 or 34, and a
    // word 4369 or 8738.
    for (int L = 0; L < memory.page0.size(); ++L) {
        memory.page0[L] = char(0x11);
        other.page0[L] = char(0x22);
    }
    const QByteArray dumps[] = {memory.packedPage(0, 0), other.packedPage(0, 0)};
    pages.store(SettingsPages::DumpBufferLong, dumps[0]);
    const std::string whole[] = {"CLIEN;DEQ11;17:4369:4369:17:17:17:4369:17:17:17:",
                                 "CLIEN;DEQ11;34:8738:8738:34:34:34:8738:34:34:34:"};

    std::atomic<bool> done = false;
    // The writer keeps swapping the long page between the two dumps until done is set.
    std::thread writer([&] {
        for (int i = 0; !done; ++i)
            pages.store(SettingsPages::DumpBufferLong, dumps[i % 2]);
    });
    int mixed = 0;
    std::string example;
    for (int i = 0; i < 2000; ++i) {
        // Each line must match one whole dump; any other line counts as mixed and is kept as an
        // example.
        if (const std::string line = reply(pages, "DEQ1"); line != whole[0] && line != whole[1]) {
            ++mixed;
            example = line;
        }
    }
    done = true;
    writer.join();
    EXPECT_EQ(mixed, 0) << example;
}

} // namespace
