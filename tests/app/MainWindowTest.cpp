#include "MainWindow.h"

#include "Core.h"
#include "IniFile.h"
#include "LampWidget.h"
#include "ScaledLayout.h"
#include "support/FakeSerialPort.h"
#include "support/LoopbackTools.h"
#include "support/RecordingMessages.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

using loopback::Timeout;
using Op = FakePortLog::Op;

const QString DeviceA = QStringLiteral("/dev/ttyFakeA");
const QString DeviceB = QStringLiteral("/dev/ttyFakeB");

// A window on a fake port, fixed device and address lists, recorded messages and
// a settings file in a temporary folder.
struct WindowRig
{
    QString settingsPath() const { return dir.filePath(QStringLiteral("ini2.dat")); }

    void writeSettings(const QByteArray &general)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + general);
    }
    QString stored(const QString &key) const
    {
        IniFile ini;
        EXPECT_TRUE(ini.loadFile(settingsPath()));
        return ini.value(QStringLiteral("General"), key).value_or(QStringLiteral("<absent>"));
    }

    TForm3 &create()
    {
        window = std::make_unique<TForm3>(
            core, WindowSeams{[this] { return devices; }, [this] { return addresses; }, messages,
                              settingsPath(),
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
        port = loopback::freePort();
        writeSettings("IP=" + address + "\nPO=" + QByteArray::number(port) +
                      "\nTA=" + DeviceA.toUtf8() + "\n");
        TForm3 &w = create();
        w.FormActivate();
        return w;
    }

    LampState lamp(Lamp which) const { return core.lamps.state(which); }
    QList<Op> portOps() const
    {
        QList<Op> ops;
        for (const auto &event : log->events())
            ops.push_back(event.op);
        return ops;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    RecordingMessages messages;
    Core core{[log = log] { return std::make_unique<FakeSerialPort>(log); }, messages};
    QStringList devices{DeviceA, DeviceB};
    QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
                          QStringLiteral("127.0.0.3")};
    QList<QUrl> opened;
    quint16 port = 0;
    std::unique_ptr<TForm3> window;
};

TEST(MainWindowTest, CreationShowsTheDesignAndStartsNothing)
{
    WindowRig rig;
    rig.writeSettings("IP=127.0.0.2\nIL=1\nPO=40123\nTA=" + DeviceB.toUtf8() + "\n");
    TForm3 &w = rig.create();

    EXPECT_EQ(w.windowTitle(), "Sorvane");
    EXPECT_TRUE(w.StartupPending);
    w.layout()->activate();
    EXPECT_EQ(w.ScaledLayout1->size(), TForm3::DesignSize);
    EXPECT_EQ(w.ComboBoxDeviceName->count(), 2);
    EXPECT_EQ(w.ComboBoxDeviceName->currentIndex(), 0);
    EXPECT_TRUE(w.ComboBoxDeviceName->isEnabled());
    EXPECT_EQ(w.cbIP->currentText(), "127.0.0.2");
    EXPECT_EQ(w.Settings.iIPComboxIndex, 1);
    EXPECT_EQ(w.edIPPort->text(), "40123");
    EXPECT_EQ(rig.core.link.DeviceId(), "00 ");
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    // The change handlers stay inert: no server, no port.
    EXPECT_FALSE(w.servers().discoveryListening());
    EXPECT_TRUE(rig.log->events().isEmpty());
    // Creation writes the settings once, which creates the file.
    EXPECT_EQ(rig.stored("PO"), "40123");
}

TEST(MainWindowTest, CreationWithoutAddressesWarnsAndTurnsTheLampsRed)
{
    WindowRig rig;
    rig.addresses.clear();
    TForm3 &w = rig.create();

    ASSERT_EQ(rig.messages.dialogs().size(), 1);
    EXPECT_EQ(rig.messages.dialogs()[0].text, "Can not find any IP address of this computer");
    EXPECT_EQ(rig.messages.dialogs()[0].kind, MsgDlgType::mtError);
    EXPECT_EQ(rig.lamp(Lamp::LEDNetzwerk), (LampState{LampColour::Purple, 0.4f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232), (LampState{LampColour::Red, 1.0f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX), (LampState{LampColour::Red, 1.0f}));
    EXPECT_EQ(w.edIPPort->text(), "edipport");
    EXPECT_EQ(rig.core.link.DeviceId(), QString());
    EXPECT_EQ(w.cbIP->count(), 0);
}

TEST(MainWindowTest, WithoutSerialDevicesTheListIsEmptyAndDisabled)
{
    WindowRig rig;
    rig.devices.clear();
    TForm3 &w = rig.createAndActivate();

    EXPECT_EQ(w.ComboBoxDeviceName->count(), 0);
    EXPECT_FALSE(w.ComboBoxDeviceName->isEnabled());
    EXPECT_EQ(rig.core.texts.text(StatusText::lbCOMPort), "RS232 port not found: " + DeviceA);
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Red);
    EXPECT_TRUE(rig.log->events().isEmpty());
}

TEST(MainWindowTest, AStoredAddressThatIsGoneSelectsTheFirstAndIsReplacedAtActivation)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate("10.99.99.99");

    ASSERT_EQ(rig.messages.dialogs().size(), 1);
    EXPECT_EQ(rig.messages.dialogs()[0].text,
              "Default IP not found. Set the first one. Please check!");
    EXPECT_EQ(rig.messages.dialogs()[0].kind, MsgDlgType::mtWarning);
    EXPECT_EQ(w.cbIP->currentIndex(), 0);
    EXPECT_EQ(w.Settings.stIPAddress, "127.0.0.1");
    EXPECT_EQ(rig.stored("IP"), "127.0.0.1");
    EXPECT_EQ(w.servers().commandServerPort(), rig.port);
}

TEST(MainWindowTest, AStoredIndexPastTheListSelectsTheFirstWithoutAMessage)
{
    WindowRig rig;
    rig.writeSettings("IP=127.0.0.3\nIL=5\n");
    TForm3 &w = rig.create();

    EXPECT_EQ(w.cbIP->currentIndex(), 0);
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    EXPECT_EQ(w.Settings.iIPComboxIndex, 5);
    EXPECT_EQ(w.Settings.stIPAddress, "127.0.0.3");
}

TEST(MainWindowTest, FirstActivationStartsServersOpensThePortAndSetsTheLamps)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();

    EXPECT_FALSE(w.StartupPending);
    EXPECT_TRUE(w.servers().discoveryListening());
    EXPECT_EQ(w.servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.log->events().first().op, Op::Open);
    EXPECT_EQ(rig.log->events().first().bytes, DeviceA.toUtf8());
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232), (LampState{LampColour::Lime, 1.0f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX), (LampState{LampColour::Yellow, 1.0f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDNetzwerk), (LampState{LampColour::Lime, 0.4f}));
    EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel0), "DCX Id <1>");
    EXPECT_TRUE(loopback::request(rig.port, "CHECK\n").startsWith("CHECK;1;2.7.0.0;"));
}

TEST(MainWindowTest, ASecondActivationChangesNothing)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    const auto lamps =
        std::array{rig.lamp(Lamp::LEDNetzwerk), rig.lamp(Lamp::LEDRS232), rig.lamp(Lamp::LEDDCX)};
    const auto events = rig.log->events().size();
    const QByteArray file = [&] {
        QFile f(rig.settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
    w.FormActivate();

    EXPECT_EQ(lamps, (std::array{rig.lamp(Lamp::LEDNetzwerk), rig.lamp(Lamp::LEDRS232),
                                 rig.lamp(Lamp::LEDDCX)}));
    EXPECT_EQ(rig.log->events().size(), events);
    QFile f(rig.settingsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file);
    EXPECT_EQ(w.servers().commandServerPort(), rig.port);
}

TEST(MainWindowTest, ShowingTheWindowActivatesItWithoutAWindowManager)
{
    WindowRig rig;
    rig.port = loopback::freePort();
    rig.writeSettings("IP=127.0.0.1\nPO=" + QByteArray::number(rig.port) + "\n");
    TForm3 &w = rig.create();
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.StartupPending; }, Timeout));
    EXPECT_EQ(w.servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX).colour, LampColour::Yellow);
    w.close();
}

TEST(MainWindowTest, AValidPortIsSavedAndBothServersRestartOnIt)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    const quint16 next = loopback::freePort();
    const QString texts[] = {QString::number(next),
                             QStringLiteral("  ") + QString::number(next + 0),
                             QStringLiteral("$") + QString::number(next, 16).toUpper()};
    for (const QString &text : texts) {
        // Through the previous port first, so that every text is a change.
        w.edIPPort->setText(QString::number(rig.port));
        ASSERT_EQ(w.servers().commandServerPort(), rig.port);

        w.edIPPort->setText(text);
        EXPECT_EQ(w.Settings.wTCPIPPort, next) << text.toStdString();
        EXPECT_EQ(rig.stored("PO"), QString::number(next)) << text.toStdString();
        EXPECT_EQ(w.servers().commandServerPort(), next) << text.toStdString();
        EXPECT_TRUE(w.servers().discoveryListening());
    }
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    EXPECT_TRUE(loopback::request(next, "CHECK\n").startsWith("CHECK;1;"));
}

TEST(MainWindowTest, AWrongPortIsRefusedAndFallsBackTo40000)
{
    for (const QString text : {"abc", "", "-1", "65536", "4000 ", "12a", "0x"}) {
        WindowRig rig;
        TForm3 &w = rig.createAndActivate();
        w.edIPPort->setText(text);

        ASSERT_EQ(rig.messages.dialogs().size(), 1) << text.toStdString();
        EXPECT_EQ(rig.messages.dialogs()[0].text, "Wrong port value! Default value e.g. 40000");
        EXPECT_EQ(rig.messages.dialogs()[0].kind, MsgDlgType::mtError);
        EXPECT_EQ(w.edIPPort->text(), "40000");
        EXPECT_EQ(w.Settings.wTCPIPPort, 40000);
        EXPECT_EQ(rig.stored("PO"), "40000");
        // Another program may hold the default port on a shared machine; then the
        // start on it is reported instead.
        if (rig.messages.boxes().isEmpty()) {
            EXPECT_EQ(w.servers().commandServerPort(), 40000) << text.toStdString();
        } else {
            EXPECT_TRUE(rig.messages.boxes()[0].contains(" Exception message = "));
        }
    }
}

TEST(MainWindowTest, ThePortIsTakenWhenTheUserConfirmsIt)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    const quint16 next = loopback::freePort();

    w.edIPPort->setFocus();
    w.edIPPort->selectAll();
    QTest::keyClicks(w.edIPPort, QString::number(next));
    // Typing alone changes nothing yet.
    EXPECT_EQ(w.servers().commandServerPort(), rig.port);
    QTest::keyClick(w.edIPPort, Qt::Key_Return);
    EXPECT_EQ(w.servers().commandServerPort(), next);
    EXPECT_EQ(rig.stored("PO"), QString::number(next));
}

TEST(MainWindowTest, ChoosingAnAddressRestartsTheServersAndSavesIt)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    w.cbIP->setCurrentIndex(1);

    EXPECT_EQ(w.Settings.stIPAddress, "127.0.0.2");
    EXPECT_EQ(w.Settings.iIPComboxIndex, 1);
    EXPECT_EQ(rig.stored("IP"), "127.0.0.2");
    EXPECT_EQ(rig.stored("IL"), "1");
    EXPECT_EQ(w.servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.lamp(Lamp::LEDNetzwerk).colour, LampColour::Lime);
}

TEST(MainWindowTest, ChoosingAnotherDeviceReopensThePortOnIt)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    rig.log->clear();

    w.ComboBoxDeviceName->setCurrentIndex(1);

    EXPECT_EQ(rig.portOps(), (QList<Op>{Op::Close, Op::Open}));
    EXPECT_EQ(rig.log->events().last().bytes, DeviceB.toUtf8());
    EXPECT_EQ(rig.core.texts.text(StatusText::lbCOMPort), "RS232: " + DeviceB);
    EXPECT_EQ(rig.stored("TA"), DeviceB);
    EXPECT_EQ(rig.stored("TB"), "1");
    // The label shows the text once the queued refresh has run.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.lbCOMPort->text() == "RS232: " + DeviceB; }, Timeout));
}

TEST(MainWindowTest, TheStoredDeviceOpensThroughTheListWhenItIsNotSelected)
{
    WindowRig rig;
    rig.port = loopback::freePort();
    rig.writeSettings("IP=127.0.0.1\nPO=" + QByteArray::number(rig.port) +
                      "\nTA=" + DeviceB.toUtf8() + "\n");
    TForm3 &w = rig.create();
    w.FormActivate();

    EXPECT_EQ(w.ComboBoxDeviceName->currentIndex(), 1);
    EXPECT_EQ(rig.log->events().first().bytes, DeviceB.toUtf8());
    EXPECT_EQ(rig.core.texts.text(StatusText::lbCOMPort), "RS232: " + DeviceB);
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Lime);
}

TEST(MainWindowTest, ADeviceThatCannotBeOpenedIsReportedAndLeftClosed)
{
    WindowRig rig;
    rig.log->openFails = true;
    rig.core.link.SerialActivity = 1;
    rig.createAndActivate();

    EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel2), "RS232 not found! Select an other port.");
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Red);
    EXPECT_EQ(rig.core.link.SerialActivity, 0);
}

TEST(MainWindowTest, AFailedOpenWhileTheStoredDeviceIsSelectedIsReportedToo)
{
    WindowRig rig;
    rig.port = loopback::freePort();
    rig.writeSettings("IP=127.0.0.1\nPO=" + QByteArray::number(rig.port) +
                      "\nTA=" + DeviceB.toUtf8() + "\n");
    rig.log->openFails = true;
    rig.core.link.SerialActivity = 1;
    TForm3 &w = rig.create();
    w.FormActivate();

    EXPECT_EQ(w.ComboBoxDeviceName->currentIndex(), 1);
    EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel2), "RS232 not found! Select an other port.");
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Red);
    EXPECT_EQ(rig.core.link.SerialActivity, 0);
}

TEST(MainWindowTest, ADeviceChangeThatFailsEndsSilently)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    rig.log->openFails = true;
    w.ComboBoxDeviceName->setCurrentIndex(1);

    EXPECT_EQ(rig.stored("TA"), DeviceB);
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    EXPECT_TRUE(rig.messages.boxes().isEmpty());
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Lime);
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
    rig.port = loopback::freePort();
    rig.writeSettings("IP=127.0.0.1\nPO=" + QByteArray::number(rig.port) + "\n");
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

TEST(MainWindowTest, CloseSavesStopsTheServersAndClosesThePort)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();
    w.Settings.stUser1 = QStringLiteral("kept");
    w.close();

    EXPECT_EQ(rig.stored("U1"), "kept");
    EXPECT_FALSE(w.servers().discoveryListening());
    EXPECT_FALSE(w.servers().commandServerListening());
    EXPECT_EQ(rig.log->events().last().op, Op::Close);
    EXPECT_TRUE(loopback::portIsFree(rig.port));
}

// A restart waits for running requests and keeps delivering events meanwhile; a
// close among them must not stop the servers under the restart. The window
// closes once the restart is done, and nothing listens afterwards.
TEST(MainWindowTest, ACloseDuringARestartIsTakenOnceTheRestartIsDone)
{
    WindowRig rig;
    TForm3 &w = rig.createAndActivate();

    // Hold the device thread, so that a client's parameter change stays in its handler.
    QSemaphore holding;
    QSemaphore released;
    std::thread holder([&] {
        rig.core.link.run([&](SerialPort &) {
            holding.release();
            released.acquire();
        });
    });
    const auto releaseHolder = qScopeGuard([&] {
        released.release();
        holder.join();
    });
    ASSERT_TRUE(holding.tryAcquire(1, Timeout));

    const float idleOpacity = rig.lamp(Lamp::LEDNetzwerk).opacity;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, rig.port);
    ASSERT_TRUE(client.waitForConnected(Timeout));
    client.write("IOMUT;AAAAA;;1\n");
    ASSERT_TRUE(client.waitForBytesWritten(Timeout));
    // The handler blinks the network lamp before it asks for the device.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lamp(Lamp::LEDNetzwerk).opacity != idleOpacity; },
                                Timeout));

    bool closedDuringRestart = false;
    QTimer::singleShot(0, &w, [&] {
        released.release();
        closedDuringRestart = true;
        w.close();
    });
    const quint16 next = loopback::freePort();
    w.edIPPort->setText(QString::number(next));

    ASSERT_TRUE(closedDuringRestart);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.servers().commandServerListening(); }, Timeout));
    EXPECT_FALSE(w.servers().discoveryListening());
    EXPECT_EQ(rig.log->events().last().op, Op::Close);
    EXPECT_EQ(rig.stored("PO"), QString::number(next));
    EXPECT_TRUE(loopback::portIsFree(next));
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

} // namespace
