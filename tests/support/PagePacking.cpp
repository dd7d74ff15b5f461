/*
 * Writes the five head bytes, then each group of seven data bytes and its carrier, then F7; the id
 * and the data bytes are masked to seven bits.
 */
#include "PagePacking.h"

QByteArray PackSettingsPage(quint8 deviceId, QByteArrayView unpacked)
{
    QByteArray raw = QByteArray::fromHex("F0002032");
    raw.append(char(deviceId & 0x7F));
    for (qsizetype group = 0; group < unpacked.size(); group += 7) {
        quint8 carrier = 0;
        for (int k = 0; k < 7; ++k) {
            const quint8 byte = group + k < unpacked.size() ? quint8(unpacked[group + k]) : 0;
            raw.append(char(byte & 0x7F));
            // Example: data byte 0x85 at k = 2 is written as 0x05 and sets carrier bit 2 (0x04).
            if (byte & 0x80)
                carrier |= quint8(1u << k);
        }
        raw.append(char(carrier));
    }
    raw.append(char(0xF7));
    return raw;
}
