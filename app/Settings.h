#pragma once

#include "Messages.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The port both servers use unless the user chose another.
inline constexpr quint16 DefaultPort = 40000;

// The port number a text from the user or the settings file gives, if it is one
// (0 to 65535, in any form the strict conversion takes).
std::optional<quint16> PortFromText(const QString &text);

// The user's choices that persist between runs.
struct tinidata
{
    qint32 byComPort = 0; // position of the serial device in the list when chosen
    quint16 wTCPIPPort = DefaultPort;
    QString stPassword; // not stored
    QString stUser1;    // loaded and saved back unchanged
    QString stmacOSCOMPort;
    QString stIPAddress;
    quint8 bSkinIndex = 0; // not stored
    qint32 iIPComboxIndex = 0;

    bool operator==(const tinidata &) const = default;
};

// Documents/Sorvane/ini2.dat, or empty when the platform reports no Documents
// folder (then every save fails and every load gives the defaults).
QString DefaultSettingsPath();

// Moves a tinidata to and from the settings file. Each call reads the whole file
// afresh, so keys and sections written by others survive a save. The folder is
// never created: while it is missing, loads give the defaults and saves fail.
// Failures are told through messages and go no further. UI thread only.
class SettingsFile
{
public:
    SettingsFile(QString path, Messages &messages);

    const QString &path() const { return m_path; }

    // Reads the six stored fields; a key that is absent, or a number that does not
    // parse, gives its default. An unreadable file leaves `settings` unchanged.
    void LoadSettings(tinidata &settings);
    // Writes the six stored fields; the file is replaced whole or not at all.
    void SaveSettings(const tinidata &settings);

private:
    QString m_path;
    Messages &m_messages;
};
