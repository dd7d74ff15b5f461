#pragma once

#include "ChangeAnnouncer.h"

#include <QMutex>
#include <QtGlobal>
#include <array>

// The three status lamps as the window paints them: a fill colour and an opacity
// each. The link and the command server change them from any thread; the window
// only observes `changed`. The link blinks them itself, so the model lives here.

// Colours as 32-bit ARGB, as the window paints them.
using Argb = quint32;

enum class Lamp { LEDNetzwerk, LEDRS232, LEDDCX };

namespace LampColour {
inline constexpr Argb Red = 0xFFFF0000;
inline constexpr Argb Yellow = 0xFFFFFF00;
inline constexpr Argb Lime = 0xFF00FF00;
inline constexpr Argb Purple = 0xFF800080;
inline constexpr Argb LightGrey = 0xFFE0E0E0;
} // namespace LampColour

// Lamp mode of the three routines: 0 blink, 1 red at full opacity, 2 yellow.
enum class LampMode : quint8 { Blink = 0, RedFull = 1, YellowFull = 2 };

struct LampState
{
    Argb colour;
    float opacity;
    bool operator==(const LampState &) const = default;
};

class Lamps : public ChangeAnnouncer
{
    Q_OBJECT
public:
    Lamps();

    LampState state(Lamp lamp) const;
    void setColour(Lamp lamp, Argb colour);

    void BlinkRS232Led(LampMode mode);
    // The mode is accepted and not used: the network lamp only blinks.
    void BlinkNetworkLed(LampMode mode);
    // Mode 0 also turns the device lamp lime.
    void BlinkDeviceLed(LampMode mode);

private:
    void blink(Lamp lamp, LampMode mode, bool limeOnBlink);
    LampState &at(Lamp lamp) { return m_states[static_cast<int>(lamp)]; }

    mutable QMutex m_mutex;
    std::array<LampState, 3> m_states;
};
