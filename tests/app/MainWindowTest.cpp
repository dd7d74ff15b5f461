#include "MainWindow.h"

#include "LampWidget.h"
#include "ProgramRig.h"
#include "ReceiveEvent.h"
#include "ScaledLayout.h"
#include "support/LoopbackTools.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using loopback::Timeout;
using Op = FakePortLog::Op;

// A window on the program's test rig.
struct WindowRig : ProgramRig
{
    TForm3 &create()
    {
        window = std::make_unique<TForm3>(
            core, WindowSeams{seams(),
                              [this](const QUrl &url) {
                                  opened.push_back(url);
                                  return true;
                              },
                              QLocale(QLocale::English, QLocale::UnitedStates)});
        return *window;
    }
    // Creation, then the first activation on a free port for the address given.
    TForm3 &createAndActivate(const QByteArray &address = "127.0.0.1")
    {
        startOnFreshPort(address, [&]() -> NetworkServers & {
            create().control().FormActivate();
            return window->control().servers();
        });
        return *window;
    }

    QList<QUrl> opened;
    std::unique_ptr<TForm3> window;
};

TEST(MainWindowTest, CreationShowsTheDesignAndStartsNothing)
{
    WindowRig rig;
    rig.writeSettings("IP=127.0.0.2\nIL=1\nPO=40123\nTA=" + DeviceB.toUtf8() + "\n");
    TForm3 &w = rig.create();

    EXPECT_EQ(w.windowTitle(), "Sorvane");
    EXPECT_TRUE(w.control().StartupPending);
    w.layout()->activate();
    EXPECT_EQ(w.ScaledLayout1->size(), TForm3::DesignSize);
    EXPECT_EQ(w.ComboBoxDeviceName->count(), 2);
    EXPECT_EQ(w.ComboBoxDeviceName->currentIndex(), 0);
    EXPECT_TRUE(w.ComboBoxDeviceName->isEnabled());
    EXPECT_EQ(w.cbIP->currentText(), "127.0.0.2");
    EXPECT_EQ(w.control().Settings.iIPComboxIndex, 1);
    EXPECT_EQ(w.edIPPort->text(), "40123");
    EXPECT_EQ(rig.core.link.DeviceId(), "00 ");
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    // The change handlers stay inert: no server, no port.
    EXPECT_FALSE(w.control().servers().discoveryListening());
    EXPECT_TRUE(rig.log->events().isEmpty());
    // Creation writes the settings once, which creates the file.
    EXPECT_EQ(rig.stored("PO"), "40123");
}

TEST(MainWindowTest, ShowingTheWindowActivatesItWithoutAWindowManager)
{
    WindowRig rig;
    rig.writeStartSettings();
    TForm3 &w = rig.create();
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.control().StartupPending; }, Timeout));
    EXPECT_EQ(w.control().servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX).colour, LampColour::Yellow);
    w.close();
}

TEST(MainWindowTest, ThePortIsTakenWhenTheUserConfirmsIt)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    const quint16 next = loopback::sharedPortCandidate();

    w.edIPPort->setFocus();
    w.edIPPort->selectAll();
    QTest::keyClicks(w.edIPPort, QString::number(next));
    // Typing alone changes nothing yet.
    EXPECT_EQ(w.control().servers().commandServerPort(), rig.port);
    QTest::keyClick(w.edIPPort, Qt::Key_Return);
    EXPECT_EQ(w.control().servers().commandServerPort(), next);
    EXPECT_EQ(rig.stored("PO"), QString::number(next));
}

TEST(MainWindowTest, ResizingKeepsTheMinimumSize)
{
    WindowRig rig;
    TForm3 &w = rig.create();
    w.resize(200, 100);
    EXPECT_EQ(w.size(), QSize(235, 114));
    w.resize(600, 300);
    EXPECT_EQ(w.size(), QSize(600, 300));
}

TEST(MainWindowTest, ControlsAndFontsScaleWithTheWindow)
{
    WindowRig rig;
    rig.writeStartSettings();
    TForm3 &w = rig.create();
    w.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.ScaledLayout1->size() == TForm3::DesignSize; }, Timeout));
    const QRect small = w.cbIP->geometry();
    const int smallFont = w.lbNetwork->font().pixelSize();

    w.resize(w.width() + TForm3::DesignSize.width(), w.height() + TForm3::DesignSize.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ScaledLayout1->size() == TForm3::DesignSize * 2; },
                                Timeout));
    EXPECT_EQ(w.cbIP->geometry(), QRect(small.topLeft() * 2, small.size() * 2));
    EXPECT_EQ(w.lbNetwork->font().pixelSize(), smallFont * 2);
    EXPECT_EQ(w.LEDDCX->geometry(), QRect(16, 300, 66, 66));
    w.close();
}

TEST(MainWindowTest, TheLogoAndTheHelpItemOpenTheSameManual)
{
    WindowRig rig;
    TForm3 &w = rig.create();
    w.Image2Click();
    w.MenuItem3->trigger();
    if (rig.opened.isEmpty())
        GTEST_SKIP() << "no manual beside the test program";
    ASSERT_EQ(rig.opened.size(), 2);
    EXPECT_EQ(rig.opened[0], rig.opened[1]);
}

TEST(MainWindowTest, TheListsHandTheUsersChoiceToTheControlAndShowItsChoices)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    rig.log->clear();

    // Picking the entry that is already selected opens it again.
    emit w.ComboBoxDeviceName->activated(0);
    rig.settle();
    EXPECT_EQ(rig.portOps(), (QList<Op>{Op::Close, Op::Open}));

    w.cbIP->setCurrentIndex(2);
    EXPECT_EQ(w.control().Settings.stIPAddress, "127.0.0.3");

    // A refused port puts the default back into the field.
    w.edIPPort->setText(QStringLiteral("abc"));
    EXPECT_EQ(w.edIPPort->text(), "40000");
    EXPECT_EQ(w.control().Settings.wTCPIPPort, 40000);
}

TEST(MainWindowTest, ClientTextIsShownAsPlainText)
{
    WindowRig rig;
    TForm3 &w = rig.create();
    // Upper-casing leaves the percent-encoded path as it is.
    const QByteArray markup = R"(<IMG SRC="FILE:///%64%65%76/%7A%65%72%6F">)";
    rig.core.handler.handleNow("NOTE_;MSG__;" + markup, [](const QByteArray &) {});
    rig.core.handler.handleNow("NOTE_;USER_;" + markup, [](const QByteArray &) {});
    rig.core.texts.setText(StatusText::lbCOMPort, markup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.lbPanel2->text() == markup; }, Timeout));
    for (QLabel *label : {w.lbPanel1, w.lbPanel2, w.lbCOMPort}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), markup);
    }
    EXPECT_EQ(w.lbPanel0->textFormat(), Qt::PlainText);
    // Painting it reads no file and the program goes on.
    w.show();
    w.grab();
    EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel2), markup);
}

TEST(MainWindowTest, ABurstOfLampChangesRepaintsOnce)
{
    WindowRig rig;
    TForm3 &w = rig.create();
    QCoreApplication::processEvents();
    int refreshes = 0;
    QObject::connect(
        &rig.core.lamps, &Lamps::changed, &w, [&] { ++refreshes; }, Qt::QueuedConnection);
    // A chunk of 500 bytes blinks the serial lamp 500 times.
    chunkReceived(rig.core.link, QByteArray(500, '\x01'));
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
}

TEST(MainWindowTest, TheWindowClosesOnceTheServersHaveStopped)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    w.show();
    w.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, Timeout));
    rig.settle();
    EXPECT_TRUE(w.control().isClosed());
    EXPECT_EQ(rig.log->events().last().op, Op::Close);
    EXPECT_TRUE(loopback::portIsFree(rig.port));
}

} // namespace
