/*
 * Turns equaliser settings into parameter-change frames for one channel. Each builder looks up its
 * parameter codes in the tables below, encodes the values with IntegerValue or FlagValue, and
 * hands them to SendParameterChanges inside a single link.run job that also receives the request's
 * stop token. SendEqBand sends one single-change frame per value, while SendDynamicEq sends two
 * frames of several changes each, grouped by mode.
 */
#include "EqualiserBuilders.h"

#include "DeviceLink.h"
#include "ParameterFrame.h"

namespace {

constexpr quint8 EqOnCode = 0x06;

// The five parameter codes of one band; the band type decides whether the q code or the slope code
// carries the fourth value.
struct BandCodes
{
    quint8 frequency;
    quint8 q;
    quint8 gain;
    quint8 type;
    quint8 slope;
};

// Parameter codes of bands 1 to 9.
constexpr BandCodes Bands[] = {
    {0x13, 0x14, 0x15, 0x16, 0x17}, {0x18, 0x19, 0x1A, 0x1B, 0x1C}, {0x1D, 0x1E, 0x1F, 0x20, 0x21},
    {0x22, 0x23, 0x24, 0x25, 0x26}, {0x27, 0x28, 0x29, 0x2A, 0x2B}, {0x2C, 0x2D, 0x2E, 0x2F, 0x30},
    {0x31, 0x32, 0x33, 0x34, 0x35}, {0x36, 0x37, 0x38, 0x39, 0x3A}, {0x3B, 0x3C, 0x3D, 0x3E, 0x3F},
};

// The first dynamic-equaliser set is laid out like a band, on the codes 0E to 12.
constexpr BandCodes DynamicFirstSet = {0x0E, 0x0F, 0x10, 0x11, 0x12};
// On/off flag of the first dynamic set, sent in the same frame as that set's type and Q or slope.
constexpr quint8 DynamicFlagCode = 0x0D;

// Codes of the second dynamic-equaliser set, as its two frames send them.
constexpr quint8 DynamicSecondSet[2][2] = {{0x0C, 0x0B}, {0x09, 0x0A}};

// Type 1 takes a Q; every other type a shelving slope.
constexpr qint32 TypeWithQ = 1;

// Example: band 3 uses codes 1D to 21, so type 1 sends its value on 1E and type 2 sends it on 21.
quint8 qOrSlopeCode(const BandCodes &codes, qint32 type)
{
    return type == TypeWithQ ? codes.q : codes.slope;
}

} // namespace

void SendEqBand(DeviceLink &link, const std::stop_token &stop, const QString &Channel, bool EqOn,
                qint32 Band, qint32 Frequency, qint32 Gain, qint32 QOrSlope, qint32 BandType)
{
    // The check comes before any job is queued, so Band 0 or 10 returns at once without running a
    // job or sending a frame.
    if (Band < 1 || Band > qint32(std::size(Bands)))
        return;
    const BandCodes &codes = Bands[Band - 1];
    link.run(
        [&](SerialPort &port) {
            // Each value becomes its own one-change frame, and the frames go out in the order of
            // the calls below.
            const auto send = [&](quint8 code, const QString &value) {
                SendParameterChanges(link, port, {{Channel, ParameterCode(code), value}});
            };
            send(codes.frequency, IntegerValue(Frequency));
            send(codes.gain, IntegerValue(Gain));
            send(codes.type, IntegerValue(BandType));
            send(qOrSlopeCode(codes, BandType), IntegerValue(QOrSlope));
            // One flag serves all nine bands; band 1 carries it.
            if (Band == 1)
                send(EqOnCode, FlagValue(EqOn));
        },
        stop);
}

void SendDynamicEq(DeviceLink &link, const std::stop_token &stop, quint8 Mode,
                   const QString &Channel, bool Flag0D, qint32 Value0E, qint32 Value10,
                   qint32 Value0FOr12, qint32 Value11, qint32 Value0C, qint32 Value0B,
                   qint32 Value09, qint32 Value0A)
{
    const auto change = [&](quint8 code, const QString &value) {
        return ParameterChange{Channel, ParameterCode(code), value};
    };
    link.run(
        [&](SerialPort &port) {
            // Mode 0: the first frame carries the type, the Q or slope code it selects (0F for
            // type 1, 12 otherwise) and the flag; the second frame carries the frequency and the
            // gain.
            if (Mode == 0) {
                const BandCodes &set = DynamicFirstSet;
                SendParameterChanges(link, port,
                                     {change(set.type, IntegerValue(Value11)),
                                      change(qOrSlopeCode(set, Value11), IntegerValue(Value0FOr12)),
                                      change(DynamicFlagCode, FlagValue(Flag0D))});
                SendParameterChanges(link, port,
                                     {change(set.frequency, IntegerValue(Value0E)),
                                      change(set.gain, IntegerValue(Value10))});
            } else {
                // Any other mode: 0C and 0B go in one frame, then 09 and 0A in the next.
                SendParameterChanges(link, port,
                                     {change(DynamicSecondSet[0][0], IntegerValue(Value0C)),
                                      change(DynamicSecondSet[0][1], IntegerValue(Value0B))});
                SendParameterChanges(link, port,
                                     {change(DynamicSecondSet[1][0], IntegerValue(Value09)),
                                      change(DynamicSecondSet[1][1], IntegerValue(Value0A))});
            }
        },
        stop);
}
