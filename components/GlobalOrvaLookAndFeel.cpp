/*
 * Draws sliders and toggle buttons from colours or from the frames of an image, and formats the
 * range text of two-value sliders. drawLinearSlider() paints the component's whole bounds with
 * colours looked up on the slider, so a slider can bring its own. A filmstrip needs
 * setFilmstripImage() first, because that call derives the frame size with which drawFrame() cuts
 * a frame from the strip. The filmstrip's two public draw methods turn the control's state into a
 * frame index, and hand over to the base class when the strip can't be used.
 */
#include "components/GlobalOrvaLookAndFeel.h"

#include <OvFontData.h>

#include <cmath>

namespace orva
{

juce::Typeface::Ptr GlobalOrvaLookAndFeel::getRegularTypeface()
{
    // The local static loads the typeface at the first call; later calls share the same
    // reference-counted object.
    static juce::Typeface::Ptr t = juce::Typeface::createSystemTypefaceFor (OvFontData::OxygenRegular_ttf, (size_t) OvFontData::OxygenRegular_ttfSize);
    return t;
}

juce::Typeface::Ptr GlobalOrvaLookAndFeel::getBoldTypeface()
{
    static juce::Typeface::Ptr t = juce::Typeface::createSystemTypefaceFor (OvFontData::OxygenBold_ttf, (size_t) OvFontData::OxygenBold_ttfSize);
    return t;
}

juce::Typeface::Ptr GlobalOrvaLookAndFeel::getCodeTypeface()
{
    static juce::Typeface::Ptr t = juce::Typeface::createSystemTypefaceFor (OvFontData::OxygenMonoRegular_ttf, (size_t) OvFontData::OxygenMonoRegular_ttfSize);
    return t;
}

int GlobalOrvaLookAndFeel::getNumDecimalsForInterval (double interval) noexcept
{
    constexpr int forContinuous = 2, maxDecimals = 10;

    // Written as a negation so that NaN, which fails every ordering comparison, leaves here
    // together with zero, negative and infinite intervals.
    if (! (interval > 0.0) || ! std::isfinite (interval))
        return forContinuous;

    // The tolerance keeps 0.01 at two decimals where log10 rounds below -2.
    const auto d = -std::log10 (interval) + 1.0e-9;
    // The cast drops the fraction: 0.001 gives 3.000000001 and so 3, while 10 gives about -1 and
    // ends at 0.
    return d <= 0.0 ? 0 : juce::jmin (maxDecimals, (int) d);
}

juce::String GlobalOrvaLookAndFeel::getRangeText (const juce::Slider& s)
{
    const auto decimals = getNumDecimalsForInterval (s.getInterval());

    const auto format = [decimals] (double v)
    {
        // juce::String takes 0 decimals as "no fixed format" and could still print a fraction, so
        // the value is rounded to an integer first: 2.5 becomes "3".
        if (decimals == 0)
            return juce::String ((juce::int64) std::llround (v));

        return juce::String (v, decimals, false);
    };

    return format (s.getMinValue()) + " - " + format (s.getMaxValue());
}

void GlobalOrvaLookAndFeel::drawLinearSlider (juce::Graphics& g, int /*x*/, int /*y*/, int width, int height, float /*sliderPos*/,
                                              float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                              juce::Slider& s)
{
    const auto w = (float) width, h = (float) height;
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, w, h);

    if (style == juce::Slider::TwoValueHorizontal)
    {
        // An empty range gives no positions.
        minSliderPos = std::isfinite (minSliderPos) ? minSliderPos : 0.0f;
        maxSliderPos = std::isfinite (maxSliderPos) ? maxSliderPos : w;

        g.fillAll (s.findColour (juce::Slider::backgroundColourId));

        g.setColour (s.findColour (juce::Slider::thumbColourId));
        // The fill goes one pixel past both positions, under the lines drawn there later:
        // positions 20 and 80 fill from 19 to 81. The width can't become negative, even with
        // swapped positions.
        g.fillRect (minSliderPos - 1.0f, -1.0f, juce::jmax (0.0f, maxSliderPos - minSliderPos + 2.0f), juce::jmax (0.0f, h + 2.0f));

        g.setColour (s.findColour (juce::Slider::trackColourId));
        g.drawRect (bounds, 1.0f);
        g.drawLine (minSliderPos, 0.0f, minSliderPos, h, 1.0f);
        g.drawLine (maxSliderPos, 0.0f, maxSliderPos, h, 1.0f);

        g.setColour (s.findColour (juce::Slider::textBoxTextColourId));
        g.setFont (getRegularFont (13.0f));
        g.drawText (getRangeText (s), bounds, juce::Justification::centred, false);
        return;
    }

    // The framework's opacity is replaced by the next colour, so the colours carry it.
    const float alpha = s.isEnabled() ? 1.0f : 0.4f;
    const auto colour = [&s, alpha] (int id) { return s.findColour (id).withMultipliedAlpha (alpha); };

    g.fillAll (colour (juce::Slider::backgroundColourId));
    g.setColour (colour (juce::Slider::thumbColourId));

    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        const auto range = s.getMaximum() - s.getMinimum();
        const auto normalised = range > 0.0 ? juce::jlimit (0.0, 1.0, (s.getValue() - s.getMinimum()) / range) : 0.0;
        // The skew factor bends the fill: a value at 0.25 of the range with a skew of 0.5 fills
        // half the bar.
        const auto p = (float) std::pow (normalised, s.getSkewFactor());

        // The horizontal bar grows from the left, the vertical one from the bottom: with p at 0.25
        // and a height of 100 it starts at y = 75.
        if (style == juce::Slider::LinearBar)
            g.fillRect (0.0f, 0.0f, p * w, h);
        else
            g.fillRect (0.0f, (1.0f - p) * h, w, p * h);
    }

    g.setColour (colour (juce::Slider::trackColourId));
    g.drawRect (bounds, 1.0f);
}

//==============================================================================
void FilmstripLookAndFeel::setFilmstripImage (const juce::Image& image, int n, bool vertical)
{
    filmstripImage = image;
    numStrips = n;
    isVertical = vertical;

    // Keeps the divisions below from dividing by zero. Both draw methods fall back to the base
    // class for a count of 0, so the old frame size isn't used then.
    if (n == 0)
        return;

    if (vertical)
    {
        // Integer division: a strip 1010 pixels high with 100 frames gives 10 pixels a frame, and
        // the last 10 rows are never shown.
        heightOfEachStrip = image.getHeight() / n;
        widthOfEachStrip = image.getWidth();
    }
    else
    {
        heightOfEachStrip = image.getHeight();
        widthOfEachStrip = image.getWidth() / n;
    }
}

void FilmstripLookAndFeel::drawFrame (juce::Graphics& g, int index, bool enabled) const
{
    const auto sx = isVertical ? 0 : index * widthOfEachStrip;
    const auto sy = isVertical ? index * heightOfEachStrip : 0;

    // drawImage() takes its opacity from the current colour, so a disabled control is drawn at
    // about half strength; the black itself isn't painted.
    g.setColour (juce::Colours::black.withAlpha (enabled ? (juce::uint8) 0xff : (juce::uint8) 0x7f));
    g.drawImage (filmstripImage, 0, 0, (int) ((float) widthOfEachStrip * scaleFactor), (int) ((float) heightOfEachStrip * scaleFactor),
                 sx, sy, widthOfEachStrip, heightOfEachStrip);
}

void FilmstripLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isHighlighted, bool isDown)
{
    if (! filmstripImage.isValid() || (numStrips != 2 && numStrips != 6))
    {
        GlobalOrvaLookAndFeel::drawToggleButton (g, b, isHighlighted, isDown);
        return;
    }

    const int on = b.getToggleState() ? 1 : 0;
    // Six frames are three pairs of off and on: pressed and on gives 2 + 1 = 3, hovered and off
    // gives 4. Pressed is tested first, so it wins over hovered.
    const int index = numStrips == 2 ? on : (isDown ? 2 : (isHighlighted ? 4 : 0)) + on;
    drawFrame (g, index, b.isEnabled());
}

void FilmstripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float startAngle, float endAngle, juce::Slider& s)
{
    if (! filmstripImage.isValid() || numStrips == 0)
    {
        GlobalOrvaLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPos, startAngle, endAngle, s);
        return;
    }

    const auto range = s.getMaximum() - s.getMinimum();
    const auto p = range > 0.0 ? std::pow (juce::jlimit (0.0, 1.0, (s.getValue() - s.getMinimum()) / range), s.getSkewFactor()) : 0.0;
    // The cast rounds down: with 100 frames, p = 0.5 gives 49.5 and so frame 49, and p = 1 gives
    // the last frame, 99.
    drawFrame (g, (int) ((double) (numStrips - 1) * p), s.isEnabled());
}

} // namespace orva
