#pragma once

#include "NetworkServers.h"
#include "SerialDevices.h"
#include "Settings.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class Core;
class Messages;

// What the program takes from the computer; tests hand in fixed ones.
struct ProgramSeams
{
    SerialDeviceLister serialDevices;
    std::function<QStringList()> localAddresses;
    Messages &messages;
    QString settingsPath;
};

// A pick list of the window: its entries and the selected one.
struct Choices
{
    QStringList items;
    int index = -1;
    bool enabled = true;

    QString current() const
    {
        return index >= 0 && index < items.size() ? items[index] : QString();
    }
};

// What happens at start, on a change of the serial device, the address or the
// port, and at close. It holds the settings and the network servers and reaches
// the serial port only through jobs on the device thread, so it never waits for
// the device. The window shows its choices and hands it the user's; it has no
// widgets of its own. UI thread only.
class ProgramControl : public QObject
{
    Q_OBJECT
public:
    // The port field's text until creation puts the stored port in.
    static constexpr const char *DesignPortText = "edipport";

    ProgramControl(Core &core, ProgramSeams seams, QObject *parent = nullptr);
    ~ProgramControl() override;

    void FormCreate();
    // The first activation starts the servers and opens the stored device.
    void FormActivate();
    // The user picked entry `index` of a list, or confirmed a port text.
    void ComboBoxDeviceNameChange(int index);
    void cbIPChange(int index);
    void edIPPortChange(const QString &text);
    // Saves, stops the servers, then closes the port; `closed` when done.
    void FormClose();
    bool isClosed() const { return m_closed; }

    void OpenSerialPort();
    void FillLocalAddresses();
    void LoadSettings();
    void SaveSettings();
    // There is no log: whatever is handed in is dropped.
    void memoadd(const QString &text);

    NetworkServers &servers() { return *m_servers; }

    bool StartupPending = false;
    tinidata Settings;
    Choices devices;   // ComboBoxDeviceName
    Choices addresses; // cbIP
    QString portText = QString::fromLatin1(DesignPortText);

signals:
    // The program changed a list, a selection or the port text.
    void choicesChanged();
    void closed();

private:
    void selectStoredAddress();
    void storeDevice(int index);
    void startServers();

    Core &m_core;
    ProgramSeams m_seams;
    SettingsFile m_settingsFile;
    std::unique_ptr<NetworkServers> m_servers;
    bool m_closing = false;
    bool m_closed = false;
};
