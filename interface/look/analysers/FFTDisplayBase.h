#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modules/effects/convolution_analysis/AnalyserRingBuffer.h"
#include "platform/RealFFT.h"

namespace orva {

/** The spectrum drawing of an analyser ring buffer, shared by every spectrum
    display: the buffer's samples in time order, both channels at half level,
    windowed and transformed, drawn as a smoothed filled path over a
    logarithmic frequency axis with decade lines.

    A mix-in of a component: the display answers the colours and the sample
    rate. Message thread.

    @see FFTDisplay, AnalyserRingBuffer
*/
class FFTDisplayBase
{
public:
    /** Colour kinds asked through getDisplayColour(). */
    enum ColourIds
    {
        backgroundColour = 12,
        fillColour = 13,
        lineColour = 14
    };

    /** Window types. */
    enum WindowType
    {
        Rectangular = 0,
        BlackmanHarris = 1,
        Hann = 2,
        FlatTop = 3
    };

    explicit FFTDisplayBase (AnalyserRingBuffer& bufferToDraw);
    virtual ~FFTDisplayBase();

    virtual juce::Colour getDisplayColour (int colourId) const = 0;

    /** The rate of the analysed signal; 0 draws at 44100. */
    virtual double getDisplaySampleRate() const = 0;

    /** Fills the area with the background, then draws the spectrum unless
        the ring buffer is being resized.
    */
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area);

    /** Steps 5 to 9 of a draw: the ring buffer's N samples in time order,
        mixed to mono at half level, windowed, transformed in place and turned
        into magnitudes (or phases), scaled by 1 / 95. Positions 2k and 2k + 1
        then hold bin k. False (and nothing computed) while the buffer is
        being resized or empty.
    */
    bool computeSpectrum (std::vector<float>& result);

    /** The last drawn spectrum path. */
    const juce::Path& getSpectrumPath() const noexcept { return spectrumPath; }

    /** Fills a symmetric window of the type; a window of length 1 is 1.0. */
    static void fillWindow (float* data, int length, int type) noexcept;

    int windowType = BlackmanHarris;
    juce::Range<double> gainRange { -70.0, 0.0 };
    int domain = 1;   // 1 magnitude, any other value phase

    std::function<float (float)> frequencyToX;
    std::function<float (float)> gainToY;

protected:
    AnalyserRingBuffer& ringBuffer;

private:
    bool computeSpectrumLocked (const AnalyserRingBuffer::ScopedReader& reader, std::vector<float>& result);

    MultiSizeFFT fft;
    juce::Path spectrumPath;
    std::vector<float> windowBuffer, smoothing;
    int lastWindowType = 4;
    bool windowComputed = false;

    JUCE_DECLARE_NON_COPYABLE (FFTDisplayBase)
};

//==============================================================================
/** The waveform drawing of an analyser ring buffer: channel 0 as a filled
    envelope in the upper half, channel 1 in the lower half.

    A mix-in of a component; message thread.
*/
class OscilloscopeBase
{
public:
    enum ColourIds
    {
        backgroundColour = 12,
        waveformColour = 13
    };

    explicit OscilloscopeBase (AnalyserRingBuffer& bufferToDraw) : ringBuffer (bufferToDraw) {}
    virtual ~OscilloscopeBase() = default;

    virtual juce::Colour getDisplayColour (int colourId) const = 0;

    /** Draws nothing while the ring buffer is being resized. */
    void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area);

    /** The min/max envelope of the samples, oldest first, as a closed path
        over the area's width, centred in the area.
    */
    static juce::Path createEnvelopePath (const float* samples, int numSamples, int firstIndex,
                                          juce::Rectangle<float> area);

    /** The last drawn waveform of channel 0 or 1 (empty before the first). */
    const juce::Path& getWaveformPath (int channel) const noexcept { return channel == 0 ? firstChannelPath : secondChannelPath; }

protected:
    AnalyserRingBuffer& ringBuffer;

private:
    juce::Path firstChannelPath, secondChannelPath;

    JUCE_DECLARE_NON_COPYABLE (OscilloscopeBase)
};

} // namespace orva
