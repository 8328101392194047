// 60 s of stereo at 48 kHz drawn into 1000 pixels: the thumbnail's paths
// built on its thread and painted, beside juce::AudioThumbnail fed the same
// buffer and drawing its channels into the same image.

#include "bench/BenchFrame.h"
#include "bench/displays/DisplayCases.h"
#include "engine/core/data/VariantBuffer.h"
#include "interface/widgets/OrvaAudioThumbnail.h"
#include "tests/MessageLoop.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>

namespace
{

constexpr int rate = 48000, seconds = 60, width = 1000, height = 200;

juce::AudioBuffer<float> makeMaterial()
{
    const int n = rate * seconds;
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (7);

    for (int c = 0; c < 2; ++c)
    {
        auto* d = b.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            const auto t = (float) i / (float) rate;
            const auto envelope = 0.5f + 0.5f * std::sin (0.3f * t + (float) c);
            d[i] = envelope * (0.6f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * t)
                               + 0.2f * (random.nextFloat() * 2.0f - 1.0f));
        }
    }

    return b;
}

/** Runs the message loop until the thumbnail published paths after the count given. */
void waitForPaths (const orva::OrvaAudioThumbnail& t, int before)
{
    while (t.getNumPathsPublished() <= before || t.isRebuildPending())
        orva::test::pump (1);
}

} // namespace

void runThumbnailCase()
{
    orva::bench::BenchFrame frame ("displays");

    auto material = makeMaterial();
    const auto n = material.getNumSamples();
    juce::Image image (juce::Image::ARGB, width, height, true);

    // Ours: the buffers refer to the same memory.
    orva::OrvaAudioThumbnail ours;
    ours.setSize (width, height);
    const juce::var left (new juce::VariantBuffer (material.getWritePointer (0), n));
    const juce::var right (new juce::VariantBuffer (material.getWritePointer (1), n));

    const auto oursSeconds = orva::bench::BenchFrame::timeBest (5, [&]
    {
        const auto before = ours.getNumPathsPublished();
        ours.setBuffer (left, right);
        waitForPaths (ours, before);

        juce::Graphics g (image);
        ours.paintEntireComponent (g, false);
    });

    // Theirs: a thumbnail fed the whole buffer, then its channels drawn.
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail theirs (512, formats, cache);

    const auto theirsSeconds = orva::bench::BenchFrame::timeBest (5, [&]
    {
        theirs.reset (2, (double) rate, n);
        theirs.addBlock (0, material, 0, n);

        juce::Graphics g (image);
        g.setColour (juce::Colour (0xffcccccc));
        theirs.drawChannels (g, { 0, 0, width, height }, 0.0, (double) seconds, 1.0f);
    });

    frame.report ("thumbnail_60s_stereo_1000px", { { "ours_ms", oursSeconds * 1000.0 },
                                                   { "theirs_ms", theirsSeconds * 1000.0 },
                                                   { "ratio", oursSeconds / theirsSeconds } });
}
