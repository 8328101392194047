#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/look/analysers/FFTDisplayBase.h"
#include "engine/modules/effects/convolution_analysis/AnalyserDataProvider.h"

namespace nodeloom {
namespace analyse {

/** The display colours of the analyser nodes: 12 the background 0xff333333,
    13 the spectrum fill and the waveform (white at alpha 0xb3), 14 the
    spectrum's lines (white), any other id transparent black.
*/
juce::Colour getNodeDisplayColour (int colourId) noexcept;

/** The spectrum of an analyser node's ring buffer, 512 x 128 pixels,
    repainted every 30 ms. Making one sets the buffer to 16384 samples and
    clears it (also for the displays already showing it). Message thread.
*/
class Helpers::FFT::Display : public Helpers::Base,
                              public orva::FFTDisplayBase,
                              public juce::Component,
                              public juce::Timer
{
public:
    explicit Display (Helpers::AnalyserDataProvider& dataProvider);

    juce::Colour getDisplayColour (int colourId) const override { return getNodeDisplayColour (colourId); }

    /** The node's prepared rate (0 before it was prepared). */
    double getDisplaySampleRate() const override { return provider->getSampleRate(); }

    Helpers::AnalyserDataProvider& getProvider() const noexcept { return *provider; }

    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override { drawSpectrum (g, getLocalBounds()); }

private:
    Helpers::AnalyserDataProvider* provider;

    JUCE_DECLARE_NON_COPYABLE (Display)
};

/** The waveform of both channels of an analyser node's ring buffer, 512 x 128
    pixels, repainted every 30 ms; making one sets the buffer to 2048 samples
    and clears it. Message thread.
*/
class Helpers::Oscilloscope::Display : public Helpers::Base,
                                       public orva::OscilloscopeBase,
                                       public juce::Component,
                                       public juce::Timer
{
public:
    explicit Display (Helpers::AnalyserDataProvider& dataProvider);

    juce::Colour getDisplayColour (int colourId) const override { return getNodeDisplayColour (colourId); }

    Helpers::AnalyserDataProvider& getProvider() const noexcept { return *provider; }

    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override { drawWaveform (g, getLocalBounds()); }

private:
    Helpers::AnalyserDataProvider* provider;

    JUCE_DECLARE_NON_COPYABLE (Display)
};

/** A new display of the kind H (Helpers::FFT or Helpers::Oscilloscope) for
    the node's provider; the caller owns it.
*/
template <typename H>
std::unique_ptr<juce::Component> createDisplay (Helpers::AnalyserDataProvider& provider)
{
    return std::make_unique<typename H::Display> (provider);
}

} // namespace analyse
} // namespace nodeloom
