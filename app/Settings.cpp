/*
 * Moves the six persisted fields of tinidata to and from the General section of an INI file, with
 * numbers converted by the strict conversion. A load falls back field by field: a missing key or a
 * bad number gives the default, and a port that is out of range gives DefaultPort. A save loads
 * the file first and then sets each key. Each failure is reported through Messages: as a warning
 * on load, as an error on save.
 */
#include "Settings.h"

#include "IniFile.h"
#include "StrictInt.h"

#include <QStandardPaths>

namespace {

const QString Section = QStringLiteral("General");

namespace Key {
const QString IP = QStringLiteral("IP");
const QString IL = QStringLiteral("IL");
const QString PO = QStringLiteral("PO");
const QString U1 = QStringLiteral("U1");
const QString TA = QStringLiteral("TA");
const QString TB = QStringLiteral("TB");
} // namespace Key

QString readText(const IniFile &ini, const QString &key)
{
    return ini.value(Section, key).value_or(QString());
}

qint32 readInt(const IniFile &ini, const QString &key, qint32 fallback)
{
    const auto text = ini.value(Section, key);
    if (!text)
        return fallback;
    // A key that is present but not strictly numeric is treated the same as an absent one.
    return StrictToInt(*text).value_or(fallback);
}

// The default is the port a user expects when the stored one is unusable.
quint16 readPort(const IniFile &ini)
{
    return PortFromText(readText(ini, Key::PO)).value_or(DefaultPort);
}

} // namespace

std::optional<quint16> PortFromText(const QString &text)
{
    // A number outside 0..65535 would wrap to some other port.
    const std::optional<qint32> port = StrictToInt(text);
    // For example, "70000" parses, but a cast would wrap it to port 4464, so it is rejected.
    if (!port || *port < 0 || *port > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(*port);
}

QString DefaultSettingsPath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Appending to an empty location would yield a path at the filesystem root, so the path stays
    // empty.
    if (documents.isEmpty())
        return {};
    return documents + QStringLiteral("/Sorvane/ini2.dat");
}

SettingsFile::SettingsFile(QString path, Messages &messages)
    : m_path(std::move(path))
    , m_messages(messages)
{}

void SettingsFile::LoadSettings(tinidata &settings)
{
    IniFile ini;
    // Returning before any assignment leaves every field of settings as it was.
    if (!ini.loadFile(m_path)) {
        m_messages.ShowMessageDlg(
            QStringLiteral("Can not read app configuration file. Restart the app"),
            MessageKind::Warning);
        return;
    }
    settings.stIPAddress = readText(ini, Key::IP);
    settings.iIPComboxIndex = readInt(ini, Key::IL, 0);
    settings.wTCPIPPort = readPort(ini);
    settings.stUser1 = readText(ini, Key::U1);
    settings.stmacOSCOMPort = readText(ini, Key::TA);
    settings.byComPort = readInt(ini, Key::TB, 0);
}

void SettingsFile::SaveSettings(const tinidata &settings)
{
    // Read first: keys and sections that others wrote must survive the save.
    IniFile ini;
    // The && chain stops at the first failure: no save follows an empty path, a failed load or a
    // failed set.
    const bool saved = !m_path.isEmpty() && ini.loadFile(m_path) &&
                       ini.setValue(Section, Key::IP, settings.stIPAddress) &&
                       ini.setValue(Section, Key::IL, QString::number(settings.iIPComboxIndex)) &&
                       ini.setValue(Section, Key::PO, QString::number(settings.wTCPIPPort)) &&
                       ini.setValue(Section, Key::U1, settings.stUser1) &&
                       ini.setValue(Section, Key::TA, settings.stmacOSCOMPort) &&
                       ini.setValue(Section, Key::TB, QString::number(settings.byComPort)) &&
                       ini.saveFile(m_path);
    if (!saved)
        m_messages.ShowMessageDlg(QStringLiteral("Can not write app configuration!"),
                                  MessageKind::Error);
}
