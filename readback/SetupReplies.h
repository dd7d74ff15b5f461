#pragma once

#include <QString>

class SettingsPages;

// "CLIEN;SET11;": output configuration, output and input stereo links, delay
// link, crossover link and input sum type.
QString OutputConfigReply(const SettingsPages &pages);
// "CLIEN;SETN1;": the name setting of outputs 1 to 6.
QString OutputNamesReply(const SettingsPages &pages);
// "CLIEN;SETS1;": the source of outputs 1 to 6.
QString OutputSourcesReply(const SettingsPages &pages);
