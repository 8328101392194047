/*
 * Turns incoming gains into stored levels and draws them as one solid bar or two striped tracks.
 * The meter type decides the unit of the stored levels: mono types keep the plain gain, stereo
 * types keep decibels, and painting reads them back by the same rule. Storing a level only
 * requests a repaint, so the drawing happens later from whatever was stored last.
 */
#include "interface/widgets/VuMeter.h"

#include <cmath>

namespace orva
{

VuMeter::VuMeter (float leftValue_, float rightValue_)
    : leftValue (leftValue_), rightValue (rightValue_)
{
    // Being opaque means nothing behind the meter is drawn, so paint() has to cover the whole clip
    // area itself, and the background colour needs full alpha for that.
    setOpaque (true);
}

VuMeter::~VuMeter() = default;

float VuMeter::toDecibels (float gain) noexcept
{
    // Written as a negated test so that NaN takes this exit along with zero and negative gains,
    // and the logarithm never sees them.
    if (! (gain > 0.0f))
        return -100.0f;

    // A gain of 1 gives 0 dB and 0.5 about -6 dB; anything under 0.00001 stays at the -100 floor.
    return juce::jmax (-100.0f, 20.0f * std::log10 (gain));
}

void VuMeter::setPeak (float left, float right)
{
    if (type == MonoHorizontal || type == MonoVertical)
    {
        const auto v = juce::jmax (0.0f, left);

        if (v != leftValue)
        {
            leftValue = v;
            repaint();
        }

        // The right value is ignored for mono, and there is no fall limit.
        return;
    }

    // A rise shows at once, while a fall is limited per call: from -10 dB, silence gives -13, then
    // -16. The fall speed therefore depends on how often this is called. The result can't sink
    // below -100, as toDecibels() doesn't.
    leftValue = juce::jmax (toDecibels (left), leftValue - 3.0f);
    rightValue = juce::jmax (toDecibels (right), rightValue - 3.0f);
    repaint();
}

void VuMeter::setColours (juce::Colour outline, juce::Colour background, juce::Colour led)
{
    outlineColour = outline;
    backgroundColour = background;
    ledColour = led;
    repaint();
}

void VuMeter::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillRect (g.getClipBounds());
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);

    const auto w = (float) getWidth(), h = (float) getHeight();

    switch (type)
    {
        case MonoHorizontal:
        {
            const auto v = juce::jlimit (0.0f, 1.0f, leftValue);
            // Two pixels stay free at either end: with a width of 104 and a level of 0.5 the bar
            // is 50 wide, starting at x = 2, or at 52 when it grows from the right.
            const auto b = (w - 4.0f) * v;
            const auto bar = growFromRight ? juce::Rectangle<float> (w - b - 2.0f, 2.0f, b, h - 4.0f)
                                           : juce::Rectangle<float> (2.0f, 2.0f, b, h - 4.0f);
            g.setGradientFill (juce::ColourGradient (ledColour.withMultipliedAlpha (0.5f), 0.0f, 0.0f,
                                                     ledColour.withMultipliedAlpha (0.2f), 0.0f, h, false));
            g.fillRect (bar);
            break;
        }

        case MonoVertical:
        {
            const auto v = juce::jlimit (0.0f, 1.0f, leftValue);
            // The top edge is cut to a whole pixel.
            const auto bar = juce::Rectangle<float> (2.0f, (float) (int) ((1.0f - v) * h), w - 4.0f, v * h);

            if (getWidth() >= 16)
            {
                juce::Path p;
                p.addRectangle (bar);
                juce::DropShadow (juce::Colour (0x33ffffff), 5, {}).drawForPath (g, p);
            }

            g.setGradientFill (juce::ColourGradient (ledColour, 0.0f, 0.0f, ledColour.withMultipliedAlpha (0.5f), 0.0f, h, false));
            g.fillRect (bar);
            break;
        }

        case StereoHorizontal:
        case StereoVertical:
        {
            // Maps -100 dB to 0, -50 to 0.5 and 0 to 1; levels above 0 dB count as full.
            const auto fraction = [] (float level) { return juce::jmin (1.0f, (level + 100.0f) / 100.0f); };
            const auto lf = fraction (leftValue), rf = fraction (rightValue);
            const auto track = juce::ColourGradient (ledColour.withAlpha ((juce::uint8) 0x0c), 0.0f, 0.0f,
                                                     ledColour.withAlpha ((juce::uint8) 0x33), 0.0f, h, false);
            const auto lit = juce::ColourGradient (ledColour.withAlpha (1.0f), 0.0f, 0.0f,
                                                   ledColour.withAlpha (1.0f).withMultipliedBrightness (0.7f), 0.0f, h, false);

            if (type == StereoHorizontal)
            {
                g.setGradientFill (track);
                g.fillRect (2.0f, 2.0f, w - 4.0f, h / 2.0f - 3.0f);
                g.fillRect (2.0f, h / 2.0f + 1.0f, w - 4.0f, h / 2.0f - 3.0f);
                g.setGradientFill (lit);

                // One-pixel columns and rows, on whole pixels.
                for (float x = 3.0f; x < juce::jmin (lf * w, w); x += 3.0f)
                    g.fillRect (x, 2.0f, 1.0f, h / 2.0f - 3.0f);

                for (float x = 3.0f; x < juce::jmin (rf * w, w); x += 3.0f)
                    g.fillRect (x, h / 2.0f + 1.0f, 1.0f, h / 2.0f - 3.0f);
            }
            else
            {
                g.setGradientFill (track);
                g.fillRect (2.0f, 2.0f, w / 2.0f - 3.0f, h - 4.0f);
                g.fillRect (w / 2.0f + 1.0f, 2.0f, w / 2.0f - 3.0f, h - 4.0f);
                g.setGradientFill (lit);

                // Rows climb from the bottom: a height of 100 at half level lights y = 96, 93 and
                // so on up to 51.
                for (float y = h - 4.0f; y > h - lf * h; y -= 3.0f)
                    g.fillRect (2.0f, y, w / 2.0f - 3.0f, 1.0f);

                for (float y = h - 4.0f; y > h - rf * h; y -= 3.0f)
                    g.fillRect (w / 2.0f + 1.0f, y, w / 2.0f - 3.0f, 1.0f);
            }

            break;
        }
    }
}

} // namespace orva
