/*
 * Drives the program through its phases. start loads the settings and fills the device and address
 * choices. The first activate while StartupPending starts the servers and opens the stored serial
 * device. close saves, stops the servers, and closes the port once they report stopped. In
 * between, the user's choices update Settings, save them, and restart the servers or change the
 * device. The window reads the shared Settings, the two Choices lists and portText whenever
 * choicesChanged is emitted.
 */
#include "ProgramControl.h"

#include "Core.h"
#include "Messages.h"
#include "PortControl.h"

ProgramControl::ProgramControl(Core &core, ProgramSeams seams, QObject *parent)
    : QObject(parent)
    , m_core(core)
    , m_seams(std::move(seams))
    , m_settingsFile(m_seams.settingsPath, m_seams.messages)
{
    // The callbacks read the address list and the selection live, and store and save an address
    // whenever the servers report one.
    m_servers = std::make_unique<NetworkServers>(NetworkServers::Context{
        m_core.lamps, m_seams.messages, m_core.requestHandler(), [this] { return addresses.items; },
        [this] { return addresses.current(); },
        [this](const QString &address) {
            Settings.stIPAddress = address;
            SaveSettings();
        }});
}

ProgramControl::~ProgramControl() = default;

void ProgramControl::LoadSettings()
{
    m_settingsFile.LoadSettings(Settings);
}

void ProgramControl::SaveSettings()
{
    m_settingsFile.SaveSettings(Settings);
}

void ProgramControl::start()
{
    StartupPending = true;
    LoadSettings();
    // Saving straight after loading writes the completed settings back to the file.
    SaveSettings();

    devices.items = m_seams.serialDevices();
    devices.enabled = !devices.items.isEmpty();
    // Index -1 means no selection when no serial device was found.
    devices.index = devices.items.isEmpty() ? -1 : 0;

    FillLocalAddresses();
    if (!addresses.items.isEmpty()) {
        selectStoredAddress();
        portText = QString::number(Settings.wTCPIPPort);
        m_core.link.setDeviceId(QStringLiteral("00 "));
    } else {
        m_seams.messages.ShowMessageDlg(
            QStringLiteral("Can not find any IP address of this computer"), MessageKind::Error);
        m_core.lamps.BlinkNetworkLed(LampMode::RedFull);
        m_core.lamps.BlinkDeviceLed(LampMode::RedFull);
        m_core.lamps.BlinkRS232Led(LampMode::RedFull);
    }
    emit choicesChanged();
}

void ProgramControl::FillLocalAddresses()
{
    addresses.items = m_seams.localAddresses();
    // Nothing is selected until creation chooses the stored address.
    addresses.index = -1;
}

void ProgramControl::selectStoredAddress()
{
    // A stored index past the end of the list selects the first entry silently. Otherwise the
    // stored address text decides, and the index is taken from where it is found. An address that
    // is not in the list falls back to the first entry with a warning.
    if (Settings.iIPComboxIndex >= addresses.items.size()) {
        addresses.index = 0;
        return;
    }
    Settings.iIPComboxIndex = int(addresses.items.indexOf(Settings.stIPAddress));
    if (Settings.iIPComboxIndex >= 0) {
        addresses.index = Settings.iIPComboxIndex;
        return;
    }
    addresses.index = 0;
    Settings.iIPComboxIndex = 0;
    m_seams.messages.ShowMessageDlg(
        QStringLiteral("Default IP not found. Set the first one. Please check!"),
        MessageKind::Warning);
}

void ProgramControl::activate()
{
    if (!StartupPending)
        return;
    // Cleared before the work starts, so a second activation arriving meanwhile returns at once.
    StartupPending = false;
    LoadSettings();
    startServers();
    OpenSerialPort();
    m_core.lamps.BlinkDeviceLed(LampMode::YellowFull);
    m_core.lamps.BlinkNetworkLed(LampMode::RedFull);
}

void ProgramControl::startServers()
{
    // Servers are not restarted once close has begun.
    if (!m_closing)
        m_servers->StartNetworkServers(Settings.stIPAddress, Settings.wTCPIPPort);
}

void ProgramControl::OpenSerialPort()
{
    m_core.lamps.setColour(Lamp::LEDRS232, LampColour::Red);
    const QString name = Settings.stmacOSCOMPort;
    const int found = int(devices.items.indexOf(name));
    // An empty or unlisted device name leaves the RS232 lamp red and shows which name was missing.
    if (name.isEmpty() || found < 0) {
        m_core.texts.setText(StatusText::lbCOMPort,
                             (QStringLiteral("RS232 port not found: ") + name).toUtf8());
        return;
    }
    // Selecting another entry is a device change: the port closes first.
    if (devices.index != found) {
        storeDevice(found);
        emit choicesChanged();
        PostClosePort(m_core.link);
    }
    ::OpenSerialPort(m_core.link, name);
}

void ProgramControl::chooseDevice(int index)
{
    // Ignored before the first activation and for an index outside the list.
    if (StartupPending || index < 0 || index >= devices.items.size())
        return;
    storeDevice(index);
    ChangeSerialDevice(m_core.link, Settings.stmacOSCOMPort);
}

void ProgramControl::storeDevice(int index)
{
    devices.index = index;
    Settings.stmacOSCOMPort = devices.current();
    Settings.byComPort = index;
    m_core.texts.setText(StatusText::lbCOMPort,
                         (QStringLiteral("RS232: ") + Settings.stmacOSCOMPort).toUtf8());
    SaveSettings();
}

void ProgramControl::chooseAddress(int index)
{
    if (StartupPending)
        return;
    addresses.index = index;
    Settings.stIPAddress = addresses.current();
    Settings.iIPComboxIndex = index;
    startServers();
    SaveSettings();
}

void ProgramControl::setPortText(const QString &text)
{
    portText = text;
    if (StartupPending)
        return;
    // A valid port is saved first and then the servers restart on it.
    if (const std::optional<quint16> port = PortFromText(text)) {
        Settings.wTCPIPPort = *port;
        SaveSettings();
        startServers();
        return;
    }
    m_seams.messages.ShowMessageDlg(QStringLiteral("Wrong port value! Default value e.g. 40000"),
                                    MessageKind::Error);
    // Putting the default into the field is itself a change of the port.
    portText = QString::number(m_seams.defaultPort);
    // Emitted so the window shows the default before the recursive call applies it.
    emit choicesChanged();
    setPortText(portText);
}

void ProgramControl::close()
{
    // exchange returns the earlier value, so every call after the first returns here.
    if (std::exchange(m_closing, true))
        return;
    SaveSettings();
    // The port closes once no request can use it any more.
    connect(
        m_servers.get(), &NetworkServers::stopped, this,
        [this] {
            // The port is closed and closed is emitted only after the servers have stopped; the
            // single-shot connection makes this run once.
            PostClosePort(m_core.link);
            m_closed = true;
            emit closed();
        },
        Qt::SingleShotConnection);
    m_servers->stop();
}
