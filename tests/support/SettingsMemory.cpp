/*
 * Holds both pages of unpacked settings as bytes and stores values in them by shape; any page
 * number other than 0 selects page 1.
 */
#include "SettingsMemory.h"

#include <stdexcept>

SettingsMemory::SettingsMemory()
    : page0(UnpackedPage0Size, '\0')
    , page1(UnpackedPage1Size, '\0')
{}

void SettingsMemory::set(int page, int offset, Shape shape, quint32 value)
{
    QByteArray &target = bytes(page);
    // A w value takes two bytes, low first: 0x1234 at offset 10 puts 0x34 at 10 and 0x12 at 11;
    // other shapes write only the low byte.
    const int last = shape == Shape::w ? offset + 1 : offset;
    if (offset < 0 || last >= target.size())
        throw std::out_of_range("unpacked offset beyond the page");
    target[offset] = char(value & 0xFF);
    if (shape == Shape::w)
        target[offset + 1] = char((value >> 8) & 0xFF);
}

quint8 SettingsMemory::byte(int page, int offset) const
{
    return quint8(bytes(page).at(offset));
}

QByteArray SettingsMemory::packedPage(int page, quint8 id) const
{
    return PackSettingsPage(id, bytes(page));
}

QByteArray &SettingsMemory::bytes(int page)
{
    return page == 0 ? page0 : page1;
}

const QByteArray &SettingsMemory::bytes(int page) const
{
    return page == 0 ? page0 : page1;
}
