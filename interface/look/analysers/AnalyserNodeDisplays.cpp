/*
 * Sets up the spectrum and waveform displays of the analyser nodes and supplies their colours.
 * Each constructor hands the provider's ring buffer to its drawing base, gives that buffer the
 * length the display wants and then starts the repaint timer; the drawing itself is left to the
 * bases.
 */
#include "interface/look/analysers/AnalyserNodeDisplays.h"

namespace nodeloom {
namespace analyse {

namespace {

// Sets the buffer's size and resizes it at once (cleared); a buffer in use
// is resized asynchronously by the buffer itself.
void resizeRingBuffer (orva::AnalyserRingBuffer& buffer, int numSamples)
{
    buffer.setRequestedSize (numSamples);
    buffer.handleAsyncUpdate();
}

constexpr int displayWidth = 512;
constexpr int displayHeight = 128;
constexpr int repaintIntervalMs = 30;

} // namespace

juce::Colour getNodeDisplayColour (int colourId) noexcept
{
    switch (colourId)
    {
        case 12: return juce::Colour (0xff333333);
        case 13: return juce::Colour (0xffffffff).withAlpha ((juce::uint8) 0xb3);
        case 14: return juce::Colour (0xffffffff);
        default: return juce::Colour (0x00000000);
    }
}

// The provider is kept as a plain pointer and asked for the sample rate whenever a spectrum is
// drawn, so it must outlive the display.
Helpers::FFT::Display::Display (Helpers::AnalyserDataProvider& dataProvider)
    : orva::FFTDisplayBase (dataProvider.getRingBuffer()),
      provider (&dataProvider)
{
    resizeRingBuffer (ringBuffer, Helpers::FFT::displayBufferSize);
    startTimer (repaintIntervalMs);
    setSize (displayWidth, displayHeight);
}

Helpers::Oscilloscope::Display::Display (Helpers::AnalyserDataProvider& dataProvider)
    : orva::OscilloscopeBase (dataProvider.getRingBuffer()),
      provider (&dataProvider)
{
    resizeRingBuffer (ringBuffer, Helpers::Oscilloscope::displayBufferSize);
    startTimer (repaintIntervalMs);
    setSize (displayWidth, displayHeight);
}

} // namespace analyse
} // namespace nodeloom
