#include "ValueReader.h"

namespace {

const CharSet FieldDelimiter = MakeCharSet(";");

qint32 decimal(const QString &field)
{
    bool ok = false;
    const qint32 value = field.toInt(&ok, 10);
    if (!ok)
        throw DescriptorError("'" + field.toStdString() + "' is not a valid integer value");
    return value;
}

// Offsets are 16 bits wide; one that lies beyond the page names no byte.
quint8 byteAt(const QByteArray &page, const QString &field)
{
    const quint16 offset = quint16(decimal(field));
    if (offset >= page.size())
        throw DescriptorError("raw offset " + std::to_string(offset) + " lies beyond the page");
    return quint8(page[offset]);
}

// Bit 7 of the low byte travels in a carrier byte; a bit number beyond the
// carrier's eight bits restores nothing.
quint8 restored(quint8 low, quint8 carrier, quint8 bit)
{
    const bool carried = bit < 8 && (carrier >> bit) & 1;
    return quint8((low & 0x7F) | (carried ? 0x80 : 0));
}

} // namespace

CharSet MakeCharSet(std::string_view characters)
{
    CharSet set;
    for (const char c : characters)
        set.set(quint8(c));
    return set;
}

QString NextField(QStringView text, quint8 &position, const CharSet &delimiters)
{
    if (text.isEmpty() || position == 0 || position > text.size())
        return {};
    const quint8 bound = quint8(text.size());
    QString field;
    for (int i = position; i <= bound; ++i) {
        const char16_t c = text[i - 1].unicode();
        if (c <= 0xFF && delimiters.test(c)) {
            position = quint8(i + 1);
            return field;
        }
        field += QChar(c);
    }
    position = quint8(text.size() + 2);
    return field;
}

float ReadParamValue(QStringView descriptor, QString &label, const PageBytes &pages)
{
    quint8 position = 1;
    auto next = [&] { return NextField(descriptor, position, FieldDelimiter); };

    label = next();
    const bool longPage = quint8(decimal(next())) == 0;
    const QByteArray &page = longPage ? pages.DumpBufferLong : pages.DumpBufferShort;
    const quint8 low = byteAt(page, next());
    decimal(next());

    quint8 carrier = 0;
    quint8 bit = 0;
    if (const QString field = next(); !field.isEmpty()) {
        carrier = byteAt(page, field);
        bit = quint8(decimal(next()));
    }
    quint8 high = 0;
    if (const QString field = next(); !field.isEmpty()) {
        high = byteAt(page, field);
        decimal(next());
    }
    // The high byte is taken whole: only the low byte has a carrier bit.
    return float(high * 256 + restored(low, carrier, bit));
}
