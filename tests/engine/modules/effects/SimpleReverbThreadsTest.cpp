// The simple reverb's attributes set from another thread while it renders:
// they reach the reverb between two blocks, and the last one set is heard.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/modules/effects/delay_modulation/SimpleReverbEffect.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace {

constexpr double rate = 44100.0;
constexpr int block = 256;

void fillNoise (juce::AudioSampleBuffer& b, juce::Random& rng)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, rng.nextFloat() - 0.5f);
}

TEST (SimpleReverbThreads, AttributesSetWhileRenderingReachTheReverb)
{
    test::SynthController mc;
    SimpleReverbEffect reverb (&mc, "reverb");
    reverb.prepareToPlay (rate, block);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    bool finite = true;

    std::thread audio ([&]
    {
        juce::Random rng (3);
        juce::AudioSampleBuffer b (2, block);

        while (! done.load())
        {
            fillNoise (b, rng);
            reverb.applyEffect (b, 0, block);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    finite = finite && std::isfinite (b.getSample (c, i));

            ++blocks;
        }
    });

    // Bounded: the renderer runs a few hundred blocks meanwhile on any machine.
    for (int i = 0; i < 2000; ++i)
    {
        reverb.setAttribute (SimpleReverbEffect::WetLevel, (float) (i % 10) / 10.0f, juce::dontSendNotification);
        reverb.setAttribute (SimpleReverbEffect::RoomSize, (float) (i % 7) / 7.0f, juce::dontSendNotification);
        reverb.setAttribute (SimpleReverbEffect::Width, (float) (i % 5) / 5.0f, juce::dontSendNotification);

        if (i % 100 == 0)
            std::this_thread::yield();
    }

    // The last value set is the one rendered: wet 0 leaves the dry path,
    // the input itself (dry scale 2, halved) once the gains have ramped.
    reverb.setAttribute (SimpleReverbEffect::WetLevel, 0.0f, juce::dontSendNotification);
    const int seen = blocks.load();

    for (int i = 0; i < 1000 && blocks.load() < seen + 20; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    done = true;
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_FLOAT_EQ (reverb.getAttribute (SimpleReverbEffect::DryLevel), 1.0f);

    juce::Random rng (5);
    juce::AudioSampleBuffer in (2, block);
    fillNoise (in, rng);
    auto out = in;
    reverb.applyEffect (out, 0, block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ (out.getSample (c, i), in.getSample (c, i)) << "channel " << c << ", sample " << i;
}

} // namespace
} // namespace orva
