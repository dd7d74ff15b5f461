#include "ProgramControl.h"

#include "ProgramRig.h"
#include "support/DeviceHold.h"
#include "support/LoopbackTools.h"
#include "support/PortJobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

using loopback::Timeout;
using Op = FakePortLog::Op;

// The program's control on the test rig; no window.
struct ControlRig : ProgramRig
{
    ProgramControl &create()
    {
        control = std::make_unique<ProgramControl>(core, seams());
        control->start();
        return *control;
    }
    // Creation, then the first activation on a free port for the address given.
    ProgramControl &createAndActivate(const QByteArray &address = "127.0.0.1")
    {
        startOnFreshPort(address, [&]() -> NetworkServers & {
            create().activate();
            return control->servers();
        });
        return *control;
    }

    std::unique_ptr<ProgramControl> control;
};

// A new rig for every try of a start, so a try on a port that another program
// took leaves nothing behind in the lamps, the port log or the texts. `start`
// creates and activates the program on the rig, with the port it is given where
// the test needs it, and tells whether the servers listen on that port.
std::unique_ptr<ControlRig>
freshRigOnSharedPort(const std::function<bool(ControlRig &rig, quint16 port)> &start)
{
    std::unique_ptr<ControlRig> rig;
    const quint16 port = loopback::startOnSharedPort([&](quint16 candidate) {
        rig = std::make_unique<ControlRig>();
        return start(*rig, candidate);
    });
    EXPECT_NE(port, 0) << "no port to start on";
    return rig;
}

bool listensOn(ProgramControl &c, quint16 port)
{
    return c.servers().commandServerPort() == port && c.servers().discoveryPort() == port;
}

TEST(ProgramControlTest, CreationChoosesTheStoredValuesAndStartsNothing)
{
    ControlRig rig;
    rig.writeSettings("IP=127.0.0.2\nIL=1\nPO=40123\nTA=" + DeviceB.toUtf8() + "\n");
    ProgramControl &c = rig.create();

    EXPECT_TRUE(c.StartupPending);
    EXPECT_EQ(c.devices.items, rig.devices);
    EXPECT_EQ(c.devices.index, 0);
    EXPECT_TRUE(c.devices.enabled);
    EXPECT_EQ(c.addresses.current(), "127.0.0.2");
    EXPECT_EQ(c.Settings.iIPComboxIndex, 1);
    EXPECT_EQ(c.portText, "40123");
    EXPECT_EQ(rig.core.link.DeviceId(), "00 ");
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    // The change handlers stay inert: no server, no port.
    c.chooseAddress(2);
    c.setPortText(QStringLiteral("1"));
    c.chooseDevice(1);
    rig.settle();
    EXPECT_FALSE(c.servers().discoveryListening());
    EXPECT_TRUE(rig.log->events().isEmpty());
}

// The start writes back what it loaded, so a file with keys missing holds all six
// afterwards, the missing ones at their defaults, and other sections stay.
TEST(ProgramControlTest, StartCompletesTheSettingsFile)
{
    ControlRig rig;
    {
        QFile file(rig.settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nIP=127.0.0.2\nPO=40123\n\n[Window]\nx=1\n");
    }
    rig.create();

    const std::pair<const char *, const char *> expected[] = {
        {"IP", "127.0.0.2"}, {"IL", "0"}, {"PO", "40123"}, {"U1", ""}, {"TA", ""}, {"TB", "0"},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(rig.stored(QLatin1String(key)), QLatin1String(value)) << key;
    IniFile ini;
    ASSERT_TRUE(ini.loadFile(rig.settingsPath()));
    EXPECT_EQ(ini.value(QStringLiteral("Window"), QStringLiteral("x")), QStringLiteral("1"));
}

// A settings file that cannot be read leaves the program on the defaults, so
// clients still find it on the port they know.
TEST(ProgramControlTest, AnUnreadableSettingsFileAtStartRunsOnTheDefaults)
{
    ControlRig rig;
    ASSERT_TRUE(QDir(rig.dir.path()).mkpath(QStringLiteral("ini2.dat")));
    ProgramControl &c = rig.create();

    ASSERT_FALSE(rig.messages.dialogs().isEmpty());
    EXPECT_EQ(rig.messages.dialogs()[0].kind, MessageKind::Warning);
    EXPECT_EQ(c.Settings, tinidata{});
    EXPECT_EQ(c.portText, "40000");
    EXPECT_EQ(c.addresses.index, 0);
}

TEST(ProgramControlTest, CreationWithoutAddressesWarnsAndTurnsTheLampsRed)
{
    ControlRig rig;
    rig.addresses.clear();
    ProgramControl &c = rig.create();

    ASSERT_EQ(rig.messages.dialogs().size(), 1);
    EXPECT_EQ(rig.messages.dialogs()[0].text, "Can not find any IP address of this computer");
    EXPECT_EQ(rig.messages.dialogs()[0].kind, MessageKind::Error);
    EXPECT_EQ(rig.lamp(Lamp::LEDNetzwerk), (LampState{LampColour::Purple, 0.4f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232), (LampState{LampColour::Red, 1.0f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX), (LampState{LampColour::Red, 1.0f}));
    EXPECT_EQ(c.portText, "edipport");
    EXPECT_EQ(rig.core.link.DeviceId(), QString());
    EXPECT_TRUE(c.addresses.items.isEmpty());
}

TEST(ProgramControlTest, WithoutSerialDevicesTheListIsEmptyAndDisabled)
{
    ControlRig rig;
    rig.devices.clear();
    ProgramControl &c = rig.createAndActivate();

    EXPECT_TRUE(c.devices.items.isEmpty());
    EXPECT_FALSE(c.devices.enabled);
    EXPECT_EQ(rig.core.texts.text(StatusText::lbCOMPort), "RS232 port not found: " + DeviceA);
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Red);
    EXPECT_TRUE(rig.log->events().isEmpty());
}

TEST(ProgramControlTest, AStoredAddressThatIsGoneSelectsTheFirstAndIsReplacedAtActivation)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate("10.99.99.99");

    ASSERT_EQ(rig.messages.dialogs().size(), 1);
    EXPECT_EQ(rig.messages.dialogs()[0].text,
              "Default IP not found. Set the first one. Please check!");
    EXPECT_EQ(rig.messages.dialogs()[0].kind, MessageKind::Warning);
    EXPECT_EQ(c.addresses.index, 0);
    EXPECT_EQ(c.Settings.stIPAddress, "127.0.0.1");
    EXPECT_EQ(rig.stored("IP"), "127.0.0.1");
    EXPECT_EQ(c.servers().commandServerPort(), rig.port);
}

TEST(ProgramControlTest, AStoredIndexPastTheListSelectsTheFirstWithoutAMessage)
{
    ControlRig rig;
    rig.writeSettings("IP=127.0.0.3\nIL=5\n");
    ProgramControl &c = rig.create();

    EXPECT_EQ(c.addresses.index, 0);
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
    EXPECT_EQ(c.Settings.iIPComboxIndex, 5);
    EXPECT_EQ(c.Settings.stIPAddress, "127.0.0.3");
}

// Lamps and port log as the activation alone leaves them.
TEST(ProgramControlTest, FirstActivationStartsServersOpensThePortAndSetsTheLamps)
{
    const std::unique_ptr<ControlRig> fresh = freshRigOnSharedPort([](ControlRig &r, quint16 port) {
        r.writeStartSettings("127.0.0.1", port, DeviceA.toUtf8());
        r.create().activate();
        r.settle();
        return listensOn(*r.control, port);
    });
    ASSERT_TRUE(fresh);
    ControlRig &rig = *fresh;
    ProgramControl &c = *rig.control;

    EXPECT_FALSE(c.StartupPending);
    EXPECT_TRUE(c.servers().discoveryListening());
    EXPECT_EQ(c.servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.log->events().first().op, Op::Open);
    EXPECT_EQ(rig.log->events().first().bytes, DeviceA.toUtf8());
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232), (LampState{LampColour::Lime, 1.0f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDDCX), (LampState{LampColour::Yellow, 1.0f}));
    EXPECT_EQ(rig.lamp(Lamp::LEDNetzwerk), (LampState{LampColour::Lime, 0.4f}));
    EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel0), "DCX Id <1>");
    EXPECT_TRUE(loopback::request(rig.port, "CHECK\n").startsWith("CHECK;1;2.7.0.0;"));
}

TEST(ProgramControlTest, ASecondActivationChangesNothing)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    const auto lamps =
        std::array{rig.lamp(Lamp::LEDNetzwerk), rig.lamp(Lamp::LEDRS232), rig.lamp(Lamp::LEDDCX)};
    const auto events = rig.log->events().size();
    const QByteArray file = [&] {
        QFile f(rig.settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    c.activate();
    rig.settle();

    EXPECT_EQ(lamps, (std::array{rig.lamp(Lamp::LEDNetzwerk), rig.lamp(Lamp::LEDRS232),
                                 rig.lamp(Lamp::LEDDCX)}));
    EXPECT_EQ(rig.log->events().size(), events);
    QFile f(rig.settingsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file);
    EXPECT_EQ(c.servers().commandServerPort(), rig.port);
}

// Each way of writing a number restarts both servers on it and saves it.
TEST(ProgramControlTest, AValidPortIsSavedAndBothServersRestartOnIt)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    const std::function<QString(quint16)> spellings[] = {
        [](quint16 port) { return QString::number(port); },
        [](quint16 port) { return QStringLiteral("  ") + QString::number(port); },
        [](quint16 port) { return QStringLiteral("$") + QString::number(port, 16).toUpper(); },
    };
    for (const auto &spell : spellings) {
        QString text;
        const quint16 next =
            loopback::startOnSharedPort(c.servers(), rig.messages, [&](quint16 port) {
                text = spell(port);
                c.setPortText(text);
            });
        ASSERT_NE(next, 0);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(c.Settings.wTCPIPPort, next);
        EXPECT_EQ(rig.stored("PO"), QString::number(next));
        EXPECT_TRUE(loopback::request(next, "CHECK\n").startsWith("CHECK;1;"));
    }
    EXPECT_TRUE(rig.messages.dialogs().isEmpty());
}

TEST(ProgramControlTest, AWrongPortIsRefusedAndFallsBackToTheDefaultPort)
{
    for (const QString text : {"abc", "", "-1", "65536", "4000 ", "12a", "0x"}) {
        SCOPED_TRACE(text.toStdString());
        // The default port is one that the servers could take.
        const std::unique_ptr<ControlRig> fresh =
            freshRigOnSharedPort([&](ControlRig &r, quint16 port) {
                r.defaultPort = port;
                ProgramControl &c = r.createAndActivate();
                QSignalSpy started(&c.servers(), &NetworkServers::started);
                c.setPortText(text);
                if (started.isEmpty()) {
                    EXPECT_TRUE(started.wait(Timeout)) << "the servers never reported the restart";
                }
                return listensOn(c, port);
            });
        ASSERT_TRUE(fresh);
        const ControlRig &rig = *fresh;
        const ProgramControl &c = *rig.control;

        ASSERT_EQ(rig.messages.dialogs().size(), 1);
        EXPECT_EQ(rig.messages.dialogs()[0].text, "Wrong port value! Default value e.g. 40000");
        EXPECT_EQ(rig.messages.dialogs()[0].kind, MessageKind::Error);
        EXPECT_EQ(c.portText, QString::number(rig.defaultPort));
        EXPECT_EQ(c.Settings.wTCPIPPort, rig.defaultPort);
        EXPECT_EQ(rig.stored("PO"), QString::number(rig.defaultPort));
    }
}

TEST(ProgramControlTest, ChoosingAnAddressRestartsTheServersAndSavesIt)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    c.chooseAddress(1);

    EXPECT_EQ(c.Settings.stIPAddress, "127.0.0.2");
    EXPECT_EQ(c.Settings.iIPComboxIndex, 1);
    EXPECT_EQ(rig.stored("IP"), "127.0.0.2");
    EXPECT_EQ(rig.stored("IL"), "1");
    EXPECT_EQ(c.servers().commandServerPort(), rig.port);
    EXPECT_EQ(rig.lamp(Lamp::LEDNetzwerk).colour, LampColour::Lime);
}

TEST(ProgramControlTest, ChoosingADeviceReopensThePortOnItTheSameOneToo)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    rig.log->clear();

    c.chooseDevice(1);
    rig.settle();
    EXPECT_EQ(rig.portOps(), (QList<Op>{Op::Close, Op::Open}));
    EXPECT_EQ(rig.log->events().last().bytes, DeviceB.toUtf8());
    EXPECT_EQ(rig.core.texts.text(StatusText::lbCOMPort), "RS232: " + DeviceB);
    EXPECT_EQ(rig.stored("TA"), DeviceB);
    EXPECT_EQ(rig.stored("TB"), "1");

    rig.log->clear();
    c.chooseDevice(1);
    rig.settle();
    EXPECT_EQ(rig.portOps(), (QList<Op>{Op::Close, Op::Open}));
}

TEST(ProgramControlTest, TheStoredDeviceOpensThroughTheListWhenItIsNotSelected)
{
    ControlRig rig;
    rig.writeStartSettings(DeviceB.toUtf8());
    ProgramControl &c = rig.create();
    c.activate();
    rig.settle();

    EXPECT_EQ(c.devices.index, 1);
    EXPECT_EQ(rig.log->events().last().op, Op::Open);
    EXPECT_EQ(rig.log->events().last().bytes, DeviceB.toUtf8());
    EXPECT_EQ(rig.core.texts.text(StatusText::lbCOMPort), "RS232: " + DeviceB);
    EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Lime);
}

TEST(ProgramControlTest, ADeviceThatCannotBeOpenedIsReportedAndLeftClosed)
{
    for (const QByteArray &stored : {DeviceA.toUtf8(), DeviceB.toUtf8()}) {
        SCOPED_TRACE(stored.constData());
        ControlRig rig;
        rig.writeStartSettings(stored);
        rig.log->openFails = true;
        rig.core.link.SerialActivity = 1;
        rig.create().activate();
        rig.settle();

        EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel2), QByteArray(PortNotFound));
        EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Red);
        EXPECT_EQ(rig.core.link.SerialActivity, 0);
    }
}

// The serial activity and serial lamp fields of the status check's reply
// (CHECK;1;<version>;<user>;<activity>;<lamp>;), or nothing for another reply.
QList<QByteArray> serialCheckFields(quint16 port)
{
    const QList<QByteArray> fields = loopback::request(port, "CHECK\n").split(';');
    return fields.size() == 7 ? fields.mid(4, 2) : QList<QByteArray>();
}

// A change that fails, at the close of the open device or at the open of the chosen
// one, turns the serial lamp red and forgets the serial data seen before, so the
// status check reports the link down; as before, it shows no message.
TEST(ProgramControlTest, ADeviceChangeThatFailsTurnsTheSerialLampRedWithoutAMessage)
{
    for (const auto &[name, fail] : DeviceChangeFailures) {
        SCOPED_TRACE(name);
        ControlRig rig;
        ProgramControl &c = rig.createAndActivate();
        // Device 1 answers a probe: serial data has been seen.
        rig.log->answerNextWrite(QByteArray::fromHex("F0002032000E440000F7"), {});
        ASSERT_EQ(loopback::request(rig.port, "SETUP;PINGT\n"), "SETUP;PINGT;1;\r\n");
        ASSERT_EQ(serialCheckFields(rig.port), (QList<QByteArray>{"1", "1"}));
        const QByteArray panel2 = rig.core.texts.text(StatusText::lbPanel2);
        fail(*rig.log);
        c.chooseDevice(1);
        rig.settle();

        EXPECT_EQ(rig.stored("TA"), DeviceB);
        EXPECT_TRUE(rig.messages.dialogs().isEmpty());
        EXPECT_TRUE(rig.messages.boxes().isEmpty());
        EXPECT_EQ(rig.core.texts.text(StatusText::lbPanel2), panel2);
        EXPECT_EQ(rig.lamp(Lamp::LEDRS232).colour, LampColour::Red);
        EXPECT_FALSE(IsPortOpen(rig.core.link));
        EXPECT_EQ(serialCheckFields(rig.port), (QList<QByteArray>{"0", "0"}));
    }
}

// The UI thread never waits for the device: with a job holding the device, its
// event loop keeps turning, and a device change is applied once the job ends.
TEST(ProgramControlTest, ADeviceChangeWhileTheDeviceIsBusyLeavesTheEventLoopRunning)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    rig.log->clear();
    DeviceHold hold(rig.core.link);

    c.chooseDevice(1);
    bool turned = false;
    QMetaObject::invokeMethod(
        &c, [&] { turned = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return turned; }, Timeout));
    EXPECT_TRUE(rig.log->events().isEmpty());
    EXPECT_EQ(rig.stored("TA"), DeviceB);

    hold.release();
    rig.settle();
    EXPECT_EQ(rig.portOps(), (QList<Op>{Op::Close, Op::Open}));
    EXPECT_EQ(rig.log->events().last().bytes, DeviceB.toUtf8());
}

TEST(ProgramControlTest, CloseSavesStopsTheServersAndThenClosesThePort)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    c.Settings.stUser1 = QStringLiteral("kept");
    QSignalSpy closed(&c, &ProgramControl::closed);
    c.close();
    rig.settle();

    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(c.isClosed());
    EXPECT_EQ(rig.stored("U1"), "kept");
    EXPECT_FALSE(c.servers().discoveryListening());
    EXPECT_FALSE(c.servers().commandServerListening());
    EXPECT_EQ(rig.log->events().last().op, Op::Close);
    EXPECT_FALSE(loopback::heldByThisProcess(rig.port));
}

TEST(ProgramControlTest, ASecondCloseDoesNothing)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    rig.log->clear();
    QSignalSpy closed(&c, &ProgramControl::closed);
    c.close();
    c.close();
    rig.settle();

    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(rig.portOps(), QList<Op>{Op::Close});
}

// A handler held in a blocking message box keeps the command server stopping.
struct HeldHandler
{
    explicit HeldHandler(ControlRig &rig)
    {
        rig.messages.whileBlocking = [this] {
            // Only the handler's box stays open; a later one, for a start on a port
            // that another program took meanwhile, closes at once.
            if (boxHeld.exchange(true))
                return;
            inBox.release();
            closeBox.acquire();
        };
        rig.log->failOn(Op::RtsOn);
        client.connectToHost(QHostAddress::LocalHost, rig.port);
        if (client.waitForConnected(Timeout))
            client.write("SETUP;XOVER;1\n");
        held = QTest::qWaitFor([&] { return inBox.tryAcquire(); }, Timeout);
    }
    ~HeldHandler() { release(); }
    // Closes the box: the handler ends.
    void release()
    {
        if (!std::exchange(released, true))
            closeBox.release();
    }

    std::atomic<bool> boxHeld = false;
    QSemaphore inBox;
    QSemaphore closeBox;
    QTcpSocket client;
    bool held = false;
    bool released = false;
};

// Once a close has begun, a change of the address or the port is saved but
// starts no server, neither while the stop runs nor after it.
TEST(ProgramControlTest, AChangeAfterACloseBeganRestartsNothing)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    HeldHandler handler(rig);
    ASSERT_TRUE(handler.held);
    QSignalSpy closed(&c, &ProgramControl::closed);
    c.close();
    const quint16 during = loopback::sharedPortCandidate();
    c.chooseAddress(1);
    c.setPortText(QString::number(during));

    handler.release();
    ASSERT_TRUE(closed.wait(Timeout));
    const quint16 after = loopback::sharedPortCandidate();
    c.chooseAddress(2);
    c.setPortText(QString::number(after));

    EXPECT_FALSE(c.servers().commandServerListening());
    EXPECT_FALSE(c.servers().discoveryListening());
    EXPECT_EQ(rig.stored("PO"), QString::number(after));
    EXPECT_FALSE(loopback::heldByThisProcess(during));
    EXPECT_FALSE(loopback::heldByThisProcess(after));
}

// A restart waits for a handler held in a blocking message box without blocking
// this thread; a change and a close that come meanwhile are taken once it is
// done: nothing listens afterwards, the port is closed last, and nothing was freed
// under a running stop.
TEST(ProgramControlTest, ACloseDuringARestartIsTakenOnceTheRestartIsDone)
{
    ControlRig rig;
    ProgramControl &c = rig.createAndActivate();
    HeldHandler handler(rig);
    ASSERT_TRUE(handler.held);

    const quint16 next = loopback::startOnSharedPort(rig.messages, [&](quint16 port) {
        c.setPortText(QString::number(port));
        // Discovery moves at once; the command server waits for the handler.
        return c.servers().discoveryPort() == port;
    });
    ASSERT_NE(next, 0);
    c.chooseAddress(1);
    QSignalSpy closed(&c, &ProgramControl::closed);
    c.close();
    EXPECT_FALSE(c.isClosed());
    EXPECT_FALSE(c.servers().commandServerListening());

    handler.release();
    ASSERT_TRUE(closed.wait(Timeout));
    rig.settle();
    EXPECT_FALSE(c.servers().commandServerListening());
    EXPECT_FALSE(c.servers().discoveryListening());
    EXPECT_EQ(rig.log->events().last().op, Op::Close);
    EXPECT_EQ(rig.stored("PO"), QString::number(next));
    EXPECT_EQ(rig.stored("IP"), "127.0.0.2");
    EXPECT_FALSE(loopback::heldByThisProcess(next));
}

} // namespace
