#include "Request.h"
#include "support/DefaultLocale.h"
#include "support/ExpectedReadbacks.h"
#include "support/ProgramOnPty.h"

#include <gtest/gtest.h>

namespace {

const std::string Ok = (ReplyOk + "\r\n").toStdString();

// Changes sent by clients, then one settings read, then the read-back lines that
// show them, each in full; the processor's memory is zeros unless a test sets it.
struct RoundTrip
{
    const char *what;
    QList<QByteArray> changes;
    QList<QByteArray> lines;
};

class ChangeRoundTrip : public ::testing::Test
{
protected:
    // The expected lines are written with a decimal point; set before the program's
    // threads start.
    const DefaultLocale decimalPoint{QLocale::c()};
};

// Sends every change, reads the settings once and checks every line.
void expectRoundTrips(ProgramOnPty &program, const QList<RoundTrip> &trips)
{
    QList<QByteArray> changes;
    for (const RoundTrip &trip : trips)
        changes += trip.changes;
    const auto changeReplies = program.exchangeAll(changes);
    for (qsizetype i = 0; i < changes.size(); ++i)
        EXPECT_EQ(ReplyText(changeReplies[i]), Ok) << changes[i].toStdString();

    // The page requests follow the changes on the line, so the processor has taken them.
    ASSERT_EQ(ReplyText(program.exchange("SETUP;READ_\n")), Ok);

    QList<QByteArray> requests;
    QList<QByteArray> lines;
    QList<const char *> whats;
    for (const RoundTrip &trip : trips)
        for (const QByteArray &line : trip.lines) {
            requests.push_back(ReadbackRequestOf(line));
            lines.push_back(line + "\r\n");
            whats.push_back(trip.what);
        }
    const auto replies = program.exchangeAll(requests);
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(ReplyText(replies[i]), lines[i].toStdString()) << whats[i];
}

// The read-back reads each value where the processor keeps what the change sets.
TEST_F(ChangeRoundTrip, ChangesReadBackAsSent)
{
    ProgramOnPty program;
    const QList<RoundTrip> trips = {
        // Gains are read back in the device's steps: tenths + 150 (-8.6 dB gives 63).
        {"input gain", {"IOGAI;AAAAA;;-86\n"}, {"CLIEN;GLD77;0:63:0:0:0:0:0:0:"}},
        {"input mute", {"IOMUT;BBBBB;;1\n"}, {"CLIEN;GLD88;1:0:0:0:0:0:0:0:"}},
        // An input's short delay repeats its long delay.
        {"input delay", {"IOGAI;DECCC;1;300\n"}, {"CLIEN;GLD99;0:0:1:300:300:0:0:0:"}},
        {"input sum's own gain, mute and delay",
         {"IOGAI;__SUM;0;25\n", "IOMUT;SSSSS;;1\n", "IOGAI;DESUM;1;4000\n"},
         {"CLIEN;GLD00;1:175:1:4000:4000:0:0:0:"}},
        // 1200 has bit 7 in its low byte: it travels in the carrier byte.
        {"crossover filters",
         {"IOCRT;HP111;3;1200\n", "IOCRT;TP111;2;9000\n"},
         {"CLIEN;XOV11;0:0:3:1200:2:9000:"}},
        {"polarity, phase and output settings with the short delay",
         {"IOCRT;PO333;1;35;100;1;0\n", "OUTTT;PH333;90\n"},
         {"CLIEN;XOV33;1:90:0:0:0:0:", "CLIEN;GLD33;0:185:1:0:100:0:0:0:"}},
        {"output settings with the long delay, and the limiter",
         {"IOCRT;PO444;0;-20;500;1;1\n", "OUTTT;LI444;1;250;100\n"},
         {"CLIEN;GLD44;0:130:1:500:0:1:250:100:"}},
        // Output 2's block runs on from page 0 into page 1.
        {"output 2 across both pages",
         {"IOMUT;OU222;;1\n", "IOCRT;PO222;0;-35;250;0;0\n", "OUTTT;LI222;1;200;20\n",
          "IOCRT;HP222;4;16000\n", "IOEQQ;EQ222;1;8;100;120;5;0\n",
          "IOEQQ;EQ222;0;9;15000;200;3;2\n"},
         {"CLIEN;GLD22;1:115:0:0:250:1:200:20:", "CLIEN;XOV22;0:0:4:1.6E4:0:0:",
          "CLIEN;EEQ82;0:100:120:0:5:0:", "CLIEN;EEQ92;0:1.5E4:200:2:3:0:"}},
        // Band 1 also sets the channel's equaliser on flag, which every band reports.
        {"equaliser band with Q",
         {"IOEQQ;EQ444;1;1;1000;180;12;1\n"},
         {"CLIEN;EEQ14;1:1000:180:1:0:12:", "CLIEN;EEQ94;1:0:0:0:0:0:"}},
        {"equaliser band with slope",
         {"IOEQQ;EQCCC;1;1;500;150;6;0\n"},
         {"CLIEN;EEQ19;1:500:150:0:6:0:"}},
        {"dynamic equaliser, first set with Q",
         {"IOEQQ;D1666;1;1000;150;4;1;0;0;0;0\n"},
         {"CLIEN;DEQ66;1:1000:150:1:0:4:0:0:0:0:"}},
        {"dynamic equaliser, first set with slope",
         {"IOEQQ;D1000;0;2000;160;8;2;0;0;0;0\n"},
         {"CLIEN;DEQ00;0:2000:160:2:8:0:0:0:0:0:"}},
        {"dynamic equaliser, second set",
         {"IOEQQ;D2BBB;0;0;0;0;0;3000;7;9;200\n"},
         {"CLIEN;DEQ88;0:0:0:0:0:0:3000:7:9:200:"}},
        {"output configuration, links and input sum type",
         {"SETUP;OUCNF;2;1\n", "SETUP;INLNK;1\n", "SETUP;XOVER;1\n", "SETUP;INSUM;3\n"},
         {"CLIEN;SET11;2:1:1:0:1:3:;1"}},
        {"output sources",
         {"SETUP;OUSCR;5;1\n", "SETUP;OUSCR;6;5\n", "SETUP;OUSCR;7;2\n"},
         {"CLIEN;SETS1;1:5:2:0:0:0:"}},
    };
    expectRoundTrips(program, trips);
}

// Where the read-back reads a value elsewhere than the device keeps what a change
// sets, or in a shape that cannot hold it, the change does not come back.
TEST_F(ChangeRoundTrip, ChangesTheReadBackDoesNotSee)
{
    ProgramOnPty program;
    // A word from 32768 up: the dump carries its high byte's bit 7 in a carrier byte
    // that the read-back does not consult. No change can set one (a value pair
    // holds 0 to 16383), so the processor holds them from the start.
    SettingsMemory memory;
    memory.set(0, 620, SettingsMemory::Shape::w, 32768 + 150); // output 1 gain
    memory.set(1, 319, SettingsMemory::Shape::w, 40000);       // output 4 high-pass frequency
    program.processor->setMemory(memory);

    const QList<RoundTrip> trips = {
        {"words from 32768 lose 32768",
         {},
         {"CLIEN;GLD11;0:150:0:0:0:0:0:0:", "CLIEN;XOV44;0:0:0:7232:0:0:"}},
        // Outputs 5 and 6 report each other's band types.
        {"band types of outputs 5 and 6",
         {"IOEQQ;EQ555;0;2;800;160;9;1\n", "IOEQQ;EQ666;0;4;700;140;2;3\n"},
         {"CLIEN;EEQ25;0:800:160:0:0:9:", "CLIEN;EEQ26;0:0:0:1:0:0:",
          "CLIEN;EEQ46;0:700:140:0:2:0:", "CLIEN;EEQ45;0:0:0:3:0:0:"}},
        // Selectors 1 to 3 send codes 16 to 18 of the setup page, which lie on input
        // A's dynamic-equaliser cells 09, 0A and 0B; the sum's reply reads its gains A
        // to C at codes 0C to 0E and keeps showing 0.
        {"input sum's gains A to C",
         {"IOGAI;__SUM;1;-50\n", "IOGAI;__SUM;2;-40\n", "IOGAI;__SUM;3;-30\n"},
         {"CLIEN;GLD00;0:0:0:0:0:0:0:0:", "CLIEN;DEQ77;0:0:0:0:0:0:0:120:100:110:"}},
        // A limiter threshold is one byte with its carrier bit: 300 comes back as 44.
        {"threshold above 255", {"OUTTT;LI555;1;300;5\n"}, {"CLIEN;GLD55;0:0:0:0:0:1:44:5:"}},
        // A source is read as seven bits: 200 comes back as 72.
        {"source above 127", {"SETUP;OUSCR;9;200\n"}, {"CLIEN;SETS1;0:0:0:0:72:0:"}},
    };
    expectRoundTrips(program, trips);
}

} // namespace
