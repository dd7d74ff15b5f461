#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <stdexcept>

// Frames are composed as text: upper-case hex pairs, each followed by one blank.
// Every frame is the start "F0 00 20 32 ", a device id, the model byte "0E ", a
// function and its data, and the end "F7 ". The text becomes bytes only just
// before sending.

inline constexpr const char *FrameStart = "F0 00 20 32 ";
inline constexpr const char *ModelByte = "0E ";
inline constexpr const char *FrameEnd = "F7 ";

// The same layout in bytes, as frames go on the line and the device's answers
// come back.
inline constexpr qsizetype FrameIdOffset = 4;
inline constexpr qsizetype FrameFunctionOffset = 6;
inline constexpr char EndOfFrame = char(0xF7);

// The start, the device id text ("00 " to "0F ", or empty while none is
// selected) and the model byte: what comes before a frame's function.
QString FrameHeadOf(const QString &deviceId);

// An element of frame text that is not a hex number.
class FrameTextError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A value of 0 to 16383 as two 7-bit pairs, high part first; larger values wrap
// modulo 16384 so no data byte reaches 80.
QString ValueToHexPair(quint16 value);
// The builders' encoder for integers: only the low 16 bits arrive.
QString IntToHexPair(quint16 value);
// Decibels from -15.0 to +15.0 as tenths above -15 dB (0 to 300), truncated.
QString GainToHexPair(float gain);
// A client's gain in tenths of a decibel as the decibels the encoder takes: divided
// in single precision, which is what makes some tenths land one step low.
float GainOfTenths(qint32 tenths);
// One byte per element; characters after the last blank are dropped.
QByteArray HexTextToBytes(const QString &frameText);
// The value of one element's hex digits (either case), or nothing when it has
// none or any other character.
std::optional<uint> ElementValue(QStringView digits);

// A byte as one element of frame text: two upper-case hex digits and a blank.
QString ByteElement(quint8 value);
QString ByteToHex(quint8 value);
QString WordToHex(quint16 value);
QString ByteToDollarHex(quint8 value);

// The decimal device number that a device id text ("00 " to "0F ") stands for,
// or the empty text when no device is selected.
QString DeviceNumberText(const QString &deviceId);
// The status bar's "DCX Id <n>" for that device id, as the status texts hold it.
QByteArray DeviceIdLabel(const QString &deviceId);
