#include "QtMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <future>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

bool isReady(const std::future<void> &call)
{
    return call.valid() && call.wait_for(0ms) == std::future_status::ready;
}

// Serves the UI thread (where the boxes run their own loops) until the call returns.
bool returnsWhileServing(const std::future<void> &call)
{
    for (int i = 0; i < 1000 && !isReady(call); ++i)
        QTest::qWait(10);
    return isReady(call);
}

TEST(QtMessages, AWorkerWaitsForItsBoxWhileFurtherWorkersGoOn)
{
    QtMessages messages;
    auto show = [&](const char *text) {
        return std::async(std::launch::async,
                          [&messages, text] { messages.ShowMessageBlocking(text); });
    };
    std::future<void> first, second;
    bool secondReturnedWhileFirstWaited = false;
    int ticksWithABox = 0;
    QStringList shown;

    // A box runs its own event loop, so the test acts from a timer inside it.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        if (shown.isEmpty() || shown.last() != box->text())
            shown.push_back(box->text());
        if (box->text() == "first" && !second.valid())
            second = show("second");
        if (box->text() == "first" && isReady(second))
            secondReturnedWhileFirstWaited = !isReady(first);
        // Close it once the second call is back, or at the latest after a while.
        if (box->text() != "first" || isReady(second) || ++ticksWithABox > 1000)
            box->button(QMessageBox::Ok)->click();
    });
    user.start(10);

    first = show("first");
    EXPECT_TRUE(returnsWhileServing(first));
    EXPECT_TRUE(secondReturnedWhileFirstWaited);

    // Once the box is closed the next worker gets a box of its own again.
    auto third = show("third");
    EXPECT_TRUE(returnsWhileServing(third));
    EXPECT_EQ(shown, (QStringList{"first", "third"}));
}

TEST(QtMessages, ADialogShowsItsTextAsPlainText)
{
    QtMessages messages;
    const QString markup = QStringLiteral("<IMG SRC=\"FILE:///DEV/ZERO\">");
    messages.ShowMessageDlg(markup, MessageKind::Error);
    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<QMessageBox *>(widget);
            candidate && candidate->text() == markup)
            box = candidate;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->close();
}

} // namespace
