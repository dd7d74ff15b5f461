/*
 * Checks what a received chunk does to the link: the settings pages, the lamps, PingReply,
 * DumpArrived and SerialActivity. The fixture builds a DeviceLink whose factory makes a
 * FakeSerialPort sharing the test's FakePortLog, so the test can queue input for ReadPort. Most
 * cases call chunkReceived directly with bytes they build. They cover sorting by size, lamp
 * toggles per byte, the first short answer ending in F7, chunks that change nothing else, later
 * pages overlaying earlier ones, and oversized chunks.
 */
#include "ReceiveEvent.h"
#include "DeviceLink.h"
#include "Lamps.h"
#include "SettingsPages.h"
#include "StatusTexts.h"
#include "support/FakeSerialPort.h"
#include "support/PatternSettings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A chunk of n bytes whose content tells where each byte came from.
QByteArray chunkOf(qsizetype n, quint8 seed = 1)
{
    // The seed changes the content, so two chunks of the same size are told apart.
    return PatternBytes(n, seed);
}

QByteArray pageBytes(const SettingsPages &pages, SettingsPages::Page page)
{
    // read hands over both pages in one call; the lambda returns only the one asked for.
    return pages.read([page](const QByteArray &longPage, const QByteArray &shortPage) {
        return page == SettingsPages::DumpBufferLong ? longPage : shortPage;
    });
}

class ReceiveEvent : public ::testing::Test
{
protected:
    ReceiveEvent()
    {
        // The fake port needs opening like a real one before ReadPort may use it.
        link.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); }, {});
    }

    // Changes of the lamp model while feeding one chunk, each taken at once so
    // that the next is announced too: one for the device lamp, the rest for the
    // serial lamp.
    int serialToggles(const QByteArray &chunk)
    {
        int changes = 0;
        // Marking the lamps as seen re-arms the change announcement, so the next change is
        // announced.
        lamps.seen();
        const auto counter = QObject::connect(&lamps, &Lamps::changed, [&] {
            ++changes;
            lamps.seen();
        });
        chunkReceived(link, chunk);
        QObject::disconnect(counter);
        // The first change is the device lamp, so 7 bytes give 8 changes and 7 is returned.
        return changes - 1;
    }

    // Shared so that the test and the fake port, which is only built inside the link's factory,
    // use the same log.
    std::shared_ptr<FakePortLog> port = std::make_shared<FakePortLog>();
    Lamps lamps;
    StatusTexts texts;
    SettingsPages pages;
    DeviceLink link{[log = port] { return std::make_unique<FakeSerialPort>(log); }, lamps, texts,
                    pages};
};

TEST_F(ReceiveEvent, SortsAChunkByItsSize)
{
    struct Case
    {
        qsizetype size;
        const char *lands; // "none", "short" or "long"
    };
    const Case cases[] = {{500, "none"}, {501, "short"}, {1000, "short"}, {1001, "long"}};
    // An untouched page reads as PageSize zero bytes.
    const QByteArray blank(SettingsPages::PageSize, '\0');
    for (const Case &c : cases) {
        // Fresh pages, lamps, texts and link for each case, so the blank checks compare against
        // pages no earlier case touched.
        SettingsPages fresh;
        Lamps freshLamps;
        StatusTexts freshTexts;
        DeviceLink l([log = port] { return std::make_unique<FakeSerialPort>(log); }, freshLamps,
                     freshTexts, fresh);
        const QByteArray chunk = chunkOf(c.size);
        chunkReceived(l, chunk);

        const std::string lands = c.lands;
        const QByteArray longPage = pageBytes(fresh, SettingsPages::DumpBufferLong);
        const QByteArray shortPage = pageBytes(fresh, SettingsPages::DumpBufferShort);
        EXPECT_EQ(longPage.first(c.size) == chunk, lands == "long") << c.size;
        EXPECT_EQ(shortPage.first(c.size) == chunk, lands == "short") << c.size;
        if (lands != "long") {
            EXPECT_EQ(longPage, blank) << c.size;
        }
        if (lands != "short") {
            EXPECT_EQ(shortPage, blank) << c.size;
        }
        EXPECT_EQ(l.DumpArrived.load(), lands == "none" ? 0 : 1) << c.size;
        EXPECT_EQ(l.SerialActivity.load(), 1) << c.size;
        // Any chunk, stored or not, turns the device lamp lime.
        EXPECT_EQ(freshLamps.state(Lamp::LEDDCX).colour, LampColour::Lime) << c.size;
    }
}

TEST_F(ReceiveEvent, AShortChunkTogglesTheSerialLampOncePerByteAPageOnce)
{
    // Up to 500 bytes the serial lamp changes once per byte, and its opacity is checked after 1
    // and then 8 toggles in total.
    EXPECT_EQ(serialToggles(chunkOf(1)), 1);
    EXPECT_EQ(lamps.state(Lamp::LEDRS232).opacity, 0.4f);
    EXPECT_EQ(serialToggles(chunkOf(7)), 7);
    EXPECT_EQ(lamps.state(Lamp::LEDRS232).opacity, 0.8f);
    EXPECT_EQ(serialToggles(chunkOf(500)), 500);
    // From 501 bytes a chunk is a page and changes the lamp once, whatever its size; after that
    // the lamp is light grey.
    EXPECT_EQ(serialToggles(chunkOf(501)), 1);
    EXPECT_EQ(serialToggles(chunkOf(1001)), 1);
    EXPECT_EQ(lamps.state(Lamp::LEDRS232).colour, LampColour::LightGrey);
}

TEST_F(ReceiveEvent, TheFirstShortAnswerEndingInF7SetsPingReply)
{
    struct Case
    {
        const char *hex;
        quint8 pingReply;
    };
    const Case cases[] = {
        {"F000203203 0E44 F7", 0x04},  // id 03 answers: device 4
        {"F0002032FF 0E44 F7", 0x00},  // id FF wraps to "nobody answered"
        {"F000203205 F7", 0x06},       // six bytes are enough to carry an id
        {"F0002032F7", 0xFE},          // five bytes: id unreadable
        {"F7", 0xFE},                  // a lone end of frame
        {"F000203203 0E44 00", 0x00},  // no F7 at the end: not an answer
        {"F000203203 F7 00 F7", 0x04}, // only the last byte counts
    };
    for (const Case &c : cases) {
        // Resetting to zero makes each case a first answer again, because
        // ASecondAnswerLeavesPingReply shows that a non-zero value is kept.
        link.PingReply = 0;
        chunkReceived(link, QByteArray::fromHex(c.hex));
        EXPECT_EQ(link.PingReply.load(), c.pingReply) << c.hex;
        // No short chunk counts as a dump, answer or not.
        EXPECT_EQ(link.DumpArrived.load(), 0) << c.hex;
    }
}

TEST_F(ReceiveEvent, ASecondAnswerLeavesPingReply)
{
    chunkReceived(link, QByteArray::fromHex("F000203203 0E44 F7"));
    chunkReceived(link, QByteArray::fromHex("F000203207 0E44 F7"));
    chunkReceived(link, QByteArray::fromHex("F7"));
    // The second answer and the lone F7 would give 8 and FE, but the value from the first answer
    // stays.
    EXPECT_EQ(link.PingReply.load(), 4);
}

TEST_F(ReceiveEvent, AShortChunkNotEndingInF7ChangesOnlyLampsAndSerialActivity)
{
    // The pages and texts are filled with known content first, so the checks below show that the
    // chunk changed none of them.
    pages.store(SettingsPages::DumpBufferLong, chunkOf(1500, 3));
    pages.store(SettingsPages::DumpBufferShort, chunkOf(700, 5));
    const QByteArray longBefore = pageBytes(pages, SettingsPages::DumpBufferLong);
    const QByteArray shortBefore = pageBytes(pages, SettingsPages::DumpBufferShort);
    QList<QByteArray> textsBefore;
    for (auto t :
         {StatusText::lbPanel0, StatusText::lbPanel1, StatusText::lbPanel2, StatusText::lbCOMPort})
        textsBefore.push_back(texts.text(t));
    QSignalSpy textSpy(&texts, &StatusTexts::changed);

    // Nine bytes ending in 00 are not an answer, so only the lamps and SerialActivity may move.
    chunkReceived(link, QByteArray::fromHex("F000203203 0E44 00"));

    EXPECT_EQ(link.SerialActivity.load(), 1);
    EXPECT_EQ(link.PingReply.load(), 0);
    EXPECT_EQ(link.DumpArrived.load(), 0);
    EXPECT_EQ(link.PingBusy.load(), 0);
    EXPECT_EQ(pageBytes(pages, SettingsPages::DumpBufferLong), longBefore);
    EXPECT_EQ(pageBytes(pages, SettingsPages::DumpBufferShort), shortBefore);
    EXPECT_EQ(textSpy.count(), 0);
    EXPECT_EQ(lamps.state(Lamp::LEDDCX).colour, LampColour::Lime);
    EXPECT_EQ(lamps.state(Lamp::LEDRS232).opacity, 0.8f); // 9 toggles from 1.0
}

TEST_F(ReceiveEvent, AShorterPageLeavesTheTailOfTheEarlierOne)
{
    const QByteArray older = chunkOf(1500, 11);
    const QByteArray newer = chunkOf(1200, 99);
    // Both chunks are over 1000 bytes and so land on the long page; the shorter one overwrites
    // only the first 1200 bytes.
    chunkReceived(link, older);
    chunkReceived(link, newer);
    const QByteArray page = pageBytes(pages, SettingsPages::DumpBufferLong);
    EXPECT_EQ(page.first(1200), newer);
    EXPECT_EQ(page.mid(1200, 300), older.mid(1200, 300));
    // Beyond the 1500 bytes ever written, the page is still zero.
    EXPECT_EQ(page.mid(1500), QByteArray(SettingsPages::PageSize - 1500, '\0'));
}

TEST_F(ReceiveEvent, AChunkLongerThanAPageIsCutToThePage)
{
    const QByteArray huge = chunkOf(40000, 17);
    // 40000 bytes go to the long page, and only the first PageSize bytes are kept.
    chunkReceived(link, huge);
    const QByteArray page = pageBytes(pages, SettingsPages::DumpBufferLong);
    EXPECT_EQ(page.size(), SettingsPages::PageSize);
    EXPECT_EQ(page, huge.first(SettingsPages::PageSize));
    EXPECT_EQ(link.DumpArrived.load(), 1);
    EXPECT_EQ(pageBytes(pages, SettingsPages::DumpBufferShort),
              QByteArray(SettingsPages::PageSize, '\0'));
}

TEST_F(ReceiveEvent, AReadThatFindsNothingFiresNoEvent)
{
    QSignalSpy spy(&lamps, &Lamps::changed);
    // A read that finds no input changes no lamp and leaves SerialActivity at 0.
    link.run([this](SerialPort &p) { ReadPort(link, p); }, {});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(link.SerialActivity.load(), 0);

    // Queued input is read through the same path; id 02 gives PingReply 3, one above the id as in
    // the cases above.
    port->queueInput(QByteArray::fromHex("F000203202 0E44 F7"));
    link.run([this](SerialPort &p) { ReadPort(link, p); }, {});
    EXPECT_EQ(link.SerialActivity.load(), 1);
    EXPECT_EQ(link.PingReply.load(), 3);
}

} // namespace
