/*
 * Runs CLIEN read-back requests through all command rows and checks the reply lines. It covers the
 * SET11 line, built from the stored settings page with the serial-activity flag, and the builder
 * and channel picked from the end of field 1. It also checks the plain reply where no builder
 * serves a request, numbers in the current default locale, and that every CLIEN row is in the
 * Other lane.
 */
#include "CommandHandler.h"
#include "Core.h"
#include "support/DefaultLocale.h"
#include "support/RowsTest.h"
#include "support/SettingsMemory.h"

#include <gtest/gtest.h>

namespace {

using Lines = QList<QByteArray>;

class ReadbackCommandsTest : public RowsTest<AllCommandRows>
{
protected:
    // Held for the fixture's life, so expected numbers use a decimal point. A test can set another
    // locale on top of it, as the exponent test does with German.
    const DefaultLocale decimalPoint{QLocale::c()};
};

TEST_F(ReadbackCommandsTest, SetupLineCarriesTheSerialActivityAndGreetsTheClient)
{
    EXPECT_EQ(send("CLIEN;SET11"), Lines{"CLIEN;SET11;0:0:0:0:0:0:;0"});
    EXPECT_EQ(rig.texts.text(StatusText::lbPanel2), "CLIENT CONNECTED");

    SettingsMemory memory;
    // Offsets 104 and 98 of page 0 come back as the first and sixth values of the SET11 line:
    // 3:0:0:0:0:1:.
    memory.set(0, 104, SettingsMemory::Shape::b, 3); // output configuration
    memory.set(0, 98, SettingsMemory::Shape::b, 1);  // input sum type
    rig.pages.store(SettingsPages::DumpBufferLong, memory.packedPage(0, 0));
    // Turns the trailing flag from ;0 to ;1.
    rig.link.SerialActivity = 1;
    EXPECT_EQ(send("clien;set11"), Lines{"CLIEN;SET11;3:0:0:0:0:1:;1"});
}

TEST_F(ReadbackCommandsTest, FieldOneSelectsTheBuilderByItsLastCharacters)
{
    // The last character picks the channel and is repeated: GLD1 and GLDX1 answer as GLD11, and
    // gld17 answers as GLD77. For EEQ the last two characters are kept, so EEQ321 answers as
    // EEQ21.
    const std::pair<const char *, const char *> cases[] = {
        {"CLIEN;SETN1", "CLIEN;SETN1;0:0:0:0:0:0:"},
        {"CLIEN;SETS1", "CLIEN;SETS1;0:0:0:0:0:0:"},
        {"CLIEN;GLD11", "CLIEN;GLD11;0:0:0:0:0:0:0:0:"},
        {"CLIEN;GLD1", "CLIEN;GLD11;0:0:0:0:0:0:0:0:"},
        {"CLIEN;GLDX1", "CLIEN;GLD11;0:0:0:0:0:0:0:0:"},
        {"clien;gld17", "CLIEN;GLD77;0:0:0:0:0:0:0:0:"},
        {"CLIEN;XOV44", "CLIEN;XOV44;0:0:0:0:0:0:"},
        {"CLIEN;DEQ12", "CLIEN;DEQ22;0:0:0:0:0:0:0:0:0:0:"},
        {"CLIEN;EEQ21", "CLIEN;EEQ21;0:0:0:0:0:0:"}, // band 2 of output 1
        {"CLIEN;EEQ12", "CLIEN;EEQ12;0:0:0:0:0:0:"},
        {"CLIEN;EEQ321", "CLIEN;EEQ21;0:0:0:0:0:0:"},
        // A served channel replaces a failed numeric field's reply.
        {"CLIEN;GLD1;;X", "CLIEN;GLD11;0:0:0:0:0:0:0:0:"},
    };
    for (const auto &[request, line] : cases)
        EXPECT_EQ(send(request), Lines{line}) << request;
}

TEST_F(ReadbackCommandsTest, WhatNoBuilderServesKeepsTheReply)
{
    for (const char *request : {"CLIEN;XOV77", "CLIEN;XOV", "CLIEN;GLD", "CLIEN;DEQ", "CLIEN;EEQ",
                                "CLIEN;EEQ01", "CLIEN;SET12", "CLIEN;ABC", "CLIEN"})
        EXPECT_EQ(send(request), Lines{ReplyOk}) << request;
    EXPECT_EQ(send("CLIEN;XOV7;;X"), Lines{ReplyNumberError});
    EXPECT_NE(rig.texts.text(StatusText::lbPanel2), "CLIENT CONNECTED");
}

TEST_F(ReadbackCommandsTest, ExponentFormReachesTheClientInTheUsersLocale)
{
    SettingsMemory memory;
    memory.set(0, 620, SettingsMemory::Shape::w, 10240); // output 1 gain
    rig.pages.store(SettingsPages::DumpBufferLong, memory.packedPage(0, 0));
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(send("CLIEN;GLD1"), Lines{"CLIEN;GLD11;0:1,024E4:0:0:0:0:0:0:"});
}

TEST_F(ReadbackCommandsTest, ReadBacksNeverWaitForTheDevice)
{
    // Every CLIEN row must sit in the Other lane, so that a read-back never waits for the device.
    for (const CommandRow &row : AllCommandRows()) {
        if (row.group == "CLIEN") {
            EXPECT_EQ(row.lane, Lane::Other) << row.command.toByteArray().toStdString();
        }
    }
}

} // namespace
