#pragma once

#include "CommandHandler.h"
#include "DeviceLink.h"
#include "FakeSerialPort.h"
#include "Lamps.h"
#include "RecordingMessages.h"
#include "Request.h"
#include "SettingsPages.h"
#include "StatusTexts.h"

#include <QList>
#include <memory>

// Everything a command row needs, around a recording fake port that is open and
// a link with device 1 selected.
struct ServicesRig
{
    ServicesRig()
    {
        link.run([](SerialPort &port) { port.open(QStringLiteral("/dev/fake")); }, {});
        link.setDeviceId(QStringLiteral("00 "));
        port->clear();
    }

    std::shared_ptr<FakePortLog> port = std::make_shared<FakePortLog>();
    Lamps lamps;
    StatusTexts texts;
    RecordingMessages messages;
    SettingsPages pages;
    DeviceLink link{[log = port] { return std::make_unique<FakeSerialPort>(log); }, lamps, texts,
                    pages};
    Services services{link, lamps, texts, messages, pages, QStringLiteral("2.7.0.0")};
};

// The lines a handler writes for one request line, at once and without its
// pause; none when it drops the connection.
inline QList<QByteArray> repliesTo(const CommandHandler &handler, const QByteArray &line)
{
    QList<QByteArray> written;
    handler.handleNow(line, [&](const QByteArray &reply) { written.push_back(reply); });
    return written;
}
