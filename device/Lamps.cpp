/*
 * Holds the three lamps' colours and opacities under one mutex. Each change is announced only
 * after the mutex is released, so whatever the announcement triggers can read state() without
 * waiting on the lock.
 */
#include "Lamps.h"

Lamps::Lamps()
    : m_states{{{LampColour::Purple, 1.0f},
                {LampColour::LightGrey, 1.0f},
                {LampColour::LightGrey, 1.0f}}}
{}

LampState Lamps::state(Lamp lamp) const
{
    QMutexLocker lock(&m_mutex);
    return m_states[static_cast<int>(lamp)];
}

void Lamps::setColour(Lamp lamp, Argb colour)
{
    {
        QMutexLocker lock(&m_mutex);
        at(lamp).colour = colour;
    }
    announce();
}

void Lamps::BlinkRS232Led(LampMode mode)
{
    blink(Lamp::LEDRS232, mode, false);
}

void Lamps::BlinkNetworkLed(LampMode)
{
    blink(Lamp::LEDNetzwerk, LampMode::Blink, false);
}

void Lamps::BlinkDeviceLed(LampMode mode)
{
    blink(Lamp::LEDDCX, mode, true);
}

void Lamps::blink(Lamp lamp, LampMode mode, bool limeOnBlink)
{
    {
        QMutexLocker lock(&m_mutex);
        LampState &s = at(lamp);
        if (mode == LampMode::Blink && limeOnBlink)
            s.colour = LampColour::Lime;
        // Each blink flips the opacity between 0.4 and 0.8, so the first blink moves it from 1.0
        // to 0.4. A red or yellow mode then replaces the whole state with full opacity, and the
        // next blink drops it to 0.4 again.
        s.opacity = s.opacity > 0.7f ? 0.4f : 0.8f;
        if (mode == LampMode::RedFull)
            s = {LampColour::Red, 1.0f};
        else if (mode == LampMode::YellowFull)
            s = {LampColour::Yellow, 1.0f};
    }
    announce();
}
