#include "FrameText.h"

#include <algorithm>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

QString FrameHeadOf(const QString &deviceId)
{
    return QLatin1String(FrameStart) + deviceId + QLatin1String(ModelByte);
}

std::optional<uint> ElementValue(QStringView digits)
{
    // Hex digits only: the number parser would also take a sign, "0x" or blanks.
    if (digits.isEmpty() || !std::ranges::all_of(digits, isHexDigit))
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? std::optional(value) : std::nullopt;
}

QString ByteElement(quint8 value)
{
    return ByteToHex(value) + QLatin1Char(' ');
}

QString ByteToHex(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString WordToHex(quint16 value)
{
    return QStringLiteral("$%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString ByteToDollarHex(quint8 value)
{
    return QLatin1Char('$') + ByteToHex(value);
}

QString ValueToHexPair(quint16 value)
{
    const quint8 high = (value >> 7) & 0x7F;
    const quint8 low = value & 0x7F;
    return ByteElement(high) + ByteElement(low);
}

QString IntToHexPair(quint16 value)
{
    return ValueToHexPair(value);
}

QString GainToHexPair(float gain)
{
    const float clamped = std::clamp(gain, -15.0f, 15.0f);
    // Computed exactly, then rounded once to single precision and truncated: the
    // device's values for gains a hair below a whole tenth depend on this order.
    const float y = static_cast<float>(static_cast<double>(clamped) * 10.0 + 150.0);
    return ValueToHexPair(static_cast<quint16>(y));
}

float GainOfTenths(qint32 tenths)
{
    return static_cast<float>(tenths) / 10.0f;
}

QByteArray HexTextToBytes(const QString &frameText)
{
    QByteArray bytes;
    QString element;
    for (const QChar c : frameText) {
        if (c != QLatin1Char(' ')) {
            element += c;
            continue;
        }
        // A value that fits the one byte it becomes: 1FF must not wrap to FF.
        const std::optional<uint> value = ElementValue(element);
        if (!value || *value > 0xFF)
            throw FrameTextError("'" + element.toStdString() + "' is not a valid hex element");
        bytes.append(static_cast<char>(*value));
        element.clear();
    }
    return bytes;
}

QString DeviceNumberText(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return {};
    return QString::number(deviceId.left(2).toInt(nullptr, 16) + 1);
}

QByteArray DeviceIdLabel(const QString &deviceId)
{
    return "DCX Id <" + DeviceNumberText(deviceId).toLatin1() + '>';
}
