/*
 * Drives an AnalyserEffect with known signals and checks what reaches its ring buffer and what the
 * spectrum, goniometer and oscilloscope displays make of it. Signals enter through applyEffect,
 * the displays read them back from the ring, and painting into an image stands in for a window.
 * Further tests cover the buffer size: zero, out-of-range values, saved states, and changes made
 * while audio runs or from the audio thread. A size set on the audio thread takes effect in the
 * ring only once the message loop is pumped, so the order of pumping and checking matters there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "interface/look/analysers/AudioAnalyserComponent.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace analyser_effect_test {

// Calls f with the index in the whole signal, not in the block, so a sine stays continuous over
// block borders. The last block is shorter when numSamples is no multiple of 512.
void writeSignal (AnalyserEffect& fx, int numSamples, const std::function<std::pair<float, float> (int)>& f)
{
    juce::AudioSampleBuffer b (2, 512);

    for (int s = 0; s < numSamples; s += 512)
    {
        const int n = juce::jmin (512, numSamples - s);

        for (int i = 0; i < n; ++i)
        {
            const auto [l, r] = f (s + i);
            b.setSample (0, i, l);
            b.setSample (1, i, r);
        }

        fx.applyEffect (b, 0, n);
    }
}

// Paints synchronously on the calling thread, so whatever a display computes while painting can be
// read as soon as this returns. The image starts out transparent.
juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

class AnalyserEffectTest : public ::testing::Test
{
protected:
    AnalyserEffectTest() { fx.prepareToPlay (48000.0, 512); }

    // Declared before fx, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    test::TestController tc;
    AnalyserEffect fx { &tc, "analyser" };
};

TEST_F (AnalyserEffectTest, PassesTheSignalAndKeepsItInTheRing)
{
    EXPECT_EQ (fx.getAttribute (AnalyserEffect::BufferSize), 8192.0f);

    juce::AudioSampleBuffer b (2, 100);

    // A ramp gives each sample its own value and the negated right channel tells the two apart, so
    // a shift or a swap would show.
    for (int i = 0; i < 100; ++i)
        b.setSample (0, i, (float) i), b.setSample (1, i, -(float) i);

    const juce::AudioSampleBuffer original (b);
    fx.applyEffect (b, 0, 100);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (b.getSample (c, i), original.getSample (c, i));

    AnalyserRingBuffer::ScopedReader reader (fx.getRingBuffer());
    ASSERT_TRUE (reader.isValid());
    // The ring starts at position 0 and 100 samples don't wrap it, so sample 99 sits at index 99.
    EXPECT_EQ (reader.getWritePosition(), 100);
    EXPECT_EQ (reader.getBuffer().getSample (0, 99), 99.0f);
    EXPECT_EQ (reader.getBuffer().getSample (1, 99), -99.0f);
}

TEST_F (AnalyserEffectTest, SineOf1kHzPeaksInItsBinAndItsPlaceOnTheAxis)
{
    // Three times the ring's size, so it holds nothing but the sine.
    writeSignal (fx, 3 * 8192, [] (int i)
    {
        const float s = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
        return std::pair<float, float> { s, s };
    });

    FFTDisplay display (fx);
    std::vector<float> spectrum;
    ASSERT_TRUE (display.computeSpectrum (spectrum));
    ASSERT_EQ (spectrum.size(), 8192u);

    int peak = 1;

    // The value for bin k is read at index 2 * k, so 8192 entries give 4096 bins. Bin 0, the
    // constant part, is left out.
    for (int k = 1; k < 4096; ++k)
        if (spectrum[(size_t) (2 * k)] > spectrum[(size_t) (2 * peak)])
            peak = k;

    // 1000 * 8192 / 48000 is 170.67, so the nearest bin is 171.
    EXPECT_EQ (peak, juce::roundToInt (1000.0 * 8192.0 / 48000.0));

    // Drawn: the highest point of the path lies where 1 kHz is on the log axis.
    display.setSize (400, 200);
    paintToImage (display);

    juce::Path::Iterator it (display.getSpectrumPath());
    float peakX = 0.0f, peakY = 1.0e9f;

    // A smaller y is higher on screen. Only lineTo elements count, which leaves out the path's
    // starting point.
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo && it.y1 < peakY)
            peakX = it.x1, peakY = it.y1;

    // Worked through: firstIndex is 4, a is 62 pixels, and 1 kHz gives 462 * log10 (341.33) /
    // log10 (8192) - 62, about 237 of the 400 pixels. The tolerance of 6 pixels leaves room for
    // the spacing of the bins.
    const int firstIndex = (int) (10.0 / 24000.0 * 8192.0 + 1.0);
    const float a = (float) juce::roundToInt (std::log10 ((double) firstIndex) / std::log10 (8192.0) * 400.0);
    const float expectedX = (400.0f + a) * (float) (std::log10 (2.0 * 1000.0 * 8192.0 / 48000.0) / std::log10 (8192.0)) - a;

    EXPECT_NEAR (peakX, expectedX, 6.0f);
    EXPECT_LT (peakY, 200.0f * 0.5f);
}

TEST_F (AnalyserEffectTest, WindowsAreSymmetricWithTheirShapes)
{
    struct Case
    {
        int type;
        float centre, edge;
    };

    const Case cases[] = { { FFTDisplayBase::BlackmanHarris, 1.0f, 0.00006f }, { FFTDisplayBase::Hann, 1.0f, 0.0f },
                           { FFTDisplayBase::FlatTop, 1.0f, 0.001f }, { FFTDisplayBase::Rectangular, 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        // An odd length has a true middle point, index 32, where the window must reach its peak of
        // 1.
        std::vector<float> w (65);
        FFTDisplayBase::fillWindow (w.data(), 65, c.type);
        EXPECT_NEAR (w[32], c.centre, 1.0e-3f) << c.type;
        EXPECT_NEAR (w[0], c.edge, 1.0e-3f) << c.type;

        for (size_t i = 0; i < w.size(); ++i)
            ASSERT_FLOAT_EQ (w[i], w[w.size() - 1 - i]);

        // A window of one point has no width to divide by, so the usual i / (size - 1) would be 0
        // / 0. It must come out as 1 instead.
        float single = 0.0f;
        FFTDisplayBase::fillWindow (&single, 1, c.type);
        EXPECT_EQ (single, 1.0f);
    }
}

TEST_F (AnalyserEffectTest, GoniometerPutsMonoOnTheVerticalAndInvertedOnTheHorizontalLine)
{
    Goniometer display (fx);
    display.setSize (200, 100);   // a 100 pixel square from x = 50

    const auto sine = [] (int i) { return 0.7f * (float) std::sin (0.01 * i); };

    // 8192 samples replace the whole ring, so a paint sees only this signal. The inverted one
    // below relies on the same to push out the mono samples.
    writeSignal (fx, 8192, [&] (int i) { return std::pair<float, float> { sine (i), sine (i) }; });
    paintToImage (display);

    // The square spans x from 50 to 150, so its centre is (100, 50): equal channels keep x at 100,
    // opposite ones keep y at 50.
    const auto& mono = display.getPointSet (display.getNewestIndex());
    ASSERT_EQ (mono.getNumRectangles(), Goniometer::numPoints);

    for (const auto& r : mono)
        ASSERT_NEAR (r.getX(), 100.0f, 1.0e-3f);

    writeSignal (fx, 8192, [&] (int i) { return std::pair<float, float> { sine (i), -sine (i) }; });
    paintToImage (display);

    for (const auto& r : display.getPointSet (display.getNewestIndex()))
        ASSERT_NEAR (r.getY(), 50.0f, 1.0e-3f);

    // Six paints fill every set; the seventh replaces the oldest.
    for (int i = 0; i < 4; ++i)
        paintToImage (display);

    for (int i = 0; i < Goniometer::numPointSets; ++i)
        EXPECT_EQ (display.getPointSet (i).getNumRectangles(), Goniometer::numPoints) << i;

    // The index moves on by one per paint and wraps: 1, 2, 3, 4, 5, 0, then 1 again.
    EXPECT_EQ (display.getNewestIndex(), 0);
    paintToImage (display);
    EXPECT_EQ (display.getNewestIndex(), 1);
}

TEST_F (AnalyserEffectTest, BufferSizeZeroSwitchesTheAnalysisOffAndTheStateRoundTrips)
{
    fx.setAttribute (AnalyserEffect::BufferSize, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (AnalyserEffect::BufferSize), 0.0f);

    // Writing must also work while the ring has no room at all.
    writeSignal (fx, 1024, [] (int) { return std::pair<float, float> { 1.0f, 1.0f }; });

    AudioAnalyserComponent::Panel panel;
    panel.backgroundColour = juce::Colours::darkblue;
    panel.setSize (64, 32);
    panel.showDisplay (&fx, 2);
    // Ends the test if the panel made another display, since the static_cast below relies on this
    // type.
    ASSERT_NE (dynamic_cast<FFTDisplay*> (panel.getDisplay()), nullptr);

    std::vector<float> spectrum;
    EXPECT_FALSE (static_cast<FFTDisplay*> (panel.getDisplay())->computeSpectrum (spectrum));

    // Only the panel's background is drawn.
    const auto image = paintToImage (*panel.getDisplay());

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), juce::Colours::darkblue.getARGB());

    fx.setAttribute (AnalyserEffect::PreviewType, 2.0f, juce::dontSendNotification);
    fx.setAttribute (AnalyserEffect::BufferSize, 4096.0f, juce::dontSendNotification);

    // A fresh effect starts with a size of 8192, so reading 4096 proves that the value came from
    // the state.
    AnalyserEffect restored (&tc, "analyser");
    restored.restoreFromValueTree (fx.exportAsValueTree());
    EXPECT_EQ (restored.getAttribute (AnalyserEffect::BufferSize), 4096.0f);
    EXPECT_EQ (restored.getAttribute (AnalyserEffect::PreviewType), 2.0f);
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (fx.exportAsValueTree()));

    // Outside a panel the display's own background, and grey items.
    Oscilloscope loose (fx);
    EXPECT_EQ (loose.getColourForAnalyser (12), AudioAnalyserComponent::getFallbackColour());
    EXPECT_EQ (loose.getColourForAnalyser (13), juce::Colour (0xff555555));
}

TEST_F (AnalyserEffectTest, AudioWritesWhileTheDisplaysDrawAndTheBufferIsResized)
{
    FFTDisplay spectrum (fx);
    Oscilloscope scope (fx);
    Goniometer gonio (fx);

    for (juce::Component* c : { (juce::Component*) &spectrum, (juce::Component*) &scope, (juce::Component*) &gonio })
        c->setSize (120, 60);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // No ASSERT may stand between here and the join: it would return early and destroy a joinable
    // thread, which ends the whole process.
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer b (2, 256);

        for (int i = 0; ! stop.load(); ++i)
        {
            for (int s = 0; s < 256; ++s)
                b.setSample (0, s, (float) std::sin (0.05 * (i * 256 + s))), b.setSample (1, s, 0.5f);

            fx.applyEffect (b, 0, 256);
            ++blocks;
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // Every tenth round changes the size, in the cycle 1024, 2048, 4096, 8192. The last change
        // comes at i = 190, where 19 % 4 is 3, so 8192 remains.
        if (i % 10 == 0)
            fx.setAttribute (AnalyserEffect::BufferSize, (float) (1024 << (i / 10 % 4)), juce::dontSendNotification);

        paintToImage (spectrum);
        paintToImage (scope);
        paintToImage (gonio);
        // Lets the message loop run between paints, so deferred work is mixed in with the drawing
        // and the audio writes.
        test::pump (1);
    }

    // The paints may finish before the audio thread has done much, so wait for 200 blocks before
    // stopping it.
    while (blocks.load() < 200)
        std::this_thread::yield();

    stop = true;
    audio.join();

    // The last resize may still be waiting, so pump until it is done. A user count of 0 then shows
    // that each reader has let go of the ring.
    EXPECT_TRUE (test::pumpUntil ([&] { return ! fx.getRingBuffer().isUpdatePending(); }));
    EXPECT_EQ (fx.getRingBuffer().getNumUsers(), 0);
    EXPECT_EQ (fx.getAttribute (AnalyserEffect::BufferSize), (float) (1024 << (19 % 4)));
}

TEST_F (AnalyserEffectTest, BufferSizeFromAStateOrAScriptIsBounded)
{
    struct Case
    {
        double stored;
        float expected;
    };

    // A damaged state must not allocate gigabytes or resize by a negative count.
    const Case cases[] = { { 1.0e9, (float) AnalyserEffect::maxBufferSize },
                           { (double) std::numeric_limits<int>::max(), (float) AnalyserEffect::maxBufferSize },
                           { 1.0e30, (float) AnalyserEffect::maxBufferSize },
                           { -4096.0, 0.0f },
                           { 2048.0, 2048.0f } };

    for (const auto& c : cases)
    {
        auto state = fx.exportAsValueTree();
        state.setProperty ("BufferSize", c.stored, nullptr);

        AnalyserEffect restored (&tc, "analyser");
        restored.restoreFromValueTree (state);
        EXPECT_EQ (restored.getAttribute (AnalyserEffect::BufferSize), c.expected) << c.stored;
        EXPECT_EQ (restored.getRingBuffer().getCurrentSize(), (int) c.expected) << c.stored;

        // The same limits must hold for a direct call, which takes a float and doesn't pass
        // through a state.
        restored.setAttribute (AnalyserEffect::BufferSize, (float) c.stored, juce::dontSendNotification);
        EXPECT_EQ (restored.getRingBuffer().getCurrentSize(), (int) c.expected) << c.stored;
    }

    fx.setAttribute (AnalyserEffect::PreviewType, 7.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (AnalyserEffect::PreviewType), 2.0f);
}

TEST_F (AnalyserEffectTest, ABufferSizeFromTheAudioThreadResizesOnTheMessageThread)
{
    tc.prepareToPlay (48000.0, 512);

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        tc.processBlock (buffer, midi); // makes this an audio thread
        fx.setAttribute (AnalyserEffect::BufferSize, 2048.0f, juce::dontSendNotification);
    });
    // The join doesn't pump messages, so the old size of 8192 is still certain to be there when it
    // is checked below.
    audio.join();

    // Reported at once, resized (an allocation) only on the message thread.
    EXPECT_EQ (fx.getAttribute (AnalyserEffect::BufferSize), 2048.0f);
    EXPECT_EQ (fx.getRingBuffer().getCurrentSize(), 8192);

    ASSERT_TRUE (test::pumpUntil ([&] { return fx.getRingBuffer().getCurrentSize() == 2048; }));
    EXPECT_FALSE (fx.isAttributeChangePending (AnalyserEffect::BufferSize));
}

} // namespace analyser_effect_test
} // namespace orva
