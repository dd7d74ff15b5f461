/*
 * Converts field i strictly to an integer, throwing ConversionError with the field text quoted
 * when it is not one; a field past the end is empty and so throws too.
 */
#include "Request.h"

#include "StrictInt.h"

qint32 Request::integer(int i) const
{
    const QByteArray text = field(i);
    if (const auto value = StrictToInt(QByteArrayView(text)))
        return *value;
    throw ConversionError("'" + text.toStdString() + "' is not a valid integer value");
}
