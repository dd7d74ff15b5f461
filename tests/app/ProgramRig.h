#pragma once

#include "Core.h"
#include "IniFile.h"
#include "ProgramControl.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingMessages.h"
#include "support/SharedPort.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString DeviceA = QStringLiteral("/dev/ttyFakeA");
inline const QString DeviceB = QStringLiteral("/dev/ttyFakeB");

// What the program runs on in tests: a core on a fake port, fixed device and
// address lists, recorded messages and a settings file in a temporary folder.
struct ProgramRig
{
    using Op = FakePortLog::Op;

    QString settingsPath() const { return dir.filePath(QStringLiteral("ini2.dat")); }
    ProgramSeams seams()
    {
        return {[this] { return devices; }, [this] { return addresses; }, messages, settingsPath(),
                defaultPort};
    }

    void writeSettings(const QByteArray &general)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + general);
    }
    // Settings that start on this address and port with the device given.
    void writeStartSettings(const QByteArray &address, quint16 startPort,
                            const QByteArray &device = {})
    {
        port = startPort;
        writeSettings("IP=" + address + "\nPO=" + QByteArray::number(port) +
                      (device.isEmpty() ? QByteArray() : "\nTA=" + device) + "\n");
    }
    // The same on 127.0.0.1 and a port that is free now; for tests that do not
    // depend on the servers listening.
    void writeStartSettings(const QByteArray &device = {})
    {
        writeStartSettings("127.0.0.1", loopback::sharedPortCandidate(), device);
    }
    // Writes settings for this address, a fresh port and the first device, then
    // runs `start`, which must create and activate the program; tried again on
    // another port while the servers do not listen on it (another program took
    // it meanwhile). Afterwards `port` is the port they listen on. The core is
    // the same for every try: a test that checks what the activation alone leaves
    // in the lamps or the port log takes a new rig for each try instead.
    void startOnFreshPort(const QByteArray &address, const std::function<NetworkServers &()> &start)
    {
        port = loopback::startOnSharedPort([&](quint16 candidate) {
            messages.clear();
            writeStartSettings(address, candidate, DeviceA.toUtf8());
            NetworkServers &servers = start();
            settle();
            return servers.commandServerPort() == candidate && servers.discoveryPort() == candidate;
        });
        ASSERT_NE(port, 0) << "no port to start on";
    }
    QString stored(const QString &key) const
    {
        IniFile ini;
        EXPECT_TRUE(ini.loadFile(settingsPath()));
        return ini.value(QStringLiteral("General"), key).value_or(QStringLiteral("<absent>"));
    }

    // Returns once every device job queued so far has run.
    void settle()
    {
        core.link.run([](SerialPort &) {}, {});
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
    quint16 port = 0;
    // Where a refused port text falls back to: a port free now, so that tests
    // never listen on the program's fixed default.
    quint16 defaultPort = loopback::sharedPortCandidate();
};
