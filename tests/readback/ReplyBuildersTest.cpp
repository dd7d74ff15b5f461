#include "CrossoverReply.h"
#include "DynEqReply.h"
#include "EqReply.h"
#include "GainDelayReply.h"
#include "SettingsPages.h"
#include "SetupReplies.h"
#include "support/SettingsMemory.h"

#include <QLocale>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Shape = SettingsMemory::Shape;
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
    ReplyBuilders() { QLocale::setDefault(QLocale::c()); }
    ~ReplyBuilders() override { QLocale::setDefault(saved); }

    void store(int page)
    {
        pages.store(page == 0 ? SettingsPages::DumpBufferLong : SettingsPages::DumpBufferShort,
                    memory.packedPage(page, 0));
    }

    // Unpacked byte L of page p holds (37 L + 101 p + 5) mod 256: neighbours and
    // the two pages differ, and many bytes carry bit 7.
    void storePattern()
    {
        for (int L = 0; L < memory.page0.size(); ++L)
            memory.page0[L] = char((37 * L + 5) & 0xFF);
        for (int L = 0; L < memory.page1.size(); ++L)
            memory.page1[L] = char((37 * L + 101 + 5) & 0xFF);
        store(0);
        store(1);
    }

    QLocale saved;
    SettingsMemory memory;
    SettingsPages pages;
};

// Lines for the pattern pages, worked out from the value tables apart from the
// builders. Inputs A to C repeat the long delay and report output 1's limiter;
// the sum reports the setup page's gains A to C; outputs 5 and 6 report each
// other's band types; output 2's band 9 and its short delay and limiter come
// from page 1.
const char *const PatternLines[] = {
    "CLIEN;SET11;13:87:33:107:53:47:",
    "CLIEN;SETN1;13:95:67:39:11:111:",
    "CLIEN;SETS1;87:41:13:113:85:57:",
    "CLIEN;GLD11;107:1.808E4:53:9343:2.476E4:73:147:221:",
    "CLIEN;GLD22;79:1.076E4:25:2275:1.281E4:27:229:47:",
    "CLIEN;GLD33;33:3.183E4:107:2.309E4:5745:127:73:147:",
    "CLIEN;GLD44;5:2.476E4:79:1.603E4:3.145E4:99:173:247:",
    "CLIEN;GLD55;105:1.744E4:51:8957:2.412E4:71:17:91:",
    "CLIEN;GLD66;77:1.037E4:23:1633:1.705E4:43:117:191:",
    "CLIEN;GLD77;59:5873:5:2.99E4:2.99E4:73:147:221:",
    "CLIEN;GLD88;39:733:113:2.476E4:2.476E4:73:147:221:",
    "CLIEN;GLD99;19:2.836E4:93:1.962E4:1.962E4:73:147:221:",
    "CLIEN;GLD00;127:2.322E4:73:1.448E4:1.448E4:1.436E4:605:1.962E4:",
    "CLIEN;XOV11;39:113:33:4203:53:9471:",
    "CLIEN;XOV22;121:67:115:2.528E4:7:3.029E4:",
    "CLIEN;XOV33;93:39:87:1.795E4:107:2.322E4:",
    "CLIEN;XOV44;65:11:59:1.089E4:79:1.59E4:",
    "CLIEN;XOV55;37:111:31:3817:51:8829:",
    "CLIEN;XOV66;9:83:3:2.926E4:23:1761:",
    "CLIEN;DEQ11;79:1.59E4:2.117E4:119:65:99:1.089E4:59:39:241:",
    "CLIEN;DEQ22;51:8829:1.384E4:91:37:71:3817:31:11:85:",
    "CLIEN;DEQ33;5:2.99E4:2147:45:119:25:2.464E4:113:93:167:",
    "CLIEN;DEQ44;105:2.258E4:2.785E4:17:91:125:1.757E4:85:65:11:",
    "CLIEN;DEQ55;77:1.551E4:2.052E4:117:63:97:1.024E4:57:37:111:",
    "CLIEN;DEQ66;49:8443:1.346E4:89:35:69:3175:29:9:211:",
    "CLIEN;DEQ77;31:3689:8957:71:17:51:3.145E4:11:119:65:",
    "CLIEN;DEQ88;11:3.132E4:3817:51:125:31:2.631E4:119:99:45:",
    "CLIEN;DEQ99;119:2.618E4:3.145E4:31:105:11:2.117E4:99:79:25:",
    "CLIEN;DEQ00;99:2.104E4:2.631E4:11:85:119:1.603E4:79:59:5:",
    "CLIEN;EEQ11;73:1.243E4:1.744E4:105:51:85:",
    "CLIEN;EEQ81;73:2.014E4:2.515E4:7:81:115:",
    "CLIEN;EEQ91;73:1.641E4:2.168E4:121:67:101:",
    "CLIEN;EEQ12;45:5359:1.037E4:77:23:57:",
    "CLIEN;EEQ82;45:1.281E4:1.808E4:107:53:87:",
    "CLIEN;EEQ92;45:4717:9729:75:21:55:",
    "CLIEN;EEQ13;127:2.618E4:3.145E4:31:105:11:",
    "CLIEN;EEQ83;127:1119:6387:61:7:41:",
    "CLIEN;EEQ93;127:3.042E4:2661:47:121:27:",
    "CLIEN;EEQ14;99:1.911E4:2.412E4:3:77:111:",
    "CLIEN;EEQ84;99:2.682E4:3.183E4:33:107:13:",
    "CLIEN;EEQ94;99:2.309E4:2.836E4:19:93:127:",
    "CLIEN;EEQ15;71:1.179E4:1.705E4:75:49:83:",
    "CLIEN;EEQ85;71:1.95E4:2.476E4:105:79:113:",
    "CLIEN;EEQ95;71:1.603E4:2.104E4:91:65:99:",
    "CLIEN;EEQ16;43:4717:9729:103:21:55:",
    "CLIEN;EEQ86;43:1.243E4:1.744E4:5:51:85:",
    "CLIEN;EEQ96;43:8957:1.397E4:119:37:71:",
    "CLIEN;EEQ17;25:219:5231:57:3:37:",
    "CLIEN;EEQ87;25:7929:1.294E4:87:33:67:",
    "CLIEN;EEQ97;25:4203:9471:73:19:53:",
    "CLIEN;EEQ18;5:2.785E4:91:37:111:17:",
    "CLIEN;EEQ88;5:2789:7801:67:13:47:",
    "CLIEN;EEQ98;5:3.183E4:4331:53:127:33:",
    "CLIEN;EEQ19;113:2.271E4:2.772E4:17:91:125:",
    "CLIEN;EEQ89;113:3.042E4:2661:47:121:27:",
    "CLIEN;EEQ99;113:2.669E4:3.196E4:33:107:13:",
    "CLIEN;EEQ10;93:1.757E4:2.258E4:125:71:105:",
    "CLIEN;EEQ80;93:2.528E4:3.029E4:27:101:7:",
    "CLIEN;EEQ90;93:2.155E4:2.682E4:13:87:121:",
};

TEST_F(ReplyBuilders, PatternPagesGiveTheGoldenLines)
{
    storePattern();
    for (const char *line : PatternLines) {
        const std::string expected = line;
        EXPECT_EQ(reply(pages, expected.substr(6, 5).c_str()), expected);
    }
}

TEST_F(ReplyBuilders, ZeroPagesGiveZeros)
{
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
    for (const char *request : {"GLDX", "GLDD", "XOV7", "XOV0", "XOVV", "DEQQ", "DEQA", "EEQ01",
                                "EEQ00", "EEQ1A", "EEQQ1", "EEQEQ", "EEQA0"})
        EXPECT_EQ(reply(pages, request), UnchangedText) << request;

    // Only a one-character text is a channel or band.
    QString text = Unchanged;
    GainDelayReply(pages, u"11", text);
    CrossoverReply(pages, u"", text);
    EqReply(pages, u"1", u"11", text);
    EXPECT_EQ(text.toStdString(), UnchangedText);
}

TEST_F(ReplyBuilders, Output2RunsOnIntoPage1)
{
    memory.set(0, 770, Shape::b, 1);   // output 2 mute
    memory.set(0, 776, Shape::b, 1);   // output 2 equaliser on
    memory.set(0, 872, Shape::w, 500); // output 2 band 8 frequency
    memory.set(1, 39, Shape::w, 250);  // output 2 short delay
    memory.set(1, 7, Shape::w, 300);   // output 2 band 9 frequency
    store(0);
    EXPECT_EQ(reply(pages, "GLD2"), "CLIEN;GLD22;1:0:0:0:0:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ92"), "CLIEN;EEQ92;1:0:0:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ82"), "CLIEN;EEQ82;1:500:0:0:0:0:");
    EXPECT_EQ(reply(pages, "XOV1"), "CLIEN;XOV11;0:0:0:0:0:0:");
    store(1);
    EXPECT_EQ(reply(pages, "GLD2"), "CLIEN;GLD22;1:0:0:0:250:0:0:0:");
    EXPECT_EQ(reply(pages, "EEQ92"), "CLIEN;EEQ92;1:300:0:0:0:0:");
}

TEST_F(ReplyBuilders, Outputs5And6ReportEachOthersBandType)
{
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
    EXPECT_EQ(reply(pages, "GLD7"), "CLIEN;GLD77;0:0:0:1234:1234:1:255:128:");
    EXPECT_EQ(reply(pages, "GLD9"), "CLIEN;GLD99;0:0:0:0:0:1:255:128:");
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
    for (int L = 0; L < memory.page0.size(); ++L) {
        memory.page0[L] = char(0x11);
        other.page0[L] = char(0x22);
    }
    const QByteArray dumps[] = {memory.packedPage(0, 0), other.packedPage(0, 0)};
    pages.store(SettingsPages::DumpBufferLong, dumps[0]);
    const std::string whole[] = {"CLIEN;DEQ11;17:4369:4369:17:17:17:4369:17:17:17:",
                                 "CLIEN;DEQ11;34:8738:8738:34:34:34:8738:34:34:34:"};

    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; !done; ++i)
            pages.store(SettingsPages::DumpBufferLong, dumps[i % 2]);
    });
    int mixed = 0;
    std::string example;
    for (int i = 0; i < 2000; ++i) {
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
