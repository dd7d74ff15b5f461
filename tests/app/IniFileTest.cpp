/*
 * Tests IniFile, which must write back the bytes it loaded, changed only where values were set.
 * Each test fills an IniFile from bytes or a file, reads values by section and key, sets some, and
 * compares toBytes with the expected bytes. Most tests start from MessyFile and build their
 * expectation by replacing single lines in a copy of it.
 */
#include "IniFile.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Comments of both kinds, blank lines, keys before any section, mixed line ends,
// a byte order mark, odd spacing and no line end at the very end.
const QByteArray MessyFile = "\xEF\xBB\xBF"
                             "; written by hand\n"
                             "top=level\r\n"
                             "\n"
                             "[Other]\r\n"
                             "  # a hash comment = not a key\n"
                             "Mixed Case = a,b;c \"q\" \xC3\xA4\xE2\x82\xAC \n"
                             "[ General ]\n"
                             "ip=10.0.0.2\n"
                             "  PO  =  8080\n"
                             "no equals sign here\n"
                             "\n"
                             "; leads into the next section\n"
                             "[Tail]\n"
                             "last=1";

// Builds an IniFile from bytes in one expression, so a test can start from a literal.
IniFile load(const QByteArray &bytes)
{
    IniFile ini;
    ini.loadBytes(bytes);
    return ini;
}

} // namespace

TEST(IniFile, WritesBackWhatItReadByteForByte)
{
    // The inputs are the messy file, an empty input, blank lines with both line ends, and a lone
    // carriage return at the end; none of them may be normalised.
    for (const QByteArray &bytes :
         {MessyFile, QByteArray(), QByteArray("\n\r\n"), QByteArray("[A]\r\nk=v\r")}) {
        EXPECT_EQ(load(bytes).toBytes(), bytes);
    }
}

TEST(IniFile, LooksUpByNameWithoutCaseOrBlanks)
{
    const IniFile ini = load(MessyFile);
    struct Case
    {
        const char *section;
        const char *key;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {"General", "IP", "10.0.0.2"},
        {"general", "Ip", "10.0.0.2"},
        // Blanks after '=' belong to the value; blanks around the key do not.
        {"General", "po", "  8080"},
        {"OTHER", "mixed case", QString::fromUtf8(" a,b;c \"q\" \xC3\xA4\xE2\x82\xAC ")},
        {"", "top", "level"},
        {"Tail", "last", "1"},
        // A key of another section, a comment with '=', a line without '=': none.
        {"General", "top", std::nullopt},
        {"Other", "# a hash comment", std::nullopt},
        {"General", "no equals sign here", std::nullopt},
        {"Missing", "IP", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.value(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(IniFile, FirstOccurrenceOfAKeyCountsAndARepeatedSectionIsOne)
{
    // S and s name one section, so b=3 under the later [s] header is found through S; of the two a
    // lines, only the first answers.
    IniFile ini = load("[S]\na=1\na=2\n[T]\nx=0\n[s]\nb=3\n");
    EXPECT_EQ(ini.value("S", "a"), "1");
    EXPECT_EQ(ini.value("S", "b"), "3");

    ASSERT_TRUE(ini.setValue("S", "a", "9"));
    // Setting a rewrites only the first a line. The new key c follows b, the section's last entry
    // wherever its header repeats, not the first [S] block.
    ASSERT_TRUE(ini.setValue("S", "c", "4"));
    EXPECT_EQ(ini.toBytes(), "[S]\na=9\na=2\n[T]\nx=0\n[s]\nb=3\nc=4\n");
}

TEST(IniFile, SetValueChangesOnlyTheValueOfItsLine)
{
    IniFile ini = load(MessyFile);
    ASSERT_TRUE(ini.setValue("GENERAL", "po", "40000"));
    ASSERT_TRUE(ini.setValue("Other", "Mixed Case", "x=y"));
    QByteArray expected = MessyFile;
    // Only the text after '=' is replaced: the blanks around PO stay, and the two blanks before
    // 8080 go with the old value.
    expected.replace("  PO  =  8080\n", "  PO  =40000\n");
    expected.replace("Mixed Case = a,b;c \"q\" \xC3\xA4\xE2\x82\xAC \n", "Mixed Case =x=y\n");
    EXPECT_EQ(ini.toBytes(), expected);
    EXPECT_EQ(ini.value("General", "PO"), "40000");
}

TEST(IniFile, SettingTheSameValueKeepsTheBytes)
{
    // Not valid UTF-8: a decoded copy differs, yet the value set back is the one read.
    const QByteArray bytes = "[G]\r\nU1=\xFF\xFEraw\r\n";
    IniFile ini = load(bytes);
    // The value is read as text and set back; the bytes that are not UTF-8 and the CRLF ends must
    // survive unchanged.
    ASSERT_TRUE(ini.setValue("G", "U1", *ini.value("G", "U1")));
    EXPECT_EQ(ini.toBytes(), bytes);
}

TEST(IniFile, NewKeyGoesAfterTheLastEntryOfItsSection)
{
    IniFile ini = load(MessyFile);
    ASSERT_TRUE(ini.setValue("General", "TA", "/dev/ttyUSB0"));
    ASSERT_TRUE(ini.setValue("Tail", "more", "2"));
    QByteArray expected = MessyFile;
    // In General the new key comes after the line without '=', ahead of the blank line and the
    // comment that lead into [Tail].
    expected.replace("no equals sign here\n", "no equals sign here\nTA=/dev/ttyUSB0\n");
    // The file ends without a line end, so last=1 first gets a '\n' and then more=2 follows with
    // its own.
    expected.replace("last=1", "last=1\nmore=2\n");
    EXPECT_EQ(ini.toBytes(), expected);
}

TEST(IniFile, NewSectionGoesAtTheEnd)
{
    IniFile ini = load("; only a comment");
    ASSERT_TRUE(ini.setValue("General", "IP", ""));
    ASSERT_TRUE(ini.setValue("General", "IL", "0"));
    // The comment without a line end gets one before the new header; an empty value is written as
    // 'IP='.
    EXPECT_EQ(ini.toBytes(), "; only a comment\n[General]\nIP=\nIL=0\n");

    IniFile empty;
    ASSERT_TRUE(empty.setValue("General", "U1", QString::fromUtf8("\xC3\xA4")));
    EXPECT_EQ(empty.toBytes(), "[General]\nU1=\xC3\xA4\n");
}

TEST(IniFile, RefusesAValueWithALineBreak)
{
    // It would add lines, even keys, of its own to the file.
    IniFile ini = load("[G]\nk=v\n");
    EXPECT_FALSE(ini.setValue("G", "k", "a\nPO=1"));
    EXPECT_FALSE(ini.setValue("G", "new", "a\rb"));
    EXPECT_EQ(ini.toBytes(), "[G]\nk=v\n");
}

TEST(IniFile, LoadsAndSavesFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.ini");

    IniFile ini = load("stale=1\n");
    // A load replaces earlier content, so the stale key is gone after reading a missing file.
    ASSERT_TRUE(ini.loadFile(path)); // missing: empty, not a failure
    EXPECT_EQ(ini.toBytes(), "");

    writeFileBytes(path, MessyFile);
    ASSERT_TRUE(ini.loadFile(path));
    EXPECT_EQ(ini.toBytes(), MessyFile);
    ASSERT_TRUE(ini.setValue("Tail", "last", "2"));
    ASSERT_TRUE(ini.saveFile(path));
    EXPECT_EQ(readFileBytes(path), QByteArray(MessyFile).replace("last=1", "last=2"));
    // No other file remains in the directory after the save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
}

TEST(IniFile, FileErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A directory where the file should be cannot be read, whoever runs the test.
    ASSERT_TRUE(QDir(dir.path()).mkdir("dir.ini"));
    IniFile ini;
    EXPECT_FALSE(ini.loadFile(dir.filePath("dir.ini")));

    ini.loadBytes("[G]\nk=v\n");
    // Saving into a missing directory fails, and the save does not create it.
    EXPECT_FALSE(ini.saveFile(dir.filePath("missing/a.ini")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}
