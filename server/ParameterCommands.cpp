/*
 * Builds the dispatch rows that turn the client's parameter commands into device frames. Six setup
 * rows are listed one by one; the channel rows are made by crossing each family of keys with its
 * handler, with the channel text looked up from the key's last three characters and bound into
 * each row's lambda when the table is built. Handlers read fields through Request::integer, which
 * throws ConversionError on a non-number, so the row ends before its Send call. All sends go
 * through the request's device link with its stop token.
 */
#include "ParameterCommands.h"

#include "EqualiserBuilders.h"
#include "FrameText.h"
#include "ParameterBuilders.h"
#include "StrictInt.h"

#include <span>

// Every row converts all the fields it uses, in ascending order, before it calls
// its builder: a field that is not a number ends the row with nothing sent.

namespace {

struct KeyEnding
{
    // The channel text keeps its trailing blank, like the filter type strings below.
    QByteArrayView ending;
    const char *channel;
};

// The last three characters of a channel key name the channel byte.
constexpr KeyEnding ChannelOfKeyEnding[] = {
    {"111", "05 "}, {"222", "06 "}, {"333", "07 "}, {"444", "08 "}, {"555", "09 "}, {"666", "0A "},
    {"AAA", "01 "}, {"BBB", "02 "}, {"CCC", "03 "}, {"000", "04 "}, {"SUM", "04 "}, {"SSS", "04 "},
};

// Each key is field 1 of its row and decides the channel: AAAAA ends in AAA, giving "01 ". The
// same key may appear in several tables, as AAAAA does here and in MuteKeys, because the families
// give them different groups.
constexpr QByteArrayView InputGainKeys[] = {"AAAAA", "BBBBB", "CCCCC"};
// DESUM ends in SUM and so gets "04 ", the same channel as keys ending in 000 or SSS.
constexpr QByteArrayView DelayKeys[] = {"DEAAA", "DEBBB", "DECCC", "DESUM"};
constexpr QByteArrayView MuteKeys[] = {"AAAAA", "BBBBB", "CCCCC", "SSSSS", "OU111",
                                       "OU222", "OU333", "OU444", "OU555", "OU666"};
constexpr QByteArrayView HighPassKeys[] = {"HP111", "HP222", "HP333", "HP444", "HP555", "HP666"};
constexpr QByteArrayView LowPassKeys[] = {"TP111", "TP222", "TP333", "TP444", "TP555", "TP666"};
constexpr QByteArrayView OutputSettingsKeys[] = {"PO111", "PO222", "PO333",
                                                 "PO444", "PO555", "PO666"};
constexpr QByteArrayView PhaseKeys[] = {"PH111", "PH222", "PH333", "PH444", "PH555", "PH666"};
constexpr QByteArrayView LimiterKeys[] = {"LI111", "LI222", "LI333", "LI444", "LI555", "LI666"};
constexpr QByteArrayView EqBandKeys[] = {"EQ111", "EQ222", "EQ333", "EQ444", "EQ555",
                                         "EQ666", "EQAAA", "EQBBB", "EQCCC", "EQ000"};
constexpr QByteArrayView DynamicEq1Keys[] = {"D1111", "D1222", "D1333", "D1444", "D1555",
                                             "D1666", "D1AAA", "D1BBB", "D1CCC", "D1000"};
constexpr QByteArrayView DynamicEq2Keys[] = {"D2111", "D2222", "D2333", "D2444", "D2555",
                                             "D2666", "D2AAA", "D2BBB", "D2CCC", "D2000"};

// One crossover builder serves both filters; this text tells it which one a row sets.
constexpr const char *HighPassType = "42 ";
constexpr const char *LowPassType = "44 ";

QString channelOfKey(QByteArrayView key)
{
    // The first ending that matches wins; no listed ending is a suffix of another, so each key has
    // one channel, e.g. HP333 gives "07 ".
    for (const KeyEnding &entry : ChannelOfKeyEnding)
        if (key.endsWith(entry.ending))
            return QLatin1String(entry.channel);
    // Every key of the tables has a listed ending; an empty channel would be
    // refused by the frame composer anyway.
    Q_ASSERT(false);
    return {};
}

// Any positive value counts as on, so 2 is on as well as 1; zero and negatives are off.
bool isOn(qint32 value)
{
    return value > 0;
}

// Only exactly 1 is true, so 2 is false here where isOn would say on.
bool isOne(qint32 value)
{
    return value == 1;
}

DeviceLink &linkOf(Request &r)
{
    return r.services.link;
}

// Rows of the setup page.

void crossoverLink(Request &r)
{
    // Field 2 is converted even though only its sign matters, so a non-number still ends the row.
    const bool on = isOn(r.integer(2));
    SendCrossoverLink(linkOf(r), r.stop, on);
}

void inputLink(Request &r)
{
    const qint32 value = r.integer(2);
    SendInputLink(linkOf(r), r.stop, value);
}

void inputSumMode(Request &r)
{
    const qint32 value = r.integer(2);
    SendInputSumMode(linkOf(r), r.stop, value);
}

void outputConfig(Request &r)
{
    const qint32 configuration = r.integer(2);
    // Dereferencing number relies on this row's usesNumber flag, which the dispatcher honours by
    // running it only when field 3 is a number.
    SendOutputConfig(linkOf(r), r.stop, configuration, isOn(*r.number));
}

void outputSource(Request &r)
{
    const qint32 output = r.integer(2);
    const qint32 source = r.integer(3);
    SendOutputSource(linkOf(r), r.stop, output, source);
}

void sumGain(Request &r)
{
    // A selector that is not a number addresses the sum's own gain.
    const qint32 selector = StrictToInt(QByteArrayView(r.field(2))).value_or(0);
    // Unlike every other row, a bad field 2 here does not end the row; field 3 is already known to
    // be a number through usesNumber.
    SendSumGain(linkOf(r), r.stop, selector, GainOfTenths(*r.number));
}

// Rows of one channel, named by the key.

using ChannelRow = void (*)(Request &, const QString &channel);

void channelGain(Request &r, const QString &channel)
{
    // Gain comes from field 3 alone, which the row's usesNumber flag makes a number.
    SendChannelGain(linkOf(r), r.stop, channel, GainOfTenths(*r.number));
}

void channelDelay(Request &r, const QString &channel)
{
    const bool on = isOn(r.integer(2));
    const qint32 delay = r.integer(3);
    SendChannelDelay(linkOf(r), r.stop, channel, on, delay);
}

void channelMute(Request &r, const QString &channel)
{
    SendChannelMute(linkOf(r), r.stop, channel, isOn(*r.number));
}

void crossoverFilter(Request &r, const QString &channel, const char *typeParameter)
{
    // Both fields are converted before the call, then narrowed to quint16, which keeps the low 16
    // bits: 70000 becomes 4464.
    const qint32 filterType = r.integer(2);
    const qint32 frequency = r.integer(3);
    SendCrossoverFilter(linkOf(r), r.stop, channel, QLatin1String(typeParameter),
                        quint16(filterType), quint16(frequency));
}

void highPass(Request &r, const QString &channel)
{
    crossoverFilter(r, channel, HighPassType);
}

void lowPass(Request &r, const QString &channel)
{
    crossoverFilter(r, channel, LowPassType);
}

void outputSettings(Request &r, const QString &channel)
{
    // Fields 2 to 6 are converted in order; polarity and both delay flags are set only by exactly
    // 1, and the delay is narrowed to quint16 while the gain stays a full qint32.
    const bool polarity = isOne(r.integer(2));
    const qint32 gainTenths = r.integer(3);
    const qint32 delay = r.integer(4);
    const bool delayOn = isOne(r.integer(5));
    const bool longDelay = isOne(r.integer(6));
    SendOutputSettings(linkOf(r), r.stop, channel, polarity, gainTenths, quint16(delay), delayOn,
                       longDelay);
}

void outputPhase(Request &r, const QString &channel)
{
    const qint32 phase = r.integer(2);
    SendOutputPhase(linkOf(r), r.stop, channel, phase);
}

void limiter(Request &r, const QString &channel)
{
    const bool on = isOn(r.integer(2));
    const qint32 threshold = r.integer(3);
    const qint32 release = r.integer(4);
    SendLimiter(linkOf(r), r.stop, channel, on, threshold, release);
}

void eqBand(Request &r, const QString &channel)
{
    // Six fields, 2 to 7, all converted before sending; eqOn needs exactly 1.
    const bool eqOn = isOne(r.integer(2));
    const qint32 band = r.integer(3);
    const qint32 frequency = r.integer(4);
    const qint32 gain = r.integer(5);
    const qint32 qOrSlope = r.integer(6);
    const qint32 bandType = r.integer(7);
    SendEqBand(linkOf(r), r.stop, channel, eqOn, band, frequency, gain, qOrSlope, bandType);
}

// Both sets need every field to be a number, though each sends only its own.
void dynamicEq(Request &r, const QString &channel, quint8 mode)
{
    const bool flag0D = isOne(r.integer(2));
    // Fields 3 to 10 fill values[0] to values[7] in order, so a non-number at field 6 throws after
    // fields 2 to 5 converted, and nothing is sent; mode 0 or 1 picks the set.
    qint32 values[8];
    for (int i = 0; i < 8; ++i)
        values[i] = r.integer(3 + i);
    SendDynamicEq(linkOf(r), r.stop, mode, channel, flag0D, values[0], values[1], values[2],
                  values[3], values[4], values[5], values[6], values[7]);
}

void dynamicEq1(Request &r, const QString &channel)
{
    dynamicEq(r, channel, 0);
}

void dynamicEq2(Request &r, const QString &channel)
{
    dynamicEq(r, channel, 1);
}

// group is compared with field 0, each key with field 1; usesNumber and run are copied into every
// row made for the family.
struct ChannelFamily
{
    QByteArrayView group;
    std::span<const QByteArrayView> keys;
    bool usesNumber;
    ChannelRow run;
};

// A group may hold several families with different keys, e.g. IOCRT holds the HP, TP and PO keys;
// the eleven families give 77 rows.
const ChannelFamily ChannelFamilies[] = {
    {"IOGAI", InputGainKeys, true, channelGain},
    {"IOGAI", DelayKeys, false, channelDelay},
    {"IOMUT", MuteKeys, true, channelMute},
    {"IOCRT", HighPassKeys, false, highPass},
    {"IOCRT", LowPassKeys, false, lowPass},
    {"IOCRT", OutputSettingsKeys, false, outputSettings},
    {"OUTTT", PhaseKeys, false, outputPhase},
    {"OUTTT", LimiterKeys, false, limiter},
    {"IOEQQ", EqBandKeys, false, eqBand},
    {"IOEQQ", DynamicEq1Keys, false, dynamicEq1},
    {"IOEQQ", DynamicEq2Keys, false, dynamicEq2},
};

} // namespace

CommandRows ParameterRows()
{
    // None of these rows names a lane, so each takes CommandRow's default, Lane::Change.
    CommandRows rows = {
        {"SETUP", "XOVER", CommandRow::Exact, false, crossoverLink},
        {"SETUP", "INLNK", CommandRow::Exact, false, inputLink},
        {"SETUP", "INSUM", CommandRow::Exact, false, inputSumMode},
        {"SETUP", "OUCNF", CommandRow::Exact, true, outputConfig},
        {"SETUP", "OUSCR", CommandRow::Exact, false, outputSource},
        {"IOGAI", "__SUM", CommandRow::Exact, true, sumGain},
    };
    for (const ChannelFamily &family : ChannelFamilies) {
        for (const QByteArrayView key : family.keys) {
            // Computed once per key and captured by value with the handler, e.g. OUTTT and LI444
            // give a row running limiter with "08 "; with the six setup rows the list ends with 83
            // rows.
            const QString channel = channelOfKey(key);
            const ChannelRow run = family.run;
            rows.push_back({family.group, key, CommandRow::Exact, family.usesNumber,
                            [run, channel](Request &r) { run(r, channel); }});
        }
    }
    return rows;
}
