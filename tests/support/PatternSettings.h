#pragma once

#include "SettingsMemory.h"

#include <QByteArray>
#include <QList>

// Bytes whose neighbours differ and many of which carry bit 7: byte i is
// (37 i + seed) mod 256.
QByteArray PatternBytes(qsizetype size, quint8 seed);

// Settings whose unpacked byte L of page p is (37 L + 101 p + 5) mod 256, so the
// two pages differ too.
SettingsMemory PatternMemory();

// Read-back lines of the pattern settings, without the line end, worked out from
// the value tables apart from the reply builders.
QList<QByteArray> PatternLines();
