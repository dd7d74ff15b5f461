/*
 * Tests SendEqBand and SendDynamicEq against the fake port in ServicesRig. Each test reads the
 * code byte at index 9 of every written frame, or compares whole frames.
 */
#include "EqualiserBuilders.h"
#include "support/ServicesRig.h"

#include <gtest/gtest.h>

namespace {

// The codes of the frames that one band call sends, in order.
QList<quint8> codesOf(const QList<QByteArray> &writes)
{
    QList<quint8> codes;
    for (const QByteArray &frame : writes)
        codes.push_back(quint8(frame.at(9)));
    return codes;
}

// Band b's codes start at 13 + 5 (b - 1): frequency, Q, gain, type, slope.
TEST(SendEqBand, AddressesTheCodesOfEachOfTheNineBands)
{
    ServicesRig rig;
    for (qint32 band = 1; band <= 9; ++band) {
        // For band 3, 0x13 + 10 gives base 0x1D. For band 9, the base is 0x3B.
        const quint8 base = quint8(0x13 + 5 * (band - 1));
        for (const qint32 type : {1, 0}) {
            rig.port->clear();
            SendEqBand(rig.link, {}, "02 ", true, band, 300, 150, 7, type);
            QList<quint8> expected = {base, quint8(base + 2), quint8(base + 3),
                                      quint8(type == 1 ? base + 1 : base + 4)};
            // Only band 1 sends a fifth frame, with code 6.
            if (band == 1)
                expected.push_back(0x06);
            EXPECT_EQ(codesOf(rig.port->writes()), expected) << band << " type " << type;
        }
    }
}

TEST(SendEqBand, ABandOutsideOneToNineSendsNothingEvenWithoutADevice)
{
    ServicesRig rig;
    rig.link.setDeviceId({});
    for (const qint32 band : {0, -1, 10, 1 << 30})
        EXPECT_NO_THROW(SendEqBand(rig.link, {}, "05 ", true, band, 1, 1, 1, 1)) << band;
    // No event at all means the band is rejected before the missing device selection could raise
    // NoDeviceSelected.
    EXPECT_TRUE(rig.port->events().isEmpty());
}

TEST(SendDynamicEq, AnyNonZeroModeSendsTheSecondSet)
{
    ServicesRig rig;
    SendDynamicEq(rig.link, {}, 7, "04 ", true, 1, 1, 1, 1, 5, 6, 8, 9);
    EXPECT_EQ(rig.port->writes(),
              (QList<QByteArray>{QByteArray::fromHex("F0002032000E2002040C0005040B0006F7"),
                                 QByteArray::fromHex("F0002032000E200204090008040A0009F7")}));
}

} // namespace
