/*
 * Parses numbers by hand: skips leading blanks, takes one sign, switches to base 16 after $, x or
 * 0x, then accepts only digits of that base up to the end, summing in 64 bits and refusing
 * anything outside the qint32 range.
 */
#include "StrictInt.h"

#include <limits>

namespace {

int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A digit valid only in a larger base fails too: 'A' in base 10 gives -1.
    return v < base ? v : -1;
}

} // namespace

std::optional<qint32> StrictToInt(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    int base = 10;
    const QByteArrayView rest = text.sliced(i);
    if (rest.startsWith("$") || rest.startsWith("x") || rest.startsWith("X")) {
        base = 16;
        i += 1;
    } else if (rest.startsWith("0x") || rest.startsWith("0X")) {
        base = 16;
        i += 2;
    }

    // Catches text that ends after the sign or prefix, such as "-" or "$".
    if (i >= text.size())
        return std::nullopt;
    // One past the largest value is allowed so that the most negative one fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        // The cap is 2147483648, so value times 16 plus 15 cannot overflow 64 bits; "-2147483648"
        // passes and is negated, while "2147483648" is refused below.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

std::optional<qint32> StrictToInt(const QString &text)
{
    // Any character outside Latin-1 is no digit, so it fails the same way.
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return std::nullopt;
    return StrictToInt(QByteArrayView(text.toLatin1()));
}
