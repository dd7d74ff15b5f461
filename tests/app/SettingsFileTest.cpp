/*
 * Tests SettingsFile, which loads a tinidata from an INI-style file and saves it back, along with
 * PortFromText and DefaultSettingsPath. Each fixture test gets a fresh temporary Documents folder
 * that already holds a Sorvane folder. SettingsFile is built on the ini2.dat path inside it, with
 * a RecordingMessages that keeps every dialog instead of showing it. Tests write raw bytes, call
 * LoadSettings or SaveSettings, and then compare the file's exact bytes, the loaded fields and the
 * recorded dialogs.
 */
#include "Settings.h"

#include "support/Files.h"
#include "support/RecordingMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Compared character for character with the recorded dialog text, so any change to the app's
// wording must be made here too.
const QString ReadFailed = "Can not read app configuration file. Restart the app";
const QString WriteFailed = "Can not write app configuration!";

// A Documents folder of its own, with or without the "Sorvane" folder.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so no test works on a directory
        // that was never created.
        ASSERT_TRUE(documents.isValid());
        // Every test starts with the folder in place; the tests that need it missing or blocked
        // change it themselves.
        ASSERT_TRUE(QDir(documents.path()).mkdir("Sorvane"));
    }

    QString path() const { return documents.filePath("Sorvane/ini2.dat"); }

    QByteArray fileBytes() const { return readFileBytes(path()); }
    void writeFile(const QByteArray &bytes) const { writeFileBytes(path(), bytes); }

    // Starts from a default-constructed tinidata, so fields the file leaves out show their
    // defaults rather than values from an earlier load.
    tinidata loaded()
    {
        tinidata settings;
        settingsFile.LoadSettings(settings);
        return settings;
    }

    QTemporaryDir documents;
    RecordingMessages messages;
    // Relies on documents being declared, and so constructed, before this member, because path()
    // reads documents.filePath during initialisation.
    SettingsFile settingsFile{path(), messages};
};

// Every stored field differs from its default, and two sit at the edge of their range: port 65535
// is the top of quint16, and index -1 is negative. stPassword and bSkinIndex are left at their
// defaults.
tinidata someChoices()
{
    tinidata s;
    s.byComPort = 2;
    s.wTCPIPPort = 65535;
    s.stUser1 = "user";
    s.stmacOSCOMPort = "/dev/cu.usbserial-1";
    s.stIPAddress = "192.168.1.20";
    s.iIPComboxIndex = -1;
    return s;
}

} // namespace

TEST(DefaultSettingsPath, IsTheFileInTheSorvaneFolder)
{
    // Only the tail is checked, because the Documents location differs from machine to machine.
    EXPECT_TRUE(DefaultSettingsPath().endsWith("/Sorvane/ini2.dat"));
}

// The rule for the port field and the settings file alike.
TEST(PortFromText, TakesEveryPortAndNothingElse)
{
    // A leading '$' reads as hex, a leading blank or '+' is accepted, and a trailing blank is
    // rejected. 4294967297 is 2^32 + 1, and it must be refused rather than wrapped down to 1.
    const std::pair<const char *, std::optional<quint16>> cases[] = {
        {"0", 0},
        {"65535", 65535},
        {"$FFFF", 65535},
        {" 40000", 40000},
        {"+1", 1},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"1 ", std::nullopt},
        {"abc", std::nullopt},
        {"4294967297", std::nullopt},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(PortFromText(QString::fromLatin1(text)), port) << text;
}

TEST_F(SettingsFileTest, FirstRunLoadsDefaultsAndSaveCreatesTheSixKeys)
{
    // With no file on disk, loading gives exactly the defaults, and the default port is 40000.
    tinidata settings = loaded();
    EXPECT_EQ(settings, tinidata{});
    EXPECT_EQ(settings.wTCPIPPort, 40000);

    settingsFile.SaveSettings(settings);
    // The six keys are written in a fixed order with LF line ends, and empty strings are written
    // as empty values.
    EXPECT_EQ(fileBytes(), "[General]\nIP=\nIL=0\nPO=40000\nU1=\nTA=\nTB=0\n");
    EXPECT_TRUE(messages.dialogs().isEmpty());
}

TEST_F(SettingsFileTest, SavedChoicesLoadBack)
{
    const tinidata choices = someChoices();
    settingsFile.SaveSettings(choices);
    // The mapping from fields to keys: stIPAddress to IP, iIPComboxIndex to IL, wTCPIPPort to PO,
    // stUser1 to U1, stmacOSCOMPort to TA, and byComPort to TB.
    EXPECT_EQ(fileBytes(), "[General]\nIP=192.168.1.20\nIL=-1\nPO=65535\nU1=user\n"
                           "TA=/dev/cu.usbserial-1\nTB=2\n");

    // The two fields that are never stored keep what they held.
    tinidata settings;
    settings.stPassword = "secret";
    settings.bSkinIndex = 3;
    settingsFile.LoadSettings(settings);
    tinidata expected = choices;
    expected.stPassword = "secret";
    expected.bSkinIndex = 3;
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(messages.dialogs().isEmpty());
}

TEST_F(SettingsFileTest, NumbersAreReadStrictlyWithDefaults)
{
    struct Case
    {
        const char *value;
        quint16 port; // from PO
        qint32 index; // from IL and TB
    };
    // PO goes through the port rule, while IL and TB are read as 32-bit integers that also accept
    // a 0x prefix. 0x9C40 is 40000, which equals the port default, so that row proves only the
    // index side. 65536 fits an index but not a port. 2147483648 is 2^31, one past the largest
    // qint32, so the indexes fall back to 0.
    const Case cases[] = {
        {"abc", 40000, 0},
        {"0x9C40", 40000, 40000},
        {"$1F90", 8080, 8080},
        {"  8080", 8080, 8080},
        {"8080 ", 40000, 0},
        {"", 40000, 0},
        {"+7", 7, 7},
        {"0", 0, 0},
        {"65535", 65535, 65535},
        // Outside the port's range: the default, not a wrapped port.
        {"65536", 40000, 65536},
        {"-1", 40000, -1},
        {"2147483648", 40000, 0},
    };
    for (const Case &c : cases) {
        // Each case rewrites the whole file, so no value carries over from the case before.
        writeFile(QByteArray("[General]\nPO=") + c.value + "\nIL=" + c.value + "\nTB=" + c.value +
                  "\n");
        const tinidata s = loaded();
        EXPECT_EQ(s.wTCPIPPort, c.port) << c.value;
        EXPECT_EQ(s.iIPComboxIndex, c.index) << c.value;
        EXPECT_EQ(s.byComPort, c.index) << c.value;
    }
    // A malformed number falls back to its default without any dialog.
    EXPECT_TRUE(messages.dialogs().isEmpty());
}

TEST_F(SettingsFileTest, LoadGivesDefaultsForAbsentKeys)
{
    // Keys under [Other] are ignored; only the [General] section is read.
    writeFile("[General]\nTA=/dev/ttyS0\n[Other]\nPO=1234\nIP=10.0.0.1\n");
    // Starting from non-default choices shows that an absent key resets its field to the default
    // rather than keeping the old value.
    tinidata settings = someChoices();
    settingsFile.LoadSettings(settings);
    EXPECT_EQ(settings.stmacOSCOMPort, "/dev/ttyS0");
    EXPECT_EQ(settings.wTCPIPPort, 40000);
    EXPECT_EQ(settings.stIPAddress, "");
    EXPECT_EQ(settings.stUser1, "");
    EXPECT_EQ(settings.iIPComboxIndex, 0);
    EXPECT_EQ(settings.byComPort, 0);
}

TEST_F(SettingsFileTest, UnknownContentAndUser1SurviveLoadAndSave)
{
    // Commas, semicolons, quotes and non-ASCII text in U1; foreign keys, sections,
    // comments and CRLF line ends around it.
    const QByteArray bytes = "; Sorvane settings\r\n"
                             "[General]\r\n"
                             "IP=10.1.2.3\r\n"
                             "Theme=dark\r\n"
                             "IL=1\r\n"
                             "PO=4711\r\n"
                             "U1= Müller, \"Hall 2\"; Bühne ☺ ,\r\n"
                             "TA=/dev/ttyUSB0\r\n"
                             "TB=1\r\n"
                             "\r\n"
                             "[Window]\r\n"
                             "x=10,20\r\n";
    writeFile(bytes);
    const tinidata settings = loaded();
    EXPECT_EQ(settings.stUser1, QString::fromUtf8(" Müller, \"Hall 2\"; Bühne ☺ ,"));

    settingsFile.SaveSettings(settings);
    // Saving unchanged settings reproduces the file byte for byte. This covers the comment line,
    // the foreign key and section, the CRLF ends, and the U1 value with its leading and trailing
    // blanks.
    EXPECT_EQ(fileBytes(), bytes);

    // A changed choice touches its own line only.
    tinidata changed = settings;
    changed.wTCPIPPort = 40001;
    settingsFile.SaveSettings(changed);
    EXPECT_EQ(fileBytes(), QByteArray(bytes).replace("PO=4711", "PO=40001"));
    EXPECT_TRUE(messages.dialogs().isEmpty());
}

TEST_F(SettingsFileTest, MissingKeysAreAddedToTheGeneralSection)
{
    writeFile("[General]\nPO=1\n\n[Window]\nx=1\n");
    settingsFile.SaveSettings(someChoices());
    // Existing keys are updated where they stand, so PO stays first. Missing keys are appended to
    // the end of [General], before the blank line that precedes [Window].
    EXPECT_EQ(fileBytes(), "[General]\nPO=65535\nIP=192.168.1.20\nIL=-1\nU1=user\n"
                           "TA=/dev/cu.usbserial-1\nTB=2\n\n[Window]\nx=1\n");
}

TEST_F(SettingsFileTest, WithoutTheFolderLoadGivesDefaultsAndSaveFails)
{
    ASSERT_TRUE(QDir(documents.filePath("Sorvane")).removeRecursively());

    tinidata settings = someChoices();
    settingsFile.LoadSettings(settings);
    // A missing file is not an error: loading gives defaults and shows no dialog.
    EXPECT_EQ(settings, tinidata{});
    EXPECT_TRUE(messages.dialogs().isEmpty());

    // Two failed saves give two dialogs, so every failure is reported, not only the first.
    settingsFile.SaveSettings(someChoices());
    settingsFile.SaveSettings(someChoices());
    ASSERT_EQ(messages.dialogs().size(), 2);
    for (const auto &dialog : messages.dialogs()) {
        EXPECT_EQ(dialog.text, WriteFailed);
        EXPECT_EQ(dialog.kind, MessageKind::Error);
    }
    // Saving never recreates the removed folder.
    EXPECT_TRUE(QDir(documents.path()).isEmpty());
}

TEST_F(SettingsFileTest, NoDocumentsFolderMeansDefaultsAndFailedSaves)
{
    // An empty path stands for having no Documents folder at all.
    SettingsFile nowhere{QString(), messages};
    tinidata settings = someChoices();
    nowhere.LoadSettings(settings);
    EXPECT_EQ(settings.wTCPIPPort, 40000);
    EXPECT_TRUE(messages.dialogs().isEmpty());
    nowhere.SaveSettings(settings);
    ASSERT_EQ(messages.dialogs().size(), 1);
    EXPECT_EQ(messages.dialogs()[0].text, WriteFailed);
}

TEST_F(SettingsFileTest, UnreadableFileWarnsOnLoadAndFailsOnSave)
{
    // A directory in the file's place cannot be read even by root.
    ASSERT_TRUE(QDir(documents.path()).mkpath("Sorvane/ini2.dat"));

    tinidata settings = someChoices();
    settingsFile.LoadSettings(settings);
    // A read failure leaves the caller's settings untouched, whereas a missing file resets them to
    // defaults.
    EXPECT_EQ(settings, someChoices());
    ASSERT_EQ(messages.dialogs().size(), 1);
    EXPECT_EQ(messages.dialogs()[0].text, ReadFailed);
    EXPECT_EQ(messages.dialogs()[0].kind, MessageKind::Warning);

    settingsFile.SaveSettings(settings);
    ASSERT_EQ(messages.dialogs().size(), 2);
    EXPECT_EQ(messages.dialogs()[1].text, WriteFailed);
    // The failed save left the directory in place and did not replace it with a file.
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(SettingsFileTest, AFileThatOpensButCannotBeReadWarnsOnLoad)
{
    // This process's memory from address 0 opens and then fails to read for
    // every user; read permissions would not stop root.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path()));

    tinidata settings = someChoices();
    settingsFile.LoadSettings(settings);
    EXPECT_EQ(settings, someChoices());
    ASSERT_EQ(messages.dialogs().size(), 1);
    EXPECT_EQ(messages.dialogs()[0].text, ReadFailed);
}

TEST_F(SettingsFileTest, FailedSaveLeavesThePreviousFileWhole)
{
    const QByteArray previous = "[General]\nIP=10.0.0.1\nPO=1234\n[Window]\nx=1\n";
    writeFile(previous);

    // A name with a line break would write keys of its own into the file.
    tinidata broken = someChoices();
    // The line break inside the value makes SaveSettings refuse the whole save.
    broken.stmacOSCOMPort = "/dev/tty\nPO=1";
    settingsFile.SaveSettings(broken);
    ASSERT_EQ(messages.dialogs().size(), 1);
    EXPECT_EQ(messages.dialogs()[0].text, WriteFailed);
    EXPECT_EQ(fileBytes(), previous);

    // A save whose file cannot be written beside it: here the name leaves no room
    // for the temporary file's suffix, which stops root as well as anyone.
    const QString longPath = documents.filePath("Sorvane/" + QString(250, QChar('n')));
    writeFileBytes(longPath, previous);
    SettingsFile longName{longPath, messages};
    longName.SaveSettings(someChoices());
    ASSERT_EQ(messages.dialogs().size(), 2);
    EXPECT_EQ(messages.dialogs()[1].text, WriteFailed);
    EXPECT_EQ(readFileBytes(longPath), previous);
    ASSERT_TRUE(QFile::remove(longPath));
    // Hidden entries are listed too, so a dot-named temporary file left behind by either failed
    // save would show up here.
    EXPECT_EQ(QDir(documents.filePath("Sorvane")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"ini2.dat"});
}
