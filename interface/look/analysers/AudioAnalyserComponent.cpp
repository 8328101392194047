/*
 * Draws an analyser effect's ring buffer as a goniometer, a waveform or a spectrum. A Panel owns
 * one display at a time and supplies its colours. The display's timer asks for repaints, and each
 * paint first checks through getAnalyser() that the effect still exists, because the buffer goes
 * with it. The waveform and the spectrum are then drawn by their bases, while the goniometer plots
 * its points itself and keeps the sets of its last six paints.
 */
#include "interface/look/analysers/AudioAnalyserComponent.h"

#include <cmath>

namespace orva {

AudioAnalyserComponent::AudioAnalyserComponent (AnalyserEffect* analysedEffect)
    : processor (analysedEffect)
{
    // Gives findColour() a value to return outside a Panel; a later setColour() with this id
    // replaces it.
    setColour (bgColour, getFallbackColour());
    startTimer (30);
}

AudioAnalyserComponent::~AudioAnalyserComponent()
{
    stopTimer();
}

AnalyserEffect* AudioAnalyserComponent::getAnalyser() const
{
    // Null both when the weak reference has been cleared and when the processor is not an
    // AnalyserEffect.
    return dynamic_cast<AnalyserEffect*> (processor.get());
}

juce::Colour AudioAnalyserComponent::getColourForAnalyser (int colourId) const
{
    if (auto* panel = findParentComponentOfClass<Panel>())
    {
        switch (colourId)
        {
            case bgColour:   return panel->backgroundColour;
            case fillColour: return panel->itemColour1;
            case lineColour: return panel->itemColour2;
            default:         return getFallbackColour();
        }
    }

    switch (colourId)
    {
        case bgColour:   return findColour (bgColour, false);
        case fillColour:
        case lineColour: return juce::Colour (0xff555555);
        default:         return getFallbackColour();
    }
}

//==============================================================================
void AudioAnalyserComponent::Panel::showDisplay (AnalyserEffect* effect, int index)
{
    // The old display goes first, so a null effect or an index without a case leaves the panel
    // empty.
    display.reset();

    if (effect != nullptr)
    {
        switch (index)
        {
            case 0: display = std::make_unique<Goniometer> (*effect); break;
            case 1: display = std::make_unique<Oscilloscope> (*effect); break;
            case 2: display = std::make_unique<FFTDisplay> (*effect); break;
            default: break;
        }
    }

    if (display != nullptr)
    {
        addAndMakeVisible (*display);
        // Adding a child doesn't resize the panel, so the new display gets its bounds through this
        // direct call.
        resized();
    }
}

void AudioAnalyserComponent::Panel::resized()
{
    if (display != nullptr)
        display->setBounds (getLocalBounds());
}

//==============================================================================
FFTDisplay::FFTDisplay (AnalyserEffect& effect)
    : AudioAnalyserComponent (&effect),
      FFTDisplayBase (effect.getRingBuffer())
{
}

double FFTDisplay::getDisplaySampleRate() const
{
    auto* effect = getAnalyser();
    return effect != nullptr ? effect->getSampleRate() : 0.0;
}

void FFTDisplay::paint (juce::Graphics& g)
{
    // The ring buffer belongs to the effect.
    if (getAnalyser() != nullptr)
        drawSpectrum (g, getLocalBounds());
}

//==============================================================================
Oscilloscope::Oscilloscope (AnalyserEffect& effect)
    : AudioAnalyserComponent (&effect),
      OscilloscopeBase (effect.getRingBuffer())
{
}

void Oscilloscope::paint (juce::Graphics& g)
{
    if (getAnalyser() != nullptr)
        drawWaveform (g, getLocalBounds());
}

//==============================================================================
Goniometer::Goniometer (AnalyserEffect& effect)
    : AudioAnalyserComponent (&effect)
{
}

void Goniometer::paint (juce::Graphics& g)
{
    auto* effect = getAnalyser();

    if (effect == nullptr)
        return;

    AnalyserRingBuffer::ScopedReader reader (effect->getRingBuffer());

    if (! reader.isValid())
        return;

    const float side = (float) juce::jmin (getWidth(), getHeight());
    const auto square = getLocalBounds().toFloat().withSizeKeepingCentre (side, side);

    g.setColour (getColourForAnalyser (bgColour));
    g.fillRect (square);

    g.setColour (getColourForAnalyser (lineColour));
    g.drawLine (square.getX(), square.getY(), square.getRight(), square.getBottom(), 1.0f);
    g.drawLine (square.getX(), square.getBottom(), square.getRight(), square.getY(), 1.0f);

    const auto& buffer = reader.getBuffer();
    copy.makeCopyOf (buffer, true);
    // Steps round the six sets, so the one cleared and refilled below is the oldest.
    newest = (newest + 1) % numPointSets;

    auto& points = pointSets[newest];
    points.clear();

    const int n = copy.getNumSamples();

    if (n > 0 && copy.getNumChannels() >= 2)
    {
        // Spreads the points over the whole buffer: 8192 samples give a step of 64. Below 128
        // samples the step is 0 and all points take the first sample.
        const int step = n / numPoints;
        // The root moves quiet signals away from the centre and keeps their sign: 0.25 becomes 0.5
        // and -0.25 becomes -0.5.
        const auto signedRoot = [] (float v) { return (v < 0.0f ? -1.0f : 1.0f) * std::sqrt (std::abs (v)); };

        for (int i = 0; i < numPoints; ++i)
        {
            const int index = juce::jmin (n - 1, i * step);
            const float sl = signedRoot (copy.getSample (0, index));
            const float sr = signedRoot (copy.getSample (1, index));
            const float e = sr * 0.5f + 0.5f;
            const float c = 0.5f - sl * 0.5f;
            // Equal channels land on the vertical axis and opposite ones on the horizontal. sl =
            // sr = 1 gives e = 1, c = 0 and the top centre; sl = 1, sr = -1 gives e = 0, c = 0 and
            // the middle of the left edge. Silence sits in the centre.
            const float x = square.getX() + (e + c) * 0.5f * side;
            const float y = square.getY() + (c + 1.0f - e) * 0.5f * side;
            points.addWithoutMerging ({ x, y, 2.0f, 2.0f });
        }
    }

    const float alphas[numPointSets] = { 1.0f, 127.0f / 255.0f, 76.0f / 255.0f, 51.0f / 255.0f, 25.0f / 255.0f, 12.0f / 255.0f };
    const auto colour = getColourForAnalyser (fillColour);

    for (int i = 0; i < numPointSets; ++i)
    {
        g.setColour (colour.withAlpha (alphas[i]));
        g.fillRectList (pointSets[(newest + i) % numPointSets]);
    }
}

} // namespace orva
