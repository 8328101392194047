#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** A small level meter: a mono bar (horizontal or vertical) for a level of
    0..1, or two segmented tracks for stereo levels in decibels (-100..0)
    that fall by at most 3 dB per peak. Its owner feeds it peaks from a
    timer; the meter only draws. Message thread.

    A new meter's LED colour is fully transparent: it draws no bar until the
    owner sets one.
*/
class VuMeter : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    enum Type
    {
        MonoHorizontal = 0,
        MonoVertical,
        StereoHorizontal,
        StereoVertical
    };

    VuMeter (float leftValue = 0.0f, float rightValue = 0.0f);
    ~VuMeter() override;

    /** Mono types: the first value (at least 0); stereo types: both values in
        decibels, each falling by at most 3 dB per call. */
    void setPeak (float left, float right = 0.0f);

    void setType (Type newType) { type = newType; repaint(); }
    Type getType() const noexcept { return type; }

    void setColours (juce::Colour outline, juce::Colour background, juce::Colour led);
    void setGrowFromRight (bool shouldGrowFromRight) { growFromRight = shouldGrowFromRight; repaint(); }

    /** The stored levels: 0..1 (mono) or decibels (stereo). */
    float getLeftValue() const noexcept { return leftValue; }
    float getRightValue() const noexcept { return rightValue; }

    void paint (juce::Graphics& g) override;

private:
    static float toDecibels (float gain) noexcept;

    Type type = MonoHorizontal;
    float leftValue, rightValue;
    bool growFromRight = false;
    juce::Colour outlineColour { 0x00000000 }, backgroundColour { 0xff000000 }, ledColour { 0x0090bbb8 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeter)
};

} // namespace orva
