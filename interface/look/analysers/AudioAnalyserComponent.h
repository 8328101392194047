#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modules/effects/convolution_analysis/AnalyserEffect.h"
#include "interface/look/analysers/FFTDisplayBase.h"

namespace orva {

/** Base of the analyser effect's displays: holds the analysed effect weakly,
    repaints every 30 ms and answers the drawing code's colours.

    Colours 12 (background), 13 and 14 (items) come from the nearest enclosing
    Panel; outside one, 12 is the component's own colour 12 and 13 and 14
    are 0xff555555. Message thread.

    @see FFTDisplay, Oscilloscope, Goniometer
*/
class AudioAnalyserComponent : public juce::Component,
                               public juce::Timer
{
public:
    enum ColourIds
    {
        bgColour = 12,
        fillColour = 13,
        lineColour = 14
    };

    /** The colour every display starts with as its colour 12. */
    static juce::Colour getFallbackColour() { return juce::Colour (0x00000000); }

    /** A container that gives the displays inside it their colours, and makes
        the display of an analyser effect by index: 0 the goniometer, 1 the
        oscilloscope, 2 the spectrum.
    */
    class Panel : public juce::Component
    {
    public:
        Panel() = default;

        /** Replaces the shown display; an unknown index or no effect shows none. */
        void showDisplay (AnalyserEffect* effect, int index);

        AudioAnalyserComponent* getDisplay() const noexcept { return display.get(); }

        void resized() override;

        juce::Colour backgroundColour { 0xff333333 };
        juce::Colour itemColour1 { 0xffaaaaaa };
        juce::Colour itemColour2 { 0xff666666 };

    private:
        std::unique_ptr<AudioAnalyserComponent> display;

        JUCE_DECLARE_NON_COPYABLE (Panel)
    };

    explicit AudioAnalyserComponent (AnalyserEffect* analysedEffect);
    ~AudioAnalyserComponent() override;

    /** The colour of an id for the drawing code (see the class comment). */
    juce::Colour getColourForAnalyser (int colourId) const;

    void timerCallback() override { repaint(); }

    /** The analysed effect, or nullptr once it is gone. */
    AnalyserEffect* getAnalyser() const;

private:
    juce::WeakReference<Processor> processor;

    JUCE_DECLARE_NON_COPYABLE (AudioAnalyserComponent)
};

//==============================================================================
/** The spectrum of the analyser effect's signal. */
class FFTDisplay : public AudioAnalyserComponent,
                   public FFTDisplayBase
{
public:
    explicit FFTDisplay (AnalyserEffect& effect);

    juce::Colour getDisplayColour (int colourId) const override { return getColourForAnalyser (colourId); }
    double getDisplaySampleRate() const override;
    void paint (juce::Graphics& g) override;
};

//==============================================================================
/** The waveform of the analyser effect's signal. */
class Oscilloscope : public AudioAnalyserComponent,
                     public OscilloscopeBase
{
public:
    explicit Oscilloscope (AnalyserEffect& effect);

    juce::Colour getDisplayColour (int colourId) const override { return getColourForAnalyser (colourId); }
    void paint (juce::Graphics& g) override;
};

//==============================================================================
/** The stereo image of the analyser effect's signal: 128 points per paint,
    mid up and side across, with the five paints before fading out.
*/
class Goniometer : public AudioAnalyserComponent
{
public:
    static constexpr int numPointSets = 6;
    static constexpr int numPoints = 128;

    explicit Goniometer (AnalyserEffect& effect);

    void paint (juce::Graphics& g) override;

    /** Point set i (the newest is getNewestIndex()). */
    const juce::RectangleList<float>& getPointSet (int index) const { return pointSets[index]; }
    int getNewestIndex() const noexcept { return newest; }

private:
    juce::RectangleList<float> pointSets[numPointSets];
    int newest = 0;
    juce::AudioSampleBuffer copy { 2, 0 };
};

} // namespace orva
