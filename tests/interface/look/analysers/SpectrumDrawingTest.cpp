// The spectrum drawing of an analyser ring buffer: where its points go, how
// the heights move from one draw to the next, and what a busy buffer shows.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "interface/look/analysers/FFTDisplayBase.h"

namespace orva {
namespace spectrum_drawing_test {

// Three distinct opaque colours, so that one exact pixel comparison tells background from anything
// drawn over it.
const juce::Colour background (0xff102030), fill (0xff40ff40), lines (0xffff0000);

// The smallest concrete display: fixed colours, a fixed rate, and a count of how often the rate
// was read, which the busy buffer test uses to tell whether a draw got at the samples.
struct Display : public FFTDisplayBase
{
    explicit Display (AnalyserRingBuffer& rb, double rate) : FFTDisplayBase (rb), sampleRate (rate) {}

    juce::Colour getDisplayColour (int id) const override
    {
        // Every id other than background and fill gets the line colour, so no id is left without a
        // visible colour.
        return id == backgroundColour ? background : id == fillColour ? fill : lines;
    }

    double getDisplaySampleRate() const override
    {
        // Counted in a const method, hence the mutable counter.
        ++numReads;
        return sampleRate;
    }

    juce::Image draw (int w, int h)
    {
        // Cleared to transparent first, so a pixel the drawing leaves out differs from the opaque
        // background and is noticed.
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        drawSpectrum (g, { 0, 0, w, h });
        return image;
    }

    double sampleRate;
    mutable std::atomic<int> numReads { 0 };
};

void resize (AnalyserRingBuffer& rb, int size)
{
    rb.setRequestedSize (size);
    // Called directly so that the new size holds on return, with no message loop running.
    rb.handleAsyncUpdate();
}

// Writes the same half-scale sine to both channels, starting at phase 0 on each call.
void writeSine (AnalyserRingBuffer& rb, double hz, double rate, int numSamples)
{
    std::vector<float> s ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);

    rb.write (s.data(), s.data(), numSamples);
}

// Keeps the line ends only; the point that starts a sub-path is not among them, so the first entry
// is the first lineTo.
std::vector<juce::Point<float>> lineTos (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

bool onlyBackground (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != background)
                return false;

    return true;
}

} // namespace spectrum_drawing_test

using namespace spectrum_drawing_test;

TEST (SpectrumDrawing, TheFirstBinDrawnIsTheFirstAtOrAbove10Hz)
{
    struct Case { double rate; int size; int firstIndex; };
    // Bin i stands for i / size * rate / 2. At 44100 and 8192 a bin is 2.69 Hz wide, 10 / 2.69 =
    // 3.7, so bin 4 is first; at 48000 and 16384 it is 1.46 Hz wide, 6.8, so bin 7.
    const Case cases[] = { { 44100.0, 8192, 4 }, { 48000.0, 16384, 7 }, { 0.0, 8192, 4 } };   // 0: drawn at 44100

    for (const auto& c : cases)
    {
        AnalyserRingBuffer rb;
        resize (rb, c.size);
        writeSine (rb, 1000.0, 44100.0, c.size);

        Display display (rb, c.rate);
        std::vector<float> asked;
        // The axis hook doubles as a probe: it records each frequency it is asked to place, and
        // the first one asked for belongs to the first bin drawn.
        display.frequencyToX = [&] (float f) { asked.push_back (f); return f / 20.0f; };
        display.draw (400, 100);

        const double rate = c.rate > 0.0 ? c.rate : 44100.0;
        ASSERT_FALSE (asked.empty());
        // For bin 4 of 8192 at 44100 this is 10.77 Hz.
        EXPECT_FLOAT_EQ (asked.front(), (float) (c.firstIndex / (double) c.size * rate * 0.5)) << c.size;

        // Without an axis of their own the bins spread by index: the first at
        // (W + a) log i0 / log N - a, and every point inside the width.
        Display byIndex (rb, c.rate);
        byIndex.draw (400, 100);
        const auto points = lineTos (byIndex.getSpectrumPath());
        ASSERT_GE (points.size(), 3u);

        const double logN = std::log10 ((double) c.size);
        // For bin 4 of 8192 the log ratio is 2 / 13, so a = round (61.5) = 62 and the first x is
        // 462 * 2 / 13 - 62 = 9.08. Index N itself would land on 400.
        const float a = (float) juce::roundToInt (std::log10 ((double) c.firstIndex) / logN * 400.0);
        EXPECT_NEAR (points.front().x, (400.0f + a) * (float) (std::log10 ((double) c.firstIndex) / logN) - a, 1.0e-3f);

        // The last lineTo is not held to this bound.
        for (size_t i = 0; i + 1 < points.size(); ++i)
            EXPECT_LT (points[i].x, 400.0f);
    }
}

TEST (SpectrumDrawing, HeightsRiseMostOfTheWayAtOnceAndFallSlowly)
{
    AnalyserRingBuffer rb;
    resize (rb, 4096);
    writeSine (rb, 1000.0, 44100.0, 4096);

    Display display (rb, 44100.0);
    const float h = 100.0f;

    auto peakHeight = [&]
    {
        // y grows downwards, so the highest point has the smallest y; starting from h makes an
        // empty path count as height 0.
        float top = h;

        for (auto p : lineTos (display.getSpectrumPath()))
            top = juce::jmin (top, p.y);

        return (h - top) / h;
    };

    display.draw (400, (int) h);
    const float first = peakHeight();
    display.draw (400, (int) h);
    const float second = peakHeight();

    // Rising: 60 % of the way from 0, then 60 % of the rest.
    ASSERT_GT (first, 0.3f);
    // With a target T the first draw gives 0.6 T and the second 0.6 T + 0.4 * 0.6 T = 0.84 T.
    // Nothing is written between the two draws, so T is the same for both; T = 0.8 gives 0.48,
    // then 0.672.
    EXPECT_NEAR (second, first / 0.6f * 0.84f, 1.0e-4f);

    // Silent: every height falls by 0.02 a draw; a silent start lies on the bottom.
    resize (rb, 4096);
    // The resize to the same size serves only to empty the buffer; the display keeps its heights
    // across it.
    display.draw (400, (int) h);
    EXPECT_NEAR (peakHeight(), second - 0.02f, 1.0e-4f);

    // A new display has no earlier heights to fall from, so its points must lie exactly on the
    // bottom.
    Display silent (rb, 44100.0);
    silent.draw (400, (int) h);

    for (auto p : lineTos (silent.getSpectrumPath()))
        EXPECT_EQ (p.y, h);

    // The window switched keeps the heights: the next draw starts from them.
    writeSine (rb, 1000.0, 44100.0, 4096);
    display.windowType = FFTDisplayBase::Hann;
    display.draw (400, (int) h);
    // Had the switch reset the heights, this draw would reach only 0.6 of its target, below the
    // 0.84 already gained for a target of similar size.
    EXPECT_GT (peakHeight(), second - 0.02f);
}

TEST (SpectrumDrawing, ALengthTheTransformRefusesGivesTheMagnitudesOfTheWindowedSamples)
{
    AnalyserRingBuffer rb;
    // 1000 is not a power of two.
    resize (rb, 1000);
    std::vector<float> l (1000), r (1000);

    // A ramp on one side and a constant on the other make the mix differ from sample to sample, so
    // a wrong index or a dropped channel shows up.
    for (int i = 0; i < 1000; ++i)
        l[(size_t) i] = (float) i / 1000.0f, r[(size_t) i] = 0.25f;

    rb.write (l.data(), r.data(), 1000);

    Display display (rb, 44100.0);
    std::vector<float> result;
    ASSERT_TRUE (display.computeSpectrum (result));
    ASSERT_EQ (result.size(), 1000u);

    std::vector<float> window (1000);
    // The display's window type was not touched, so this also pins BlackmanHarris as its default.
    FFTDisplayBase::fillWindow (window.data(), 1000, FFTDisplayBase::BlackmanHarris);
    auto windowed = [&] (int i) { return (l[(size_t) i] + r[(size_t) i]) * 0.5f * window[(size_t) i]; };

    // k = 499 reaches samples 998 and 999, the last pair of the buffer.
    for (int k : { 1, 100, 250, 499 })
    {
        // Neighbouring samples are taken as one complex value, and both slots of the pair receive
        // its magnitude. For k = 100 the pair is samples 200 and 201, mixed to 0.225 and 0.2255
        // before the window.
        const float m = std::sqrt (windowed (2 * k) * windowed (2 * k) + windowed (2 * k + 1) * windowed (2 * k + 1)) / 95.0f;
        EXPECT_NEAR (result[(size_t) (2 * k)], m, 1.0e-6f) << k;
        EXPECT_NEAR (result[(size_t) (2 * k + 1)], m, 1.0e-6f) << k;
    }
}

TEST (SpectrumDrawing, ABusyRingBufferDrawsOnlyTheBackground)
{
    AnalyserRingBuffer rb;
    resize (rb, 128);

    Display display (rb, 44100.0);
    writeSine (rb, 1000.0, 44100.0, 128);
    // Without this the background check below would prove nothing, since a readable buffer might
    // look the same as a busy one.
    ASSERT_FALSE (onlyBackground (display.draw (32, 16))) << "a readable buffer draws its decade lines";

    // Resized over and over on another thread: a draw that finds the buffer
    // busy never reaches the sample rate, and must show the background alone.
    std::atomic<bool> stop { false };
    std::atomic<int> resizes { 0 };

    std::thread resizer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Alternating sizes make every request a real change.
            rb.setRequestedSize (i % 2 == 0 ? 64 : 128);
            rb.handleAsyncUpdate();
            ++resizes;
        }
    });

    int busyDraws = 0, readableDraws = 0;

    // Runs until both outcomes were seen three times; the cap ends the loop on a machine where the
    // threads hardly ever collide.
    for (int attempt = 0; attempt < 200000 && (busyDraws < 3 || readableDraws < 3); ++attempt)
    {
        // Only draw() on this thread raises the counter, so an unchanged value afterwards means
        // that this very draw gave up early.
        const int before = display.numReads.load();
        const auto image = display.draw (32, 16);

        if (display.numReads.load() == before)
        {
            ++busyDraws;
            EXPECT_TRUE (onlyBackground (image));
        }
        else
        {
            ++readableDraws;
        }
    }

    stop = true;
    // The thread uses locals of this test and must be joined before they go. Destroying a joinable
    // std::thread ends the program, so the checks since its start are EXPECTs, which do not return
    // early.
    resizer.join();
    // Drops an update still queued by the requests before rb goes out of scope.
    rb.cancelPendingUpdate();

    EXPECT_GE (busyDraws, 3) << "draws while the buffer was being resized";
    EXPECT_GT (resizes.load(), 0);
}

} // namespace orva
