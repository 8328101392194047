#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

class CustomKeyboardState;

/** The drawing operations of an on-screen keyboard's look-and-feel. */
class CustomKeyboardLookAndFeelBase : public juce::LookAndFeel_V3
{
public:
    ~CustomKeyboardLookAndFeelBase() override = default;

    /** The strips along the left and right edges, under the keys. */
    virtual void drawKeyboardBackground (juce::Graphics& g, int width, int height) = 0;

    virtual void drawWhiteNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                                bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) = 0;

    virtual void drawBlackNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                                bool isDown, bool isOver, juce::Colour noteFillColour) = 0;
};

/** Draws keys from its four key images (the default), as vector shapes or in
    a flat style. In image and vector style a key's colour in the keyboard
    state is painted over the key. Message thread. */
class CustomKeyboardLookAndFeel : public CustomKeyboardLookAndFeelBase
{
public:
    CustomKeyboardLookAndFeel();

    void drawKeyboardBackground (juce::Graphics& g, int width, int height) override;

    void drawWhiteNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;

    void drawBlackNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

    bool useVectorGraphics = false;
    bool useFlatStyle = false;

    juce::Colour topLineColour { 0xff646464 };   ///< fill of white keys in flat style
    juce::Colour bgColour { 0xff8b0000 };        ///< fill of black keys in flat style
    juce::Colour overlayColour { juce::Colours::red.withAlpha ((juce::uint8) 0x1e) };
    juce::Colour activityColour { 0x00000000 };  ///< over a pressed key in flat style

private:
    void drawKeyColour (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area) const;

    juce::Image blackDown, blackUp, whiteDown, whiteUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomKeyboardLookAndFeel)
};

} // namespace orva
