#include "MainWindow.h"

#include "LampWidget.h"
#include "PictureWidget.h"
#include "ProgramRig.h"
#include "ReceiveEvent.h"
#include "ScaledLayout.h"
#include "support/LoopbackTools.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

using loopback::Timeout;
using Op = FakePortLog::Op;

// A window on the program's test rig.
struct WindowRig : ProgramRig
{
    MainWindow &create()
    {
        window = std::make_unique<MainWindow>(
            core, WindowSeams{seams(),
                              [this](const QUrl &url) {
                                  opened.push_back(url);
                                  return true;
                              },
                              QLocale(QLocale::English, QLocale::UnitedStates)});
        return *window;
    }
    // Creation, then the first activation on a free port for the address given.
    MainWindow &createAndActivate(const QByteArray &address = "127.0.0.1")
    {
        startOnFreshPort(address, [&]() -> NetworkServers & {
            create().control().activate();
            return window->control().servers();
        });
        return *window;
    }

    QList<QUrl> opened;
    std::unique_ptr<MainWindow> window;
};

TEST(MainWindowTest, CreationShowsTheDesignAndStartsNothing)
{
    WindowRig rig;
    rig.writeSettings("IP=127.0.0.2\nIL=1\nPO=40123\nTA=" + DeviceB.toUtf8() + "\n");
    MainWindow &w = rig.create();

    EXPECT_EQ(w.windowTitle(), "Sorvane");
    EXPECT_TRUE(w.control().StartupPending);
    w.layout()->activate();
    EXPECT_EQ(w.ScaledLayout1->size(), MainWindow::DesignSize);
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
}

TEST(MainWindowTest, ShowingTheWindowActivatesItWithoutAWindowManager)
{
    WindowRig rig;
    rig.startOnFreshPort("127.0.0.1", [&]() -> NetworkServers & {
        MainWindow &w = rig.create();
        w.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.control().StartupPending; }, Timeout));
        return w.control().servers();
    });
    MainWindow &w = *rig.window;
    EXPECT_EQ(w.control().servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX).colour, LampColour::Yellow);
    w.close();
}

TEST(MainWindowTest, ThePortIsTakenWhenTheUserConfirmsIt)
{
    WindowRig rig;
    MainWindow &w = rig.createAndActivate();
    const quint16 next =
        loopback::startOnSharedPort(w.control().servers(), rig.messages, [&](quint16 port) {
            const quint16 before = w.control().servers().commandServerPort();
            w.edIPPort->setFocus();
            w.edIPPort->selectAll();
            QTest::keyClicks(w.edIPPort, QString::number(port));
            // Typing alone changes nothing yet.
            EXPECT_EQ(w.control().servers().commandServerPort(), before);
            QTest::keyClick(w.edIPPort, Qt::Key_Return);
        });
    ASSERT_NE(next, 0);
    EXPECT_EQ(rig.stored("PO"), QString::number(next));
}

// The highest port is a port like any other: typed and confirmed, it is taken and
// stored. Whether the servers then listen on it depends on what else runs on the
// machine: either they do, or a box tells why not.
TEST(MainWindowTest, TheHighestPortIsTakenAndStored)
{
    WindowRig rig;
    MainWindow &w = rig.createAndActivate();
    rig.messages.clear();
    const NetworkServers &servers = w.control().servers();
    QSignalSpy started(&servers, &NetworkServers::started);

    w.edIPPort->setFocus();
    w.edIPPort->selectAll();
    QTest::keyClicks(w.edIPPort, QStringLiteral("65535"));
    QTest::keyClick(w.edIPPort, Qt::Key_Return);

    EXPECT_EQ(w.edIPPort->text(), "65535");
    EXPECT_EQ(w.control().Settings.wTCPIPPort, 65535);
    EXPECT_EQ(rig.stored("PO"), "65535");
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    ASSERT_TRUE(!started.isEmpty() || started.wait(Timeout)) << "no start on the new port";
    const bool listening = servers.discoveryPort() == 65535 && servers.commandServerPort() == 65535;
    EXPECT_TRUE(listening || !rig.messages.boxes().isEmpty());
}

// Enter on the text that was last taken, retyped or not, restarts no server.
TEST(MainWindowTest, EnterOnAnUnchangedPortRestartsNothing)
{
    WindowRig rig;
    MainWindow &w = rig.createAndActivate();
    QSignalSpy started(&w.control().servers(), &NetworkServers::started);

    w.edIPPort->setFocus();
    QTest::keyClick(w.edIPPort, Qt::Key_Return);
    w.edIPPort->selectAll();
    QTest::keyClicks(w.edIPPort, QString::number(rig.port));
    QTest::keyClick(w.edIPPort, Qt::Key_Return);

    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(w.control().servers().commandServerPort(), rig.port);
}

TEST(MainWindowTest, ResizingKeepsTheMinimumSize)
{
    WindowRig rig;
    MainWindow &w = rig.create();
    w.resize(200, 100);
    EXPECT_EQ(w.size(), QSize(235, 114));
    w.resize(600, 300);
    EXPECT_EQ(w.size(), QSize(600, 300));
}

TEST(MainWindowTest, ControlsAndFontsScaleWithTheWindow)
{
    WindowRig rig;
    rig.writeStartSettings();
    MainWindow &w = rig.create();
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ScaledLayout1->size() == MainWindow::DesignSize; },
                                Timeout));
    const QRect small = w.cbIP->geometry();
    const int smallFont = w.lbNetwork->font().pixelSize();

    w.resize(w.width() + MainWindow::DesignSize.width(),
             w.height() + MainWindow::DesignSize.height());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.ScaledLayout1->size() == MainWindow::DesignSize * 2; }, Timeout));
    EXPECT_EQ(w.cbIP->geometry(), QRect(small.topLeft() * 2, small.size() * 2));
    EXPECT_EQ(w.lbNetwork->font().pixelSize(), smallFont * 2);
    EXPECT_EQ(w.LEDDCX->geometry(), QRect(16, 300, 66, 66));
    w.close();
}

TEST(MainWindowTest, TheLogoAndTheHelpItemOpenTheSameManual)
{
    WindowRig rig;
    MainWindow &w = rig.create();
    w.layout()->activate();
    QTest::mouseClick(w.Image2, Qt::LeftButton);
    w.MenuItem3->trigger();

    // The build tree holds the manual where the test programs look for it.
    ASSERT_EQ(rig.opened.size(), 2);
    EXPECT_EQ(rig.opened[0], rig.opened[1]);
    EXPECT_TRUE(rig.opened[0].isLocalFile());
    EXPECT_EQ(QFileInfo(rig.opened[0].toLocalFile()).fileName(), "sorvane-en.html");
}

TEST(MainWindowTest, TheListsHandTheUsersChoiceToTheControlAndShowItsChoices)
{
    WindowRig rig;
    MainWindow &w = rig.createAndActivate();
    rig.log->clear();

    // Picking the entry that is already selected opens it again.
    emit w.ComboBoxDeviceName->activated(0);
    rig.settle();
    EXPECT_EQ(rig.portOps(), (QList<Op>{Op::Close, Op::Open}));

    w.cbIP->setCurrentIndex(2);
    EXPECT_EQ(w.control().Settings.stIPAddress, "127.0.0.3");

    // A refused port puts the default back into the field.
    w.edIPPort->setText(QStringLiteral("abc"));
    EXPECT_EQ(w.edIPPort->text(), QString::number(rig.defaultPort));
    EXPECT_EQ(w.control().Settings.wTCPIPPort, rig.defaultPort);
}

TEST(MainWindowTest, ClientTextIsShownAsPlainText)
{
    WindowRig rig;
    // Showing the window activates it: on a free port.
    rig.writeStartSettings();
    MainWindow &w = rig.create();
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

// The lamps announce a change once until the window has taken it in, so each
// burst being announced again shows that the window refreshed once for the last.
TEST(MainWindowTest, ABurstOfLampChangesRepaintsOnce)
{
    WindowRig rig;
    rig.create();
    QCoreApplication::processEvents();
    QSignalSpy announced(&rig.core.lamps, &Lamps::changed);
    for (int burst = 1; burst <= 3; ++burst) {
        // A chunk of 500 bytes blinks the serial lamp 500 times.
        chunkReceived(rig.core.link, QByteArray(500, '\x01'));
        EXPECT_EQ(announced.count(), burst);
        QCoreApplication::processEvents();
    }
}

// The window takes in every change of the status texts, not only the first: texts
// changed again after it has shown them are shown again.
TEST(MainWindowTest, EveryChangeOfTheStatusTextsIsShown)
{
    WindowRig rig;
    MainWindow &w = rig.create();
    QCoreApplication::processEvents();
    const std::pair<StatusText, QLabel *> shown[] = {
        {StatusText::lbPanel0, w.lbPanel0},
        {StatusText::lbPanel1, w.lbPanel1},
        {StatusText::lbPanel2, w.lbPanel2},
        {StatusText::lbCOMPort, w.lbCOMPort},
    };
    for (const QString round : {"first", "second", "third"}) {
        for (const auto &[which, label] : shown)
            rig.core.texts.setText(which, (round + QString::number(int(which))).toUtf8());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::ranges::all_of(shown, [&](const auto &text) {
                    return text.second->text() == round + QString::number(int(text.first));
                });
            },
            Timeout))
            << round.toStdString() << ": " << w.lbPanel2->text().toStdString();
    }
}

TEST(MainWindowTest, TheWindowClosesOnceTheServersHaveStopped)
{
    WindowRig rig;
    MainWindow &w = rig.createAndActivate();
    w.show();
    w.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, Timeout));
    rig.settle();
    EXPECT_TRUE(w.control().isClosed());
    EXPECT_EQ(rig.log->events().last().op, Op::Close);
    EXPECT_FALSE(loopback::heldByThisProcess(rig.port));
}

} // namespace
