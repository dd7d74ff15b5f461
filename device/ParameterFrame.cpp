#include "ParameterFrame.h"

#include "DeviceLink.h"
#include "FrameText.h"
#include "SendFrame.h"

namespace {

constexpr const char *ParameterChangeFunction = "20 ";
constexpr qsizetype ElementSize = 3;
// "F0 00 20 32 " + id + "0E "
constexpr qsizetype HeadSize = 18;
constexpr qsizetype HeadIdOffset = 12;

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// `count` elements of two upper-case hex digits and a blank, each below 80: the
// data bytes of a frame must never look like a frame start or end.
bool isDataElements(QStringView text, qsizetype count)
{
    if (text.size() != count * ElementSize)
        return false;
    for (qsizetype i = 0; i < text.size(); i += ElementSize) {
        const QChar high = text[i];
        if (high < QLatin1Char('0') || high > QLatin1Char('7') || !isHexDigit(text[i + 1]) ||
            text[i + 2] != QLatin1Char(' '))
            return false;
    }
    return true;
}

void checkHead(const QString &frameHead)
{
    if (frameHead.size() == HeadSize - ElementSize)
        throw NoDeviceSelected();
    if (frameHead.size() != HeadSize ||
        !isDataElements(QStringView(frameHead).mid(HeadIdOffset, ElementSize), 1))
        throw FrameTextError("malformed device id in '" + frameHead.toStdString() + "'");
}

void checkChange(const ParameterChange &change)
{
    if (!isDataElements(change.channel, 1) || !isDataElements(change.code, 1) ||
        !isDataElements(change.value, 2))
        throw FrameTextError("malformed parameter change '" +
                             (change.channel + change.code + change.value).toStdString() + "'");
}

} // namespace

QString ParameterCode(quint8 code)
{
    return ByteToHex(code) + QLatin1Char(' ');
}

QString IntegerValue(qint32 value)
{
    return IntToHexPair(static_cast<quint16>(value));
}

QString FlagValue(bool on)
{
    return IntToHexPair(on ? 1 : 0);
}

QString ParameterChangeFrame(const QString &frameHead,
                             std::initializer_list<ParameterChange> changes)
{
    checkHead(frameHead);
    if (changes.size() < 1 || changes.size() > MaxParameterChanges)
        throw FrameTextError("a parameter-change frame carries one to three changes");

    QString text = frameHead + QLatin1String(ParameterChangeFunction) +
                   ParameterCode(static_cast<quint8>(changes.size()));
    for (const ParameterChange &change : changes) {
        checkChange(change);
        text += change.channel + change.code + change.value;
    }
    return text + QLatin1String(FrameEnd);
}

void SendParameterChanges(const DeviceLink &link, SerialPort &port,
                          std::initializer_list<ParameterChange> changes)
{
    SendFrame(port, ParameterChangeFrame(link.FrameHead(), changes), link.rtsSettle);
}
