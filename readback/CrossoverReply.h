#pragma once

#include <QString>
#include <QStringView>

class SettingsPages;

// For channel "1" to "6" (outputs), replaces the reply with "CLIEN;XOV", the
// channel twice, ";" and the output's polarity, phase, high-pass type and
// frequency, low-pass type and frequency. Any other channel leaves the reply as
// it is.
void CrossoverReply(const SettingsPages &pages, QStringView channel, QString &reply);
