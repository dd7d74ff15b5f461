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
    // Where a refused port text falls back to.
    quint16 defaultPort = DefaultPort;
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

    // Loads and completes the settings and chooses the stored values; starts
    // nothing yet.
    void start();
    // The window became active: the first time, the servers start and the stored
    // device opens; later activations do nothing.
    void activate();
    // The user picked entry `index` of a list, or confirmed a port text.
    void chooseDevice(int index);
    void chooseAddress(int index);
    void setPortText(const QString &text);
    // Saves, stops the servers, then closes the port; `closed` when done. Only the
    // first call does anything.
    void close();
    bool isClosed() const { return m_closed; }

    void OpenSerialPort();
    void FillLocalAddresses();
    void LoadSettings();
    void SaveSettings();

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
