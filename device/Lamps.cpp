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
    emit changed();
}

void Lamps::BlinkRS232Led(quint8 mode)
{
    blink(Lamp::LEDRS232, mode, false);
}

void Lamps::BlinkNetworkLed(quint8)
{
    blink(Lamp::LEDNetzwerk, Blink, false);
}

void Lamps::BlinkDeviceLed(quint8 mode)
{
    blink(Lamp::LEDDCX, mode, true);
}

void Lamps::blink(Lamp lamp, quint8 mode, bool limeOnBlink)
{
    {
        QMutexLocker lock(&m_mutex);
        LampState &s = at(lamp);
        if (mode == Blink && limeOnBlink)
            s.colour = LampColour::Lime;
        s.opacity = s.opacity > 0.7f ? 0.4f : 0.8f;
        if (mode == RedFull)
            s = {LampColour::Red, 1.0f};
        else if (mode == YellowFull)
            s = {LampColour::Yellow, 1.0f};
    }
    emit changed();
}
