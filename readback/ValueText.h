#pragma once

#include <QString>

// A value as it enters a reply line, ':' included: 0 to 9999 as plain digits;
// larger values, which four digits cannot show, in the exponent form 1.024E4
// (four significant digits, trailing zeros dropped), with the decimal separator
// of the user's locale.
QString ValueText(float value);
