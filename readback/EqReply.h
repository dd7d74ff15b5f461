#pragma once

#include <QString>
#include <QStringView>

class SettingsPages;

// For channel "1" to "9" or "0" and band "1" to "9", replaces the reply with
// "CLIEN;EEQ", band, channel, ";" and the band's equaliser on flag, frequency,
// gain, type, slope and Q. Any other pair leaves the reply as it is.
void EqReply(const SettingsPages &pages, QStringView channel, QStringView band, QString &reply);
