#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The one conversion for numbers from clients, the port field and the settings
// file: optional leading blanks, an optional sign, then decimal digits, or hex
// digits after $, x or 0x (either case of the x). Nothing may follow the digits
// and the value must fit a signed 32-bit integer.
std::optional<qint32> StrictToInt(QByteArrayView text);
std::optional<qint32> StrictToInt(const QString &text);
