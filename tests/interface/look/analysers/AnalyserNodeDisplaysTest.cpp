// The analyser nodes' displays over a test data provider: their colours,
// size, ring buffer set-up and sample rate, the waveform painted into an
// image, and the spectrum of a 1 kHz sine read back from the X display.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interface/look/analysers/AnalyserNodeDisplays.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace nodeloom {
namespace analyse {
namespace {

using Provider = Helpers::AnalyserDataProvider;
using FFTDisplay = Helpers::FFT::Display;
using ScopeDisplay = Helpers::Oscilloscope::Display;

void writeSine (Provider& p, double hz, double rate, float gain, int numSamples)
{
    std::vector<float> s ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = gain * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);

    p.getRingBuffer().write (s.data(), s.data(), numSamples);
}

bool bufferIsSilent (orva::AnalyserRingBuffer& rb)
{
    orva::AnalyserRingBuffer::ScopedReader reader (rb);

    if (! reader.isValid())
        return false;

    const auto& b = reader.getBuffer();
    return b.getMagnitude (0, b.getNumSamples()) == 0.0f;
}

// What the fill colour gives over the background, as the renderer blends it.
juce::Colour blendedFill()
{
    juce::Image image (juce::Image::RGB, 1, 1, false);
    juce::Graphics g (image);
    g.fillAll (getNodeDisplayColour (12));
    g.setColour (getNodeDisplayColour (13));
    g.fillRect (0, 0, 1, 1);
    return image.getPixelAt (0, 0);
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (AnalyserNodeDisplays, ColoursOfBothKinds)
{
    Provider provider;
    FFTDisplay fft (provider);
    ScopeDisplay scope (provider);

    struct Case
    {
        int id;
        juce::uint32 argb;
    };

    const Case cases[] = { { 12, 0xff333333 }, { 13, 0xb3ffffff }, { 14, 0xffffffff },
                           { 0, 0 }, { 11, 0 }, { 15, 0 }, { -1, 0 }, { 0x1000000, 0 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (fft.getDisplayColour (c.id).getARGB(), c.argb) << c.id;
        EXPECT_EQ (scope.getDisplayColour (c.id).getARGB(), c.argb) << c.id;
    }
}

TEST (AnalyserNodeDisplays, MakingOneSizesTheDisplayAndClearsTheSharedBuffer)
{
    Provider provider;
    auto& rb = provider.getRingBuffer();

    auto first = createDisplay<Helpers::FFT> (provider);
    ASSERT_NE (dynamic_cast<FFTDisplay*> (first.get()), nullptr);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 512, 128));
    EXPECT_EQ (rb.getCurrentSize(), 16384); // resized at once, not later
    EXPECT_TRUE (bufferIsSilent (rb));

    auto* fft = static_cast<FFTDisplay*> (first.get());
    EXPECT_TRUE (fft->isTimerRunning());
    EXPECT_EQ (fft->getTimerInterval(), 30);
    EXPECT_EQ (&fft->getProvider(), &provider);

    // A second display of the same node clears what the first one showed;
    // both then compute the same spectrum.
    writeSine (provider, 1000.0, 44100.0, 0.5f, 4096);
    ASSERT_FALSE (bufferIsSilent (rb));
    first->setTopLeftPosition (7, 9);
    FFTDisplay second (provider);
    EXPECT_TRUE (bufferIsSilent (rb));
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (7, 9, 512, 128));

    writeSine (provider, 3000.0, 44100.0, 0.5f, 16384);
    std::vector<float> a, b;
    ASSERT_TRUE (fft->computeSpectrum (a));
    ASSERT_TRUE (second.computeSpectrum (b));
    EXPECT_EQ (a, b);

    // The oscilloscope asks for 2048 samples.
    auto scope = createDisplay<Helpers::Oscilloscope> (provider);
    ASSERT_NE (dynamic_cast<ScopeDisplay*> (scope.get()), nullptr);
    EXPECT_EQ (rb.getCurrentSize(), 2048);
    EXPECT_EQ (scope->getBounds(), juce::Rectangle<int> (0, 0, 512, 128));
    EXPECT_TRUE (bufferIsSilent (rb));
}

std::vector<float> xPositions (const juce::Path& p)
{
    std::vector<float> xs;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            xs.push_back (it.x1);

    return xs;
}

TEST (AnalyserNodeDisplays, SampleRateIsTheNodesPreparedRate)
{
    Provider provider;
    FFTDisplay display (provider);
    EXPECT_EQ (display.getDisplaySampleRate(), 0.0); // never prepared

    writeSine (provider, 1000.0, 48000.0, 0.5f, 16384);
    provider.prepare (48000.0);
    EXPECT_EQ (display.getDisplaySampleRate(), 48000.0);

    // Only the rate changes: the buffer and the display stay as they were.
    EXPECT_FALSE (bufferIsSilent (provider.getRingBuffer()));
    EXPECT_EQ (provider.getRingBuffer().getCurrentSize(), 16384);
    EXPECT_EQ (display.getBounds(), juce::Rectangle<int> (0, 0, 512, 128));

    // The frequency axis follows: the same bins land elsewhere at another rate.
    juce::Image image (juce::Image::ARGB, 512, 128, true);
    {
        juce::Graphics g (image);
        display.paint (g);
    }
    const auto at48 = xPositions (display.getSpectrumPath());
    provider.prepare (96000.0);
    {
        juce::Graphics g (image);
        display.paint (g);
    }
    EXPECT_GT (at48.size(), 10u);
    EXPECT_NE (xPositions (display.getSpectrumPath()), at48);
}

TEST (AnalyserNodeDisplays, WaveformPaintsBothChannelsOnTheBackground)
{
    Provider provider;
    ScopeDisplay display (provider);
    // A period of 4 samples: every column of 4 samples spans the whole sine.
    writeSine (provider, 11025.0, 44100.0, 0.5f, 2048);

    juce::Image image (juce::Image::RGB, 512, 128, true);
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }

    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff333333));
    EXPECT_FALSE (display.getWaveformPath (0).isEmpty());
    EXPECT_FALSE (display.getWaveformPath (1).isEmpty());
    EXPECT_TRUE (display.getWaveformPath (0).isUsingNonZeroWinding());

    // Each half holds the envelope of a half-scale sine around its centre:
    // the fill colour there, the background a quarter of the height further.
    const auto fill = blendedFill();
    EXPECT_TRUE (near (image.getPixelAt (256, 32), fill, 2)) << image.getPixelAt (256, 32).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (256, 96), fill, 2)) << image.getPixelAt (256, 96).toDisplayString (true);
    EXPECT_EQ (image.getPixelAt (256, 2), juce::Colour (0xff333333));
    EXPECT_EQ (image.getPixelAt (256, 66), juce::Colour (0xff333333));
}

// Where the drawing puts a frequency on a display of 512 pixels.
float xOfFrequency (double hz, double rate, int n, float w)
{
    const int firstIndex = (int) (10.0 / (rate / 2.0) * n + 1.0);
    const double logN = std::log10 ((double) n);
    const float a = (float) juce::roundToInt (std::log10 ((double) firstIndex) / logN * w);
    const double i = hz * 2.0 * n / rate;
    return (w + a) * (float) (std::log10 (i) / logN) - a;
}

TEST (AnalyserNodeDisplaysOnDesktop, SineSpectrumPixels)
{
    Provider provider;
    provider.prepare (44100.0);
    FFTDisplay display (provider);
    writeSine (provider, 1000.0, 44100.0, 1.0f, 16384);

    orva::test::OnDesktop shown (display, { 20, 20 });
    const auto fill = blendedFill();
    const float expectedX = xOfFrequency (1000.0, 44100.0, 16384, 512.0f);

    // The column with the most fill pixels; a loaded machine may put the
    // first paint on the screen late, so a few screenshots are taken.
    juce::Image shot;
    int peakX = -1, peakHeight = 0;

    for (int attempt = 0; attempt < 10 && peakHeight < 64; ++attempt)
    {
        shot = orva::test::captureComponent (display);
        ASSERT_TRUE (shot.isValid());
        peakX = -1;
        peakHeight = 0;

        for (int x = 0; x < shot.getWidth(); ++x)
        {
            int count = 0;

            for (int y = 0; y < shot.getHeight(); ++y)
                count += near (shot.getPixelAt (x, y), fill, 2) ? 1 : 0;

            if (count > peakHeight)
            {
                peakHeight = count;
                peakX = x;
            }
        }
    }

    EXPECT_EQ (shot.getWidth(), 512);
    EXPECT_EQ (shot.getHeight(), 128);
    EXPECT_EQ (shot.getPixelAt (0, 0), juce::Colour (0xff333333));
    EXPECT_EQ (shot.getPixelAt (511, 0), juce::Colour (0xff333333));

    // The peak: at 1 kHz, reaching from the bottom over half the height in
    // white at alpha 0xb3 over the background.
    EXPECT_GE (peakHeight, 64);
    EXPECT_NEAR ((float) peakX, expectedX, 4.0f);
    EXPECT_TRUE (near (shot.getPixelAt (peakX, 127), fill, 2)) << shot.getPixelAt (peakX, 127).toDisplayString (true);
    EXPECT_TRUE (near (fill, juce::Colour (0xff333333).overlaidWith (juce::Colour (0xb3ffffff)), 1));

    // Far from the peak (20 kHz) the spectrum is low: background at mid height.
    const int quiet = juce::roundToInt (xOfFrequency (20000.0, 44100.0, 16384, 512.0f));
    EXPECT_EQ (shot.getPixelAt (quiet, 40), juce::Colour (0xff333333));
}

} // namespace
} // namespace analyse
} // namespace nodeloom
