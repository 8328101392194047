// The displays of the analyser nodes, opened from the nodes and painted
// offscreen: opening one sizes the node's ring, the spectrum of a 1 kHz sine
// rendered through the network peaks at 1 kHz, the waveform shows each
// channel in its half, and a display whose node is gone shows the bare
// background.

#include "tests/engine/node_graph/NetworkRig.h"

#include <algorithm>
#include <cmath>

#include "engine/node_graph/AnalyserNodes.h"
#include "interface/node_editor/AnalyserDisplays.h"

namespace orva::test
{
namespace
{

using nodeloom::analyse::AnalyserNodeDisplay;
using nodeloom::analyse::Helpers;

const juce::Colour background (0xff333333);

// Where the spectrum puts a frequency on a display of 512 pixels.
float xOfFrequency (double hz, double rate, int n, float w)
{
    const int firstIndex = (int) (10.0 / (rate / 2.0) * n + 1.0);
    const double logN = std::log10 ((double) n);
    const float a = (float) juce::roundToInt (std::log10 ((double) firstIndex) / logN * w);
    const double i = hz * 2.0 * n / rate;
    return (w + a) * (float) (std::log10 (i) / logN) - a;
}

bool isFill (juce::Colour c)
{
    const auto fill = background.overlaidWith (juce::Colour (0xb3ffffff));
    return std::abs (c.getRed() - fill.getRed()) <= 2 && std::abs (c.getGreen() - fill.getGreen()) <= 2
        && std::abs (c.getBlue() - fill.getBlue()) <= 2;
}

juce::Image paint (juce::Component& c)
{
    juce::Image image (juce::Image::RGB, 512, 128, true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

struct AnalyserDisplays : public NetworkRig
{
    /** Two channels through both analysers, prepared at the rig's rate. */
    AnalyserDisplays()
    {
        network = restore (node ("container.chain", "root", { node ("analyse.fft", "fft"), node ("analyse.oscilloscope", "scope") }));
        network->setNumChannels (2);
        network->prepareToPlay (sampleRate, blockSize);
    }

    template <class H>
    std::unique_ptr<AnalyserNodeDisplay<H>> open (const char* id)
    {
        auto* n = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById (id));
        EXPECT_NE (n, nullptr);
        std::unique_ptr<nodeloom::ExtraDisplay> d (n != nullptr ? n->createExtraComponent() : nullptr);
        std::unique_ptr<AnalyserNodeDisplay<H>> display (dynamic_cast<AnalyserNodeDisplay<H>*> (d.get()));

        if (display != nullptr)
            d.release();

        return display;
    }

    /** A sine of the level on the left, the right channel's level times it; in blocks. */
    void renderSine (double hz, float left, float right, int numSamples)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            TestBlock b (2, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (done + i) / sampleRate);
                b.buffer.setSample (0, i, left * s);
                b.buffer.setSample (1, i, right * s);
            }

            network->process (b.block);
        }
    }

    nodeloom::DspNetwork* network = nullptr;
};

TEST_F (AnalyserDisplays, TheSpectrumOfASineRenderedThroughTheNodePeaksAtItsFrequency)
{
    auto display = open<Helpers::FFT> ("fft");
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getWidth(), 512);
    EXPECT_EQ (display->getHeight(), 128);
    EXPECT_EQ (display->getProvider().getRingBuffer().getCurrentSize(), 16384);
    EXPECT_EQ (display->getDisplaySampleRate(), sampleRate);

    renderSine (1000.0, 1.0f, 1.0f, 16384 + 2 * blockSize);

    // The drawing rises towards the spectrum over a few repaints, as the display's ticks give them.
    juce::Image shot;

    for (int i = 0; i < 8; ++i)
        shot = paint (*display);

    int peakX = -1, peakHeight = 0;

    for (int x = 0; x < shot.getWidth(); ++x)
    {
        int count = 0;

        for (int y = 0; y < shot.getHeight(); ++y)
            count += isFill (shot.getPixelAt (x, y)) ? 1 : 0;

        if (count > peakHeight)
        {
            peakHeight = count;
            peakX = x;
        }
    }

    EXPECT_EQ (shot.getPixelAt (0, 0), background);
    EXPECT_GE (peakHeight, 64);
    EXPECT_NEAR ((float) peakX, xOfFrequency (1000.0, sampleRate, 16384, 512.0f), 4.0f);
    EXPECT_EQ (shot.getPixelAt (juce::roundToInt (xOfFrequency (20000.0, sampleRate, 16384, 512.0f)), 40), background);

    // Reset: the spectrum of silence until new blocks come; the drawing falls to it.
    network->findNodeById ("fft")->reset();
    std::vector<float> spectrum;
    ASSERT_TRUE (display->computeSpectrum (spectrum));
    EXPECT_EQ (*std::max_element (spectrum.begin(), spectrum.end()), 0.0f);

    juce::Image silent;

    for (int i = 0; i < 60; ++i)
        silent = paint (*display);

    EXPECT_FALSE (isFill (silent.getPixelAt (peakX, 100)));
}

TEST_F (AnalyserDisplays, TheWaveformShowsEachChannelInItsHalf)
{
    auto display = open<Helpers::Oscilloscope> ("scope");
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getProvider().getRingBuffer().getCurrentSize(), 2048);

    // A period of four samples: every column spans the whole sine. The right channel is silent.
    renderSine (11025.0, 0.5f, 0.0f, 4096);
    const auto shot = paint (*display);

    EXPECT_TRUE (isFill (shot.getPixelAt (256, 32))) << shot.getPixelAt (256, 32).toDisplayString (true);
    EXPECT_EQ (shot.getPixelAt (256, 2), background);
    EXPECT_EQ (shot.getPixelAt (256, 80), background);
    EXPECT_EQ (shot.getPixelAt (256, 112), background);
}

TEST_F (AnalyserDisplays, ADisplayWhoseNodeIsGoneShowsTheBackgroundAndStops)
{
    auto spectrum = open<Helpers::FFT> ("fft");
    auto scope = open<Helpers::Oscilloscope> ("scope");
    ASSERT_NE (spectrum, nullptr);
    ASSERT_NE (scope, nullptr);
    renderSine (1000.0, 1.0f, 1.0f, 16384);
    EXPECT_TRUE (spectrum->isShowingNode());
    EXPECT_TRUE (spectrum->isTimerRunning());

    restore (node ("container.chain", "root"));

    for (juce::Component* c : { (juce::Component*) spectrum.get(), (juce::Component*) scope.get() })
    {
        const auto shot = paint (*c);
        int other = 0;

        for (int y = 0; y < 128; y += 4)
            for (int x = 0; x < 512; x += 4)
                other += shot.getPixelAt (x, y) != background ? 1 : 0;

        EXPECT_EQ (other, 0);
    }

    EXPECT_FALSE (spectrum->isShowingNode());
    spectrum->timerCallback();
    scope->timerCallback();
    EXPECT_FALSE (spectrum->isTimerRunning());
    EXPECT_FALSE (scope->isTimerRunning());
}

} // namespace
} // namespace orva::test
