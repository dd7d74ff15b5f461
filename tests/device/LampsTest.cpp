/*
 * Tests Lamps, which keeps a colour and an opacity for each lamp and changes them through one
 * Blink routine per lamp, selected by LampMode. It announces changes through the changed signal,
 * which fires once for a burst and is re-armed by seen().
 */
#include "Lamps.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(Lamps, StartAtTheirDesignColoursAtFullOpacity)
{
    Lamps lamps;
    EXPECT_EQ(lamps.state(Lamp::LEDNetzwerk), (LampState{LampColour::Purple, 1.0f}));
    EXPECT_EQ(lamps.state(Lamp::LEDRS232), (LampState{LampColour::LightGrey, 1.0f}));
    EXPECT_EQ(lamps.state(Lamp::LEDDCX), (LampState{LampColour::LightGrey, 1.0f}));
}

TEST(Lamps, BlinkAlternatesOpacityOfThatLampOnly)
{
    Lamps lamps;
    lamps.BlinkDeviceLed(LampMode::Blink);
    // Each Blink call toggles between 0.4 and 0.8; the first call, starting from full opacity 1.0,
    // gives 0.4.
    EXPECT_EQ(lamps.state(Lamp::LEDDCX).opacity, 0.4f);
    lamps.BlinkDeviceLed(LampMode::Blink);
    EXPECT_EQ(lamps.state(Lamp::LEDDCX).opacity, 0.8f);
    lamps.BlinkDeviceLed(LampMode::Blink);
    EXPECT_EQ(lamps.state(Lamp::LEDDCX).opacity, 0.4f);
    EXPECT_EQ(lamps.state(Lamp::LEDRS232).opacity, 1.0f);
    EXPECT_EQ(lamps.state(Lamp::LEDNetzwerk).opacity, 1.0f);
}

TEST(Lamps, ModesOfEachRoutine)
{
    Lamps lamps;
    lamps.setColour(Lamp::LEDDCX, LampColour::Red);
    lamps.BlinkDeviceLed(LampMode::Blink); // mode 0 turns the device lamp lime
    EXPECT_EQ(lamps.state(Lamp::LEDDCX), (LampState{LampColour::Lime, 0.4f}));

    lamps.BlinkRS232Led(LampMode::Blink);
    lamps.BlinkRS232Led(LampMode::RedFull); // the toggle to 0.8 is overwritten
    EXPECT_EQ(lamps.state(Lamp::LEDRS232), (LampState{LampColour::Red, 1.0f}));
    lamps.BlinkRS232Led(LampMode::Blink); // mode 0 keeps the serial lamp's colour
    EXPECT_EQ(lamps.state(Lamp::LEDRS232), (LampState{LampColour::Red, 0.4f}));

    lamps.BlinkDeviceLed(LampMode::YellowFull);
    EXPECT_EQ(lamps.state(Lamp::LEDDCX), (LampState{LampColour::Yellow, 1.0f}));

    lamps.setColour(Lamp::LEDNetzwerk, LampColour::Lime);
    lamps.BlinkNetworkLed(LampMode::RedFull); // the network lamp never changes colour here
    EXPECT_EQ(lamps.state(Lamp::LEDNetzwerk), (LampState{LampColour::Lime, 0.4f}));
}

TEST(Lamps, ABurstOfChangesIsAnnouncedOnceUntilSeen)
{
    Lamps lamps;
    // The spy records every emission of changed.
    QSignalSpy spy(&lamps, &Lamps::changed);
    lamps.setColour(Lamp::LEDRS232, LampColour::Lime);
    for (int i = 0; i < 500; ++i)
        lamps.BlinkRS232Led(LampMode::Blink);
    // 501 changes inside one burst produce a single signal.
    EXPECT_EQ(spy.count(), 1);
    // seen() re-arms the signal, so the next change is announced again.
    lamps.seen();
    lamps.BlinkNetworkLed(LampMode::Blink);
    EXPECT_EQ(spy.count(), 2);
}
