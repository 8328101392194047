#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** The engine's main look-and-feel. It draws the framework's linear sliders
    (the bar styles and the two-value horizontal style fully, every other
    linear style as background and outline) and gives the embedded typefaces.
    Message thread, like every look-and-feel.

    @see FilmstripLookAndFeel
*/
class GlobalOrvaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The embedded interface typefaces, loaded once. "Oxygen Regular" and
        "Oxygen Bold" for texts, a monospaced one for code. */
    static juce::Typeface::Ptr getRegularTypeface();
    static juce::Typeface::Ptr getBoldTypeface();
    static juce::Typeface::Ptr getCodeTypeface();

    static juce::Font getRegularFont (float height) { return juce::Font (getRegularTypeface()).withHeight (height); }
    static juce::Font getBoldFont (float height) { return juce::Font (getBoldTypeface()).withHeight (height); }
    static juce::Font getCodeFont (float height) { return juce::Font (getCodeTypeface()).withHeight (height); }

    /** The number of decimals the range text of a two-value slider shows for
        the interval: 2 for 0.01, none for 1 or more; 2 when the slider has no
        interval (0), at most 10. */
    static int getNumDecimalsForInterval (double interval) noexcept;

    /** "min - max" of a two-value slider with the decimals of its interval. */
    static juce::String getRangeText (const juce::Slider& s);

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& s) override;
};

/** The main look-and-feel drawing knobs and toggle buttons from a filmstrip
    image (equally sized frames stacked vertically or side by side); without
    an image it draws like the main look-and-feel, and so do its linear
    sliders. Toggle buttons use images of 2 frames (off, on) or 6 (off, on,
    down off, down on, hover off, hover on). */
class FilmstripLookAndFeel : public GlobalOrvaLookAndFeel
{
public:
    /** Stores the image and the frame count; with 0 frames the frame size is kept. */
    void setFilmstripImage (const juce::Image& image, int numStrips, bool isVertical);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider& s) override;

    float scaleFactor = 1.0f;
    bool isVertical = true;
    juce::Image filmstripImage;
    int numStrips = 0;
    int heightOfEachStrip = 0;
    int widthOfEachStrip = 0;

private:
    void drawFrame (juce::Graphics& g, int index, bool enabled) const;
};

} // namespace orva
