/*
 * Turns pool items into preview images and draws the icons of the pool tables' buttons. The
 * preview overloads clamp the requested width first, then either draw into a new image or scale or
 * crop an existing one. Missing data gives a placeholder instead of an empty image. Nothing is
 * kept between calls apart from constant identifiers.
 */
#include "interface/floating_tiles/panels/PoolTableHelpers.h"

#include "engine/files/PoolMetadata.h"
#include "engine/modules/midi/OrvaMidiSequence.h"

#include <cmath>

namespace orva {

namespace {

constexpr int missingHeight = 150;

// Keeps image widths at 1 or more, so a panel with no width still gets a valid image, and caps the
// memory a very wide request can take.
int limitWidth (int width)
{
    return juce::jlimit (PoolTableHelpers::minPreviewWidth, PoolTableHelpers::maxPreviewWidth, width);
}

/** A triangle pointing right, in a circle: "play to preview". */
juce::Path createPreviewIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 100.0f, 100.0f);
    // Even-odd filling makes the triangle a hole in the circle; with non-zero winding it could
    // vanish into the disc.
    p.setUsingNonZeroWinding (false);
    p.addTriangle (38.0f, 28.0f, 38.0f, 72.0f, 74.0f, 50.0f);
    return p;
}

/** Nearly a full circle with an arrow head at its open end. */
juce::Path createReloadIcon()
{
    juce::Path arc;
    arc.addCentredArc (50.0f, 50.0f, 38.0f, 38.0f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);

    juce::Path p;
    // The arc is turned into an outline 12 units thick, so that ring and arrow head can be filled
    // as one path.
    juce::PathStrokeType (12.0f).createStrokedPath (p, arc);
    p.addTriangle (50.0f, 0.0f, 50.0f, 28.0f, 72.0f, 14.0f);
    return p;
}

/** A 0..127 number of a sample property; anything else counts as 0. */
int readMidiNumber (const juce::ValueTree& sample, const juce::Identifier& id)
{
    const auto v = sample.getProperty (id);

    // Void values, arrays and objects count as 0. Strings are let through because a property may
    // hold its number as text, such as "64".
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isString() || v.isBool()))
        return 0;

    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;

    if (! std::isfinite (d))
        return 0;

    // Clamped before the cast, since casting a double outside the range of int is undefined. 60.7
    // becomes 60, 200 becomes 127 and -5 becomes 0.
    return (int) juce::jlimit (0.0, 127.0, d);
}

} // namespace

//==============================================================================
PoolTableHelpers::Factory::~Factory() = default;

juce::Path PoolTableHelpers::Factory::createPath (const juce::String& name)
{
    const auto id = normaliseName (name);
    juce::Path p;

    // Both names are added to the id list on every call, whichever icon was asked for.
    addToIdList ("preview");

    if (id == "preview")
        p = createPreviewIcon();

    addToIdList ("reload");

    if (id == "reload")
        p = createReloadIcon();

    return p;
}

//==============================================================================
juce::Image PoolTableHelpers::getPreviewImage (const juce::MidiFile& file, int width)
{
    const int w = limitWidth (width);
    constexpr int h = 200;

    OrvaMidiSequence::Ptr sequence (new OrvaMidiSequence());
    sequence->loadFromMidiFile (file);

    // The notes are laid out in the bounds of the whole image, so the rectangles can be filled as
    // they are.
    const auto notes = sequence->noteRectangles ({ 0.0f, 0.0f, (float) w, (float) h });

    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.setColour (juce::Colour (0xffffffff));
    g.fillRectList (notes);
    return img;
}

juce::Image PoolTableHelpers::getPreviewImage (const SharedFileReference<juce::MidiFile>* file, int width)
{
    if (file == nullptr)
        return createMissingImagePlaceholder (limitWidth (width), missingHeight);

    // The width is passed on unclamped because the called overload clamps it itself.
    return getPreviewImage (file->getData(), width);
}

juce::Rectangle<int> PoolTableHelpers::getSampleArea (const juce::ValueTree& sample, int width)
{
    static const juce::Identifier loKey ("LoKey"), hiKey ("HiKey"), loVel ("LoVel"), hiVel ("HiVel");

    const int w = limitWidth (width);
    const int kl = readMidiNumber (sample, loKey);
    const int kh = juce::jmax (kl, readMidiNumber (sample, hiKey));
    const int vl = readMidiNumber (sample, loVel);
    const int vh = juce::jmax (vl, readMidiNumber (sample, hiVel));

    // Velocity grows upwards. At width 256, keys 60 to 71 with velocities 64 to 127 give x 120, y
    // 1, width 24 and height 63. The + 1 counts the last key and velocity as part of the range.
    return { kl * w / 128, 128 - vh, (kh - kl + 1) * w / 128, (vh - vl + 1) * 127 / 128 };
}

juce::Image PoolTableHelpers::getPreviewImage (const juce::ValueTree& sampleMap, int width)
{
    const int w = limitWidth (width);

    if (! sampleMap.isValid())
        return createMissingImagePlaceholder (w, missingHeight);

    static const juce::Identifier sampleType ("sample");
    // At one fifth opacity, overlapping samples add up: two layers cover about 36 percent, so
    // stacked zones look brighter.
    const juce::Colour colour (0x33ffffff);

    juce::Image img (juce::Image::ARGB, w, 128, true);
    juce::Graphics g (img);
    g.setColour (colour);
    g.drawRect (0, 0, w, 128, 1);

    for (const auto sample : sampleMap)
    {
        if (! sample.hasType (sampleType))
            continue;

        const auto area = getSampleArea (sample, w);
        g.fillRect (area);
        g.drawRect (area, 1);
    }

    return img;
}

juce::Image PoolTableHelpers::getPreviewImage (const juce::Image& image, int width)
{
    const int w = limitWidth (width);

    if (! image.isValid())
        return createMissingImagePlaceholder (w, missingHeight);

    const int iw = image.getWidth();
    const int ih = image.getHeight();

    // Tested before the strip case, so a strip wider than the preview is scaled whole rather than
    // cropped. An image of 1000 x 500 at width 256 becomes 256 x 128.
    if (w < iw)
    {
        const double ratio = (double) iw / (double) ih;
        return image.rescaled (w, juce::jmax (1, juce::roundToInt ((double) w / ratio)));
    }

    // A tall strip of animation frames: its first ones.
    if (ih > 1599)
        return image.getClippedImage ({ 0, 0, iw, juce::jmin (ih, 2 * iw) });

    const int h = juce::jmin (ih, 500);

    if (h == ih)
        return image;

    // The width shrinks with the height to keep the proportions: 200 x 1000 becomes 100 x 500.
    return image.rescaled (juce::jmax (1, juce::roundToInt ((double) iw * h / ih)), h);
}

juce::Image PoolTableHelpers::getPreviewImage (const juce::AudioBuffer<float>* buffer, int width)
{
    const int w = limitWidth (width);

    if (buffer == nullptr || buffer->getNumChannels() == 0 || buffer->getNumSamples() == 0)
        return createMissingImagePlaceholder (w, missingHeight);

    constexpr int h = 150;
    // At most eight channels get a lane. Two channels share the 150 pixels as lanes of 75, centred
    // at 37.5 and 112.5.
    const int numChannels = juce::jmin (buffer->getNumChannels(), 8);
    const int numSamples = buffer->getNumSamples();
    const float laneHeight = (float) h / (float) numChannels;

    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.setColour (juce::Colour (0xffffffff).withAlpha (0.7f));

    for (int c = 0; c < numChannels; ++c)
    {
        const float* data = buffer->getReadPointer (c);
        const float centre = laneHeight * ((float) c + 0.5f);
        const float half = laneHeight * 0.5f;

        for (int x = 0; x < w; ++x)
        {
            // The product is taken in 64 bits because column times sample count passes the range
            // of int for long files.
            const int start = (int) ((juce::int64) x * numSamples / w);
            // Each column reads at least one sample. With 100 samples on 200 columns, columns 0
            // and 1 both show sample 0.
            const int end = juce::jmax (start + 1, (int) ((juce::int64) (x + 1) * numSamples / w));
            // Starting both at 0 makes each line touch the centre of its lane, even where all
            // samples have the same sign.
            float lo = 0.0f, hi = 0.0f;

            for (int i = start; i < end && i < numSamples; ++i)
            {
                // NaN and infinite samples count as silence, and the clamp keeps a loud channel
                // inside its own lane.
                const float s = std::isfinite (data[i]) ? juce::jlimit (-1.0f, 1.0f, data[i]) : 0.0f;
                lo = juce::jmin (lo, s);
                hi = juce::jmax (hi, s);
            }

            // The lower end is at least one pixel below the upper one, so silence still shows as a
            // line.
            g.drawVerticalLine (x, centre - hi * half, juce::jmax (centre - lo * half, centre - hi * half + 1.0f));
        }
    }

    return img;
}

} // namespace orva
