/*
 * Builds one parameter-change command per function as triples of channel text, parameter code and
 * encoded value, and sends them through SendParameterChanges. Single-frame commands go through
 * sendOneFrame. Commands with two frames call SendParameterChanges twice within one link.run job,
 * so both frames go out back to back in the order written. Every job also receives the request's
 * stop token.
 */
#include "ParameterBuilders.h"

#include "DeviceLink.h"
#include "FrameText.h"
#include "ParameterFrame.h"

namespace {

// Channel elements as frame text: the setup page is channel 00 and the input sum is channel 04.
constexpr const char *SetupPage = "00 ";
constexpr const char *InputSum = "04 ";

// Parameter codes of the setup page (channel 00).
namespace Setup {
constexpr quint8 InputSumType = 0x02;
constexpr quint8 OutputConfig = 0x05;
constexpr quint8 OutputLink = 0x06;
constexpr quint8 InputLink = 0x07;
constexpr quint8 CrossoverLink = 0x09;
} // namespace Setup

// Parameter codes of the inputs, the input sum and the outputs.
namespace Channel {
constexpr quint8 Gain = 0x02;
constexpr quint8 Mute = 0x03;
constexpr quint8 DelayOn = 0x04;
constexpr quint8 LongDelay = 0x05;
} // namespace Channel

// Parameter codes of the outputs only.
namespace Output {
constexpr quint8 Source = 0x41;
constexpr quint8 HighPassType = 0x42;
constexpr quint8 HighPassFrequency = 0x43;
constexpr quint8 LowPassFrequency = 0x45;
constexpr quint8 LimiterOn = 0x46;
constexpr quint8 LimiterThreshold = 0x47;
constexpr quint8 LimiterRelease = 0x48;
constexpr quint8 Polarity = 0x49;
constexpr quint8 Phase = 0x4A;
constexpr quint8 ShortDelay = 0x4B;
} // namespace Output

// Output channel bytes 05 to 0A; SendOutputSource falls back to the first when given anything
// else.
constexpr quint8 FirstOutput = 0x05;
constexpr quint8 LastOutput = 0x0A;

// Where one sum-gain selector writes: a channel element and a parameter code on it.
struct GainTarget
{
    const char *channel;
    quint8 code;
};

// By selector: the input sum's own gain, then the three gains of the setup page.
constexpr GainTarget SumGainTargets[] = {
    {InputSum, Channel::Gain},
    {SetupPage, 0x16},
    {SetupPage, 0x17},
    {SetupPage, 0x18},
};

// Turns the Latin-1 constants above into the QString that ParameterChange holds.
QString text(const char *frameText)
{
    return QLatin1String(frameText);
}

// A builder with a single frame: one job, one frame.
void sendOneFrame(DeviceLink &link, const std::stop_token &stop,
                  std::initializer_list<ParameterChange> changes)
{
    link.run([&](SerialPort &port) { SendParameterChanges(link, port, changes); }, stop);
}

} // namespace

void SendCrossoverLink(DeviceLink &link, const std::stop_token &stop, bool on)
{
    // FlagValue encodes on as the pair "00 01 " and off as "00 00 ".
    sendOneFrame(link, stop,
                 {{text(SetupPage), ParameterCode(Setup::CrossoverLink), FlagValue(on)}});
}

void SendInputLink(DeviceLink &link, const std::stop_token &stop, qint32 value)
{
    // IntegerValue keeps the low 16 bits and splits them into two 7-bit pairs: 200 becomes "01 48
    // ".
    sendOneFrame(link, stop,
                 {{text(SetupPage), ParameterCode(Setup::InputLink), IntegerValue(value)}});
}

void SendInputSumMode(DeviceLink &link, const std::stop_token &stop, qint32 value)
{
    sendOneFrame(link, stop,
                 {{text(SetupPage), ParameterCode(Setup::InputSumType), IntegerValue(value)}});
}

void SendOutputConfig(DeviceLink &link, const std::stop_token &stop, qint32 configuration,
                      bool outputLink)
{
    // Two separate one-change frames in one job: the configuration first, then the output link
    // flag.
    link.run(
        [&](SerialPort &port) {
            SendParameterChanges(link, port,
                                 {{text(SetupPage), ParameterCode(Setup::OutputConfig),
                                   IntegerValue(configuration)}});
            SendParameterChanges(
                link, port,
                {{text(SetupPage), ParameterCode(Setup::OutputLink), FlagValue(outputLink)}});
        },
        stop);
}

void SendOutputSource(DeviceLink &link, const std::stop_token &stop, qint32 output, qint32 source)
{
    // Example: output 7 addresses channel 07, while 0, 4 or 11 all fall back to channel 05.
    const quint8 channel =
        output >= FirstOutput && output <= LastOutput ? quint8(output) : FirstOutput;
    sendOneFrame(link, stop,
                 {{ParameterCode(channel), ParameterCode(Output::Source), IntegerValue(source)}});
}

void SendChannelGain(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                     float gain)
{
    // GainToHexPair clamps to ±15 dB first: 20 dB becomes 15, then 300 tenths, then "02 2C ".
    sendOneFrame(link, stop, {{channel, ParameterCode(Channel::Gain), GainToHexPair(gain)}});
}

void SendSumGain(DeviceLink &link, const std::stop_token &stop, qint32 selector, float gain)
{
    // Only the low byte is kept: selector 257 becomes 1 and writes setup code 16, while -1 becomes
    // 255 and takes the empty-write branch.
    const quint8 index = static_cast<quint8>(selector);
    if (index >= std::size(SumGainTargets)) {
        // No frame for an unknown selector; the line is still raised around an
        // empty write, so nothing reaches the device.
        link.run([&link](SerialPort &port) { link.send(port, QString()); }, stop);
        return;
    }
    const GainTarget &target = SumGainTargets[index];
    sendOneFrame(link, stop,
                 {{text(target.channel), ParameterCode(target.code), GainToHexPair(gain)}});
}

void SendChannelDelay(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                      bool on, qint32 delay)
{
    // Inputs and the sum always use the long-delay code; the delay value precedes the on flag
    // within the one frame.
    sendOneFrame(link, stop,
                 {{channel, ParameterCode(Channel::LongDelay), IntegerValue(delay)},
                  {channel, ParameterCode(Channel::DelayOn), FlagValue(on)}});
}

void SendChannelMute(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                     bool mute)
{
    sendOneFrame(link, stop, {{channel, ParameterCode(Channel::Mute), FlagValue(mute)}});
}

void SendCrossoverFilter(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                         const QString &typeParameter, quint16 filterType, quint16 frequency)
{
    // Only "42 " selects the high-pass frequency code 43; any other type text, "44 " included,
    // selects 45. The frequency precedes the type in the frame.
    const quint8 frequencyCode = typeParameter == ParameterCode(Output::HighPassType)
                                     ? Output::HighPassFrequency
                                     : Output::LowPassFrequency;
    sendOneFrame(link, stop,
                 {{channel, ParameterCode(frequencyCode), IntegerValue(frequency)},
                  {channel, typeParameter, IntegerValue(filterType)}});
}

void SendOutputSettings(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                        bool polarity, qint32 gain, quint16 delay, bool delayOn, bool longDelay)
{
    // A long delay goes on code 05, which inputs share; a short delay goes on the outputs' own
    // code 4B.
    const quint8 delayCode = longDelay ? Channel::LongDelay : Output::ShortDelay;
    // Example: 35 tenths becomes 3.5 dB, which encodes as 185 tenths above -15 dB, that is "01 39
    // ".
    const float gainDb = GainOfTenths(gain);
    link.run(
        [&](SerialPort &port) {
            // First frame: polarity and delay; second frame: delay on flag and gain.
            SendParameterChanges(link, port,
                                 {{channel, ParameterCode(Output::Polarity), FlagValue(polarity)},
                                  {channel, ParameterCode(delayCode), IntegerValue(delay)}});
            SendParameterChanges(link, port,
                                 {{channel, ParameterCode(Channel::DelayOn), FlagValue(delayOn)},
                                  {channel, ParameterCode(Channel::Gain), GainToHexPair(gainDb)}});
        },
        stop);
}

void SendOutputPhase(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                     qint32 phase)
{
    sendOneFrame(link, stop, {{channel, ParameterCode(Output::Phase), IntegerValue(phase)}});
}

void SendLimiter(DeviceLink &link, const std::stop_token &stop, const QString &channel, bool on,
                 qint32 threshold, qint32 release)
{
    // Three changes, the most one frame may carry: the threshold and the release precede the on
    // flag.
    sendOneFrame(link, stop,
                 {{channel, ParameterCode(Output::LimiterThreshold), IntegerValue(threshold)},
                  {channel, ParameterCode(Output::LimiterRelease), IntegerValue(release)},
                  {channel, ParameterCode(Output::LimiterOn), FlagValue(on)}});
}
