/*
 * Formats a value for a reply. It is rounded to a whole number, shown plainly up to 9999, and
 * otherwise shown as a mantissa of up to four digits with a power of ten.
 */
#include "ValueText.h"

#include <QLocale>
#include <cmath>

namespace {

constexpr qint64 LargestPlain = 9999;
constexpr int SignificantDigits = 4;

QString exponentForm(qint64 value)
{
    int exponent = int(QString::number(value).size()) - 1;
    qint64 divisor = 1;
    for (int i = SignificantDigits - 1; i < exponent; ++i)
        divisor *= 10;
    // For 10245, the exponent is 4 and the divisor 10, so the mantissa is 1025, giving "1.025E4".
    qint64 mantissa = (value + divisor / 2) / divisor; // a fifth digit of 5 rounds up
    // 99996 rounds to 10000, which becomes 1000 with exponent 5 and is shown as "1E5".
    if (mantissa >= 10000) {
        mantissa /= 10;
        ++exponent;
    }
    QString digits = QString::number(mantissa);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString text = digits.left(1);
    if (digits.size() > 1)
        text += QLocale().decimalPoint() + digits.mid(1);
    return text + QLatin1Char('E') + QString::number(exponent);
}

} // namespace

QString ValueText(float value)
{
    const qint64 whole = std::llround(value);
    const QString text = whole <= LargestPlain ? QString::number(whole) : exponentForm(whole);
    return text + QLatin1Char(':');
}
