#pragma once

#include <QString>
#include <stop_token>

class DeviceLink;

// One builder per parameter-change command. Each call is one job on the device
// thread: its frames go out together, in order, to the device selected when each
// frame is composed. `channel` is a channel byte as frame text ("01 " to "0A ").
// Values are not range-checked: integers travel as their low 16 bits, gains in
// decibels as gain pairs. A port failure or a missing device selection (both
// PortError) ends the call; frames already sent stay sent. `stop` is the stop of
// the request: a call dropped before its frames go out sends none (WorkDropped).

void SendCrossoverLink(DeviceLink &link, const std::stop_token &stop, bool on);
void SendInputLink(DeviceLink &link, const std::stop_token &stop, qint32 value);
void SendInputSumMode(DeviceLink &link, const std::stop_token &stop, qint32 value);
void SendOutputConfig(DeviceLink &link, const std::stop_token &stop, qint32 configuration,
                      bool outputLink);
// `output` is the output's channel byte as a number; 6 to 10 address outputs 2 to
// 6, every other number output 1.
void SendOutputSource(DeviceLink &link, const std::stop_token &stop, qint32 output, qint32 source);
void SendChannelGain(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                     float gain);
// Selector 0 is the input sum's own gain, 1 to 3 the three sum gains of the setup
// page; only its low 8 bits count (256 selects like 0). The caller turns a
// selector text that is not a number into 0.
void SendSumGain(DeviceLink &link, const std::stop_token &stop, qint32 selector, float gain);
void SendChannelDelay(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                      bool on, qint32 delay);
void SendChannelMute(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                     bool mute);
// `typeParameter` is "42 " for the high-pass filter, "44 " for the low-pass one.
void SendCrossoverFilter(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                         const QString &typeParameter, quint16 filterType, quint16 frequency);
// `gain` in tenths of a decibel.
void SendOutputSettings(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                        bool polarity, qint32 gain, quint16 delay, bool delayOn, bool longDelay);
void SendOutputPhase(DeviceLink &link, const std::stop_token &stop, const QString &channel,
                     qint32 phase);
void SendLimiter(DeviceLink &link, const std::stop_token &stop, const QString &channel, bool on,
                 qint32 threshold, qint32 release);
