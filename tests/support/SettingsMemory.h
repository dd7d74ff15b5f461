#pragma once

#include "PagePacking.h"

#include <QByteArray>

// The processor's unpacked settings as two pages, set value by value and packed
// into dumps the way the processor sends them.
class SettingsMemory
{
public:
    // b: one byte, read back without bit 7. m: one byte, all 8 bits. w: a word,
    // low byte at the offset, high byte after it.
    enum class Shape { b, m, w };

    SettingsMemory();

    // Writes the value's low 8 bits (16 for w) at the page's unpacked offset.
    void set(int page, int offset, Shape shape, quint32 value);
    quint8 byte(int page, int offset) const;

    // The dump of one page for device id `id`.
    QByteArray packedPage(int page, quint8 id) const;

    QByteArray page0;
    QByteArray page1;

private:
    QByteArray &bytes(int page);
    const QByteArray &bytes(int page) const;
};
