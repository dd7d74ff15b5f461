/*
 * Checks the status text model: the starting text of each label, that set bytes are kept byte for
 * byte, and that a burst of changes emits `changed` once until seen() is called.
 */
#include "StatusTexts.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(StatusTexts, StartAtTheirDesignTextsAndKeepTheBytesGiven)
{
    StatusTexts texts;
    EXPECT_EQ(texts.text(StatusText::lbPanel0), "?");
    EXPECT_EQ(texts.text(StatusText::lbPanel1), "");
    EXPECT_EQ(texts.text(StatusText::lbPanel2), "?");
    EXPECT_EQ(texts.text(StatusText::lbCOMPort), "RS232 port");

    // Not UTF-8: held as sent, for the status reply to echo.
    const QByteArray bytes("A\xFF\x80;<b>", 7);
    texts.setText(StatusText::lbPanel1, bytes);
    EXPECT_EQ(texts.text(StatusText::lbPanel1), bytes);
    EXPECT_EQ(texts.text(StatusText::lbPanel2), "?");
}

TEST(StatusTexts, ABurstOfChangesIsAnnouncedOnceUntilSeen)
{
    StatusTexts texts;
    QSignalSpy spy(&texts, &StatusTexts::changed);
    for (int i = 0; i < 100; ++i)
        texts.setText(StatusText::lbPanel2, QByteArray::number(i));
    // A hundred changes before seen() give one signal.
    EXPECT_EQ(spy.count(), 1);
    // seen() re-arms the signal, so the next change emits again.
    texts.seen();
    texts.setText(StatusText::lbPanel0, "DCX Id <1>");
    EXPECT_EQ(spy.count(), 2);
}
