#pragma once

#include <QString>
#include <QStringView>

class SettingsPages;

// For channel "1" to "9" or "0", replaces the reply with "CLIEN;GLD", the channel
// twice, ";" and the channel's mute, gain, delay on, long delay, short delay,
// limiter on, limiter threshold and limiter release. Any other channel leaves the
// reply as it is.
void GainDelayReply(const SettingsPages &pages, QStringView channel, QString &reply);
