#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <bitset>
#include <stdexcept>
#include <string_view>

// A descriptor names one value in the settings pages by its fields, separated by
// ';': label; page; raw offset of the (low) byte; 0; [carrier offset; bit;
// [raw offset of the high byte; 0]].

// A descriptor field that is no decimal number, or an offset beyond the page.
class DescriptorError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A set of 8-bit characters.
using CharSet = std::bitset<256>;
CharSet MakeCharSet(std::string_view characters);

// Both pages as one reply sees them, while the pages' lock is held.
struct PageBytes
{
    const QByteArray &DumpBufferLong;
    const QByteArray &DumpBufferShort;
};

// The field that begins at the 1-based position; the position moves past the
// delimiter that ends it. The position is 8 bits wide: the walk ends at the
// text's length taken modulo 256, and a text that ends without a delimiter leaves
// the position at its length + 2 (modulo 256). Past the end (or at 0, where a
// wrapped position lands) the field is empty and the position stays.
QString NextField(QStringView text, quint8 &position, const CharSet &delimiters);

// The value that the descriptor names; label receives field 1. Throws
// DescriptorError.
float ReadParamValue(QStringView descriptor, QString &label, const PageBytes &pages);
