/*
 * Drives parameter rows through the rows fixture and checks each request line twice: the reply
 * lines that send gives back, and the exact bytes that reached the fake port. Tables of cases for
 * each command family (setup, gains and delays, mutes, crossover and outputs, equalisers) feed one
 * parameterised test. Further tests check that every channel key lands on its channel byte, that
 * failed setup rows show a box yet answer Ok, that nothing goes out while no device is selected,
 * and that a port failure keeps the frames already written.
 */
#include "ParameterCommands.h"
#include "CommandHandler.h"
#include "support/Frames.h"
#include "support/RowsTest.h"

#include <gtest/gtest.h>

namespace {

using Lines = QList<QByteArray>;
const QByteArray &Ok = ReplyOk;
const QByteArray &NumberError = ReplyNumberError;
// An empty list means the row got no reply line at all. The tables expect this where a delay,
// crossover or equaliser row is short of a field, where no device is selected, and where the port
// fails.
const Lines Closed = {};

// Fixture over the parameter rows: rig and send come from RowsTest, and send runs one line and
// returns its reply lines.
class ParameterCommandsTest : public RowsTest<ParameterRows>
{
protected:
    // What reached the device: every write that carried bytes.
    QList<QByteArray> sent() const
    {
        // Empty writes are skipped, so a case lists only the frames it expects.
        QList<QByteArray> result;
        for (const QByteArray &bytes : rig.port->writes())
            if (!bytes.isEmpty())
                result.push_back(bytes);
        return result;
    }
};

// One table row: the request line, the frames expected on the port in order, and the reply lines
// expected back.
struct Case
{
    const char *line;
    QList<QByteArray> frames;
    Lines reply;
};

// Lets googletest print a case by its request line in failure output, rather than as raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.line;
}

// Each INSTANTIATE_TEST_SUITE_P below feeds its table into the one test of this fixture.
class RequestToFrames : public ParameterCommandsTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(RequestToFrames, SendsExactlyTheseBytesAndReplies)
{
    // The reply is taken first, and sent() then reads every write the row made. A case with no
    // frames therefore expects no bytes on the port at all.
    const Case &c = GetParam();
    EXPECT_EQ(send(c.line), c.reply);
    EXPECT_EQ(sent(), c.frames);
}

// Every frame: F0 00 20 32, device id 00, 0E, function 20, count, then per change
// channel, parameter code and a 7-bit value pair, F7.
INSTANTIATE_TEST_SUITE_P(
    Setup, RequestToFrames,
    ::testing::Values(
        Case{"SETUP;XOVER;5", hexFrames({"F0 00 20 32 00 0E 20 01 00 09 00 01 F7"}), {Ok}},
        Case{"SETUP;XOVER;0", hexFrames({"F0 00 20 32 00 0E 20 01 00 09 00 00 F7"}), {Ok}},
        Case{"SETUP;XOVER;-1", hexFrames({"F0 00 20 32 00 0E 20 01 00 09 00 00 F7"}), {Ok}},
        Case{"SETUP;INLNK;$10", hexFrames({"F0 00 20 32 00 0E 20 01 00 07 00 10 F7"}), {Ok}},
        Case{"SETUP;INSUM;2", hexFrames({"F0 00 20 32 00 0E 20 01 00 02 00 02 F7"}), {Ok}},
        // Configuration and link always go as two frames.
        Case{"SETUP;OUCNF;2;1",
             hexFrames({"F0 00 20 32 00 0E 20 01 00 05 00 02 F7",
                        "F0 00 20 32 00 0E 20 01 00 06 00 01 F7"}),
             {Ok}},
        Case{"SETUP;OUCNF;2;0",
             hexFrames({"F0 00 20 32 00 0E 20 01 00 05 00 02 F7",
                        "F0 00 20 32 00 0E 20 01 00 06 00 00 F7"}),
             {Ok}},
        // The link flag needs a numeric field 3.
        Case{"SETUP;OUCNF;2", {}, {NumberError}}, Case{"SETUP;OUCNF;2;X", {}, {NumberError}},
        // Outputs 2 to 6 by their channel number, everything else output 1.
        Case{"SETUP;OUSCR;7;3", hexFrames({"F0 00 20 32 00 0E 20 01 07 41 00 03 F7"}), {Ok}},
        Case{"SETUP;OUSCR;10;3", hexFrames({"F0 00 20 32 00 0E 20 01 0A 41 00 03 F7"}), {Ok}},
        Case{"SETUP;OUSCR;11;3", hexFrames({"F0 00 20 32 00 0E 20 01 05 41 00 03 F7"}), {Ok}},
        Case{"SETUP;OUSCR;-1;3", hexFrames({"F0 00 20 32 00 0E 20 01 05 41 00 03 F7"}), {Ok}},
        Case{"SETUP;NOPE_;1", {}, {Ok}}));

// The expected gain pairs put 0 at 150 (01 16) and 200 at 300 (02 2C); a value far below range
// gives 00 00. Sum gains treat a non-numeric or empty selector as 0 and take 259 as 3 (259 − 256).
// A selector of 4 or -1 sends nothing yet still answers Ok. A missing value answers NumberError
// for plain gains, but a delay key that is short of a field gets no reply.
INSTANTIATE_TEST_SUITE_P(
    GainsAndDelays, RequestToFrames,
    ::testing::Values(
        // Tenths of a decibel: -8.6 dB lands a hair low and gives 63, not 64.
        Case{"IOGAI;AAAAA;;-86", hexFrames({"F0 00 20 32 00 0E 20 01 01 02 00 3F F7"}), {Ok}},
        Case{"IOGAI;BBBBB;;0", hexFrames({"F0 00 20 32 00 0E 20 01 02 02 01 16 F7"}), {Ok}},
        Case{"IOGAI;CCCCC;;200", hexFrames({"F0 00 20 32 00 0E 20 01 03 02 02 2C F7"}), {Ok}},
        Case{"IOGAI;CCCCC;;-2147483648",
             hexFrames({"F0 00 20 32 00 0E 20 01 03 02 00 00 F7"}),
             {Ok}},
        Case{"IOGAI;AAAAA", {}, {NumberError}},
        // Sum gains by the selector in field 2.
        Case{"IOGAI;__SUM;0;10", hexFrames({"F0 00 20 32 00 0E 20 01 04 02 01 20 F7"}), {Ok}},
        Case{"IOGAI;__SUM;1;10", hexFrames({"F0 00 20 32 00 0E 20 01 00 16 01 20 F7"}), {Ok}},
        Case{"IOGAI;__SUM;2;10", hexFrames({"F0 00 20 32 00 0E 20 01 00 17 01 20 F7"}), {Ok}},
        Case{"IOGAI;__SUM;3;-10", hexFrames({"F0 00 20 32 00 0E 20 01 00 18 01 0C F7"}), {Ok}},
        Case{"IOGAI;__SUM;X;10", hexFrames({"F0 00 20 32 00 0E 20 01 04 02 01 20 F7"}), {Ok}},
        Case{"IOGAI;__SUM;;10", hexFrames({"F0 00 20 32 00 0E 20 01 04 02 01 20 F7"}), {Ok}},
        Case{"IOGAI;__SUM;259;10", hexFrames({"F0 00 20 32 00 0E 20 01 00 18 01 20 F7"}), {Ok}},
        Case{"IOGAI;__SUM;4;10", {}, {Ok}}, Case{"IOGAI;__SUM;-1;10", {}, {Ok}},
        Case{"IOGAI;__SUM;1", {}, {NumberError}},
        // Delay time, then delay on; 20000 wraps into the 14-bit pair.
        Case{"IOGAI;DEAAA;1;100",
             hexFrames({"F0 00 20 32 00 0E 20 02 01 05 00 64 01 04 00 01 F7"}),
             {Ok}},
        Case{"IOGAI;DESUM;0;20000",
             hexFrames({"F0 00 20 32 00 0E 20 02 04 05 1C 20 04 04 00 00 F7"}),
             {Ok}},
        Case{"IOGAI;DEBBB;1", {}, Closed}, Case{"IOGAI;DECCC;X;5", {}, Closed}));

// Command and key match in any case, and a value below 1 goes out as 0. Keys of other than five
// characters, or naming output 777, answer Ok and send nothing. A missing or non-numeric value
// answers NumberError instead.
INSTANTIATE_TEST_SUITE_P(
    Mutes, RequestToFrames,
    ::testing::Values(
        Case{"IOMUT;AAAAA;;1", hexFrames({"F0 00 20 32 00 0E 20 01 01 03 00 01 F7"}), {Ok}},
        Case{"iomut;aaaaa;;1", hexFrames({"F0 00 20 32 00 0E 20 01 01 03 00 01 F7"}), {Ok}},
        Case{"IOMUT;AAAAA;;0", hexFrames({"F0 00 20 32 00 0E 20 01 01 03 00 00 F7"}), {Ok}},
        Case{"IOMUT;AAAAA;;-3", hexFrames({"F0 00 20 32 00 0E 20 01 01 03 00 00 F7"}), {Ok}},
        Case{"IOMUT;SSSSS;;1", hexFrames({"F0 00 20 32 00 0E 20 01 04 03 00 01 F7"}), {Ok}},
        Case{"IOMUT;OU111;;1", hexFrames({"F0 00 20 32 00 0E 20 01 05 03 00 01 F7"}), {Ok}},
        Case{"IOMUT;OU666;;1", hexFrames({"F0 00 20 32 00 0E 20 01 0A 03 00 01 F7"}), {Ok}},
        Case{"IOMUT;AAAAA;;X", {}, {NumberError}}, Case{"IOMUT;AAAAA", {}, {NumberError}},
        Case{"IOMUT;OU777;;1", {}, {Ok}}, Case{"IOMUT;AAAA;;1", {}, {Ok}},
        Case{"IOMUT;AAAAAA;;1", {}, {Ok}}));

// Two changes on one channel share a frame with count 02. 70000 wraps into the pair: 70000 − 65536
// = 4464 = 34·128 + 112, which gives 22 70. For the limiter, 16383 gives 7F 7F and 16384 wraps to
// 00 00. HPAAA names no output, so it answers Ok with nothing sent; a row that is short of fields
// gets no reply.
INSTANTIATE_TEST_SUITE_P(
    CrossoverAndOutputs, RequestToFrames,
    ::testing::Values(
        // Cut-off frequency first, then the filter type.
        Case{"IOCRT;HP111;3;120",
             hexFrames({"F0 00 20 32 00 0E 20 02 05 43 00 78 05 42 00 03 F7"}),
             {Ok}},
        Case{"IOCRT;TP666;2;70000",
             hexFrames({"F0 00 20 32 00 0E 20 02 0A 45 22 70 0A 44 00 02 F7"}),
             {Ok}},
        Case{"IOCRT;HP111;2", {}, Closed}, Case{"IOCRT;HPAAA;1;1", {}, {Ok}},
        // Polarity and short delay, then delay on and 3.5 dB.
        Case{"IOCRT;PO111;1;35;100;1;0",
             hexFrames({"F0 00 20 32 00 0E 20 02 05 49 00 01 05 4B 00 64 F7",
                        "F0 00 20 32 00 0E 20 02 05 04 00 01 05 02 01 39 F7"}),
             {Ok}},
        // 2 is not on for these flags; a long delay uses 05.
        Case{"IOCRT;PO333;2;-86;-1;2;1",
             hexFrames({"F0 00 20 32 00 0E 20 02 07 49 00 00 07 05 7F 7F F7",
                        "F0 00 20 32 00 0E 20 02 07 04 00 00 07 02 00 3F F7"}),
             {Ok}},
        Case{"IOCRT;PO111;1;35;100;1", {}, Closed},
        Case{"OUTTT;PH222;1", hexFrames({"F0 00 20 32 00 0E 20 01 06 4A 00 01 F7"}), {Ok}},
        Case{"OUTTT;PH222", {}, Closed},
        // Threshold and release before limiter on, all in one frame.
        Case{"OUTTT;LI111;1;300;5",
             hexFrames({"F0 00 20 32 00 0E 20 03 05 47 02 2C 05 48 00 05 05 46 00 01 F7"}),
             {Ok}},
        Case{"OUTTT;LI555;0;16383;16384",
             hexFrames({"F0 00 20 32 00 0E 20 03 09 47 7F 7F 09 48 00 00 09 46 00 00 F7"}),
             {Ok}},
        Case{"OUTTT;LI111;1;300", {}, Closed}));

// Each EQ change goes in a frame of its own, whereas the D1 and D2 keys pack two or three changes
// into each frame. Bands 0 and 10 answer Ok and send nothing, and so does a D3 key. In the band 9
// case a frequency of -1 goes out as 7F 7F and a value of 16384 as 00 00.
INSTANTIATE_TEST_SUITE_P(
    Equalisers, RequestToFrames,
    ::testing::Values(
        // Frequency, gain, type, Q (type 1), then band 1's equaliser on flag.
        Case{"IOEQQ;EQ111;1;1;300;150;7;1",
             hexFrames({"F0 00 20 32 00 0E 20 01 05 13 02 2C F7",
                        "F0 00 20 32 00 0E 20 01 05 15 01 16 F7",
                        "F0 00 20 32 00 0E 20 01 05 16 00 01 F7",
                        "F0 00 20 32 00 0E 20 01 05 14 00 07 F7",
                        "F0 00 20 32 00 0E 20 01 05 06 00 01 F7"}),
             {Ok}},
        Case{"IOEQQ;EQ000;2;1;300;150;7;0",
             hexFrames({"F0 00 20 32 00 0E 20 01 04 13 02 2C F7",
                        "F0 00 20 32 00 0E 20 01 04 15 01 16 F7",
                        "F0 00 20 32 00 0E 20 01 04 16 00 00 F7",
                        "F0 00 20 32 00 0E 20 01 04 17 00 07 F7",
                        "F0 00 20 32 00 0E 20 01 04 06 00 00 F7"}),
             {Ok}},
        // Band 9 with a slope type: four frames, no equaliser on flag.
        Case{"IOEQQ;EQ666;1;9;-1;16384;3;2",
             hexFrames({"F0 00 20 32 00 0E 20 01 0A 3B 7F 7F F7",
                        "F0 00 20 32 00 0E 20 01 0A 3D 00 00 F7",
                        "F0 00 20 32 00 0E 20 01 0A 3E 00 02 F7",
                        "F0 00 20 32 00 0E 20 01 0A 3F 00 03 F7"}),
             {Ok}},
        Case{"IOEQQ;EQAAA;1;0;300;150;7;1", {}, {Ok}},
        Case{"IOEQQ;EQBBB;1;10;300;150;7;1", {}, {Ok}},
        Case{"IOEQQ;EQ111;1;1;300;150;7", {}, Closed},
        Case{"IOEQQ;D1AAA;1;100;50;7;1;0;0;0;0",
             hexFrames({"F0 00 20 32 00 0E 20 03 01 11 00 01 01 0F 00 07 01 0D 00 01 F7",
                        "F0 00 20 32 00 0E 20 02 01 0E 00 64 01 10 00 32 F7"}),
             {Ok}},
        Case{"IOEQQ;D1111;2;100;50;7;0;9;9;9;9",
             hexFrames({"F0 00 20 32 00 0E 20 03 05 11 00 00 05 12 00 07 05 0D 00 00 F7",
                        "F0 00 20 32 00 0E 20 02 05 0E 00 64 05 10 00 32 F7"}),
             {Ok}},
        Case{"IOEQQ;D2000;1;1;1;1;1;5;6;8;9",
             hexFrames({"F0 00 20 32 00 0E 20 02 04 0C 00 05 04 0B 00 06 F7",
                        "F0 00 20 32 00 0E 20 02 04 09 00 08 04 0A 00 09 F7"}),
             {Ok}},
        // Each set needs every field to be a number.
        Case{"IOEQQ;D1111;1;10;20;30;1", {}, Closed},
        Case{"IOEQQ;D2CCC;1;1;1;1;1;5;6;8", {}, Closed},
        Case{"IOEQQ;D3111;1;1;1;1;1;5;6;8;9", {}, {Ok}}));

// Each key of every family reaches its row, and every change it sends is on the
// channel that the key names.
TEST_F(ParameterCommandsTest, EveryChannelKeyAddressesItsChannel)
{
    using Keyed = std::vector<std::pair<QByteArray, char>>;
    // Channel bytes by key ending: outputs 111 to 666 are channels 5 to 10, and inputs AAA, BBB,
    // CCC and 000 are channels 1 to 4.
    const Keyed outputs = {{"111", 5}, {"222", 6}, {"333", 7}, {"444", 8}, {"555", 9}, {"666", 10}};
    const Keyed inputs = {{"AAA", 1}, {"BBB", 2}, {"CCC", 3}, {"000", 4}};
    // A key family: the text before the three-character ending, the fields after it (enough for
    // the row to send something), and whether input endings are accepted. In this table only the
    // equaliser families accept them.
    struct Family
    {
        QByteArray head;
        QByteArray args;
        bool withInputs;
    };
    const Family families[] = {
        {"IOMUT;OU", ";;1", false},
        {"IOCRT;HP", ";1;1", false},
        {"IOCRT;TP", ";1;1", false},
        {"IOCRT;PO", ";1;1;1;1;1", false},
        {"OUTTT;PH", ";1", false},
        {"OUTTT;LI", ";1;1;1", false},
        {"IOEQQ;EQ", ";1;2;1;1;1;1", true},
        {"IOEQQ;D1", ";1;1;1;1;1;1;1;1;1", true},
        {"IOEQQ;D2", ";1;1;1;1;1;1;1;1;1", true},
    };
    // Whole keys that are not family plus ending, each with its channel. DESUM and SSSSS address
    // channel 4, as input 000 does.
    Keyed lines = {
        {"IOGAI;AAAAA;;1", 1},  {"IOGAI;BBBBB;;1", 2},  {"IOGAI;CCCCC;;1", 3},
        {"IOGAI;DEAAA;1;1", 1}, {"IOGAI;DEBBB;1;1", 2}, {"IOGAI;DECCC;1;1", 3},
        {"IOGAI;DESUM;1;1", 4}, {"IOMUT;AAAAA;;1", 1},  {"IOMUT;BBBBB;;1", 2},
        {"IOMUT;CCCCC;;1", 3},  {"IOMUT;SSSSS;;1", 4},
    };
    // Every family is crossed with every ending. For example, IOCRT;PO + 444 + ;1;1;1;1;1 gives
    // IOCRT;PO444;1;1;1;1;1, which is checked against channel 8.
    for (const Family &family : families) {
        for (const auto &[ending, channel] : outputs)
            lines.push_back({family.head + ending + family.args, channel});
        if (family.withInputs)
            for (const auto &[ending, channel] : inputs)
                lines.push_back({family.head + ending + family.args, channel});
    }

    for (const auto &[line, channel] : lines) {
        // Cleared for each line, so that sent() holds only that line's frames.
        rig.port->clear();
        EXPECT_EQ(send(line), Lines{Ok}) << line.constData();
        const QList<QByteArray> frames = sent();
        EXPECT_FALSE(frames.isEmpty()) << line.constData();
        // Byte 7 is the change count, and each change takes four bytes from byte 8, so the channel
        // bytes sit at 8, 12, 16 and so on. In F0 00 20 32 00 0E 20 02 05 43 00 78 05 42 00 03 F7,
        // bytes 8 and 12 are both 05.
        for (const QByteArray &frame : frames)
            for (int change = 0; change < frame.at(7); ++change)
                EXPECT_EQ(frame.at(8 + 4 * change), channel) << line.constData();
    }
}

TEST_F(ParameterCommandsTest, AFailedSetupRowIsShownAndAnsweredWithNothingSent)
{
    // A non-numeric link value, a script row without a value field, and a crossover row without a
    // value each fail. Each still answers Ok, and nothing is written.
    for (const QByteArray line : {"SETUP;INLNK;X", "SETUP;OUSCR;5", "SETUP;XOVER"}) {
        EXPECT_EQ(send(line), Lines{Ok}) << line.constData();
        EXPECT_TRUE(rig.port->writes().isEmpty()) << line.constData();
    }
    // Boxes build up across the loop, one for each failed row, hence three.
    const QStringList boxes = rig.messages.boxes();
    ASSERT_EQ(boxes.size(), 3);
    for (const QString &box : boxes)
        EXPECT_TRUE(box.startsWith("TCPExecute block setup = ")) << box.toStdString();
    // The first box, for INLNK, quotes the text that was not a number.
    EXPECT_TRUE(boxes[0].contains("'X'")) << boxes[0].toStdString();
}

// After a close note no device is selected: a frame would lack its id byte, so
// nothing goes out, not even a raised RTS, and the row fails like a port failure.
TEST_F(ParameterCommandsTest, NothingIsSentWhileNoDeviceIsSelected)
{
    rig.link.setDeviceId({});
    EXPECT_EQ(send("IOMUT;AAAAA;;1"), Closed);
    EXPECT_EQ(send("IOEQQ;EQ111;1;1;300;150;7;1"), Closed);
    // The setup row reports its failure in a box and still answers Ok, unlike the mute and
    // equaliser rows, which get no reply.
    EXPECT_EQ(send("SETUP;OUCNF;2;1"), Lines{Ok});
    EXPECT_EQ(rig.messages.boxes(), QStringList{"TCPExecute block setup = no device selected"});
    EXPECT_TRUE(rig.port->events().isEmpty());

    // With an id set again, the same row goes out, and byte 4 of the frame now carries 0F.
    rig.link.setDeviceId("0F ");
    EXPECT_EQ(send("IOMUT;AAAAA;;1"), Lines{Ok});
    EXPECT_EQ(sent(), hexFrames({"F0 00 20 32 0F 0E 20 01 01 03 00 01 F7"}));
}

TEST_F(ParameterCommandsTest, APortFailureKeepsWhatWasSentAndDropsTheRest)
{
    // A write fails partway through the five equaliser frames. The frame already written stays,
    // the rest never appear, and the row gets no reply.
    rig.port->failOn(FakePortLog::Op::Write, 2);
    EXPECT_EQ(send("IOEQQ;EQ111;1;1;300;150;7;1"), Closed);
    EXPECT_EQ(sent(), hexFrames({"F0 00 20 32 00 0E 20 01 05 13 02 2C F7"}));
}

} // namespace
