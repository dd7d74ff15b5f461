#pragma once

#include <QString>
#include <QStringView>

class SettingsPages;

// For channel "1" to "9" or "0", replaces the reply with "CLIEN;DEQ", the channel
// twice, ";" and the channel's ten dynamic-equaliser values. Any other channel
// leaves the reply as it is.
void DynEqReply(const SettingsPages &pages, QStringView channel, QString &reply);
