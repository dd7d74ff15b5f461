/*
 * Composes and checks the text of a parameter-change frame. The head must name a selected device
 * with one data element as its id, and each change must be exactly one channel element, one code
 * element and two value elements, all below 80. The frame is the head, function 20, a count
 * element, the changes in order and the end byte. SendParameterChanges takes the link's current
 * head when it composes, then sends the text on the given port.
 */
#include "ParameterFrame.h"

#include "DeviceLink.h"
#include "FrameText.h"

namespace {

constexpr const char *ParameterChangeFunction = "20 ";
constexpr qsizetype ElementSize = 3;
constexpr quint8 FirstNonDataByte = 0x80;

// `count` elements, each below 80 and written as ByteElement writes it: the data
// bytes of a frame must never look like a frame start or end.
bool isDataElements(QStringView text, qsizetype count)
{
    // The exact length is required, so "5 " or "005 " fails before any digit is read.
    if (text.size() != count * ElementSize)
        return false;
    for (qsizetype i = 0; i < text.size(); i += ElementSize) {
        const QStringView element = text.sliced(i, ElementSize);
        const std::optional<uint> value = ElementValue(element.first(ElementSize - 1));
        // Comparing with ByteElement rejects forms that parse but are not written that way: "0a "
        // reads as 10 but is not "0A ", and "0AX" has no blank.
        if (!value || *value >= FirstNonDataByte || element != ByteElement(quint8(*value)))
            return false;
    }
    return true;
}

void checkHead(const QString &frameHead)
{
    // This runs first so that an unselected device throws NoDeviceSelected, not the FrameTextError
    // that its empty id would otherwise cause.
    RequireDevice(frameHead);
    const QString start = QLatin1String(FrameStart);
    const QString model = QLatin1String(ModelByte);
    if (!frameHead.startsWith(start) || !frameHead.endsWith(model) ||
        !isDataElements(QStringView(frameHead).sliced(start.size()).chopped(model.size()), 1))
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

void RequireDevice(const QString &frameHead)
{
    if (frameHead == FrameHeadOf(QString()))
        throw NoDeviceSelected();
}

QString ParameterCode(quint8 code)
{
    return ByteElement(code);
}

QString IntegerValue(qint32 value)
{
    // The cast keeps the low 16 bits: -1 becomes 65535, which wraps to 16383 and is sent as "7F 7F
    // ".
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
    // With one to three changes, the count element written next is 01 to 03, always a valid data
    // byte.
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

void SendParameterChanges(DeviceLink &link, SerialPort &port,
                          std::initializer_list<ParameterChange> changes)
{
    link.send(port, ParameterChangeFrame(link.FrameHead(), changes));
}
