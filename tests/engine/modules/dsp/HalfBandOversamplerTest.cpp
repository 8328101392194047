/*
 * Feeds one stereo signal through HalfBandOversampler and JUCE's polyphase IIR oversampler and
 * demands equal samples with no tolerance. Each block goes up, is shaped by tanh in both upsampled
 * buffers, then comes back down over its own input, so the state carried between blocks is tested
 * along with the filtering. A second test treats the prepared block length as an upper limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "engine/modules/dsp/HalfBandOversampler.h"

namespace orva {
namespace {

using Reference = juce::dsp::Oversampling<float>;

/** Noise, a loud sine, then a decay into values the filters snap to zero, then silence. */
juce::AudioBuffer<float> makeSignal (int length)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random rng (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            float x = 0.0f;

            // With 6000 samples the parts change at 1500, 3000 and 4500. The sine runs twice as
            // fast in channel 1, so swapped channels show, and the decay falls from about 5e-7 to
            // about 1.5e-13.
            if (i < length / 4)
                x = rng.nextFloat() * 2.0f - 1.0f;
            else if (i < length / 2)
                x = 1.5f * (float) std::sin (0.05 * i * (c + 1));
            else if (i < 3 * length / 4)
                x = 1.0e-6f * (float) std::exp (-0.01 * (i - length / 2)) * (rng.nextFloat() - 0.5f);

            b.setSample (c, i, x);
        }

    return b;
}

TEST (HalfBandOversampler, EqualsTheFrameworksPolyphaseIIROversamplingSampleForSample)
{
    constexpr int maxBlock = 256;
    const auto input = makeSignal (6000);
    // These add up to 851, so 6000 samples take seven rounds and a last block of 43. Uneven and
    // single-sample blocks show whether the filter state survives from call to call.
    const int chunks[] = { 256, 1, 100, 37, 256, 2, 199 };

    for (int stages = 1; stages <= HalfBandOversampler::maxStages; ++stages)
    {
        SCOPED_TRACE (stages);

        // JUCE takes the exponent here, not the factor: 2 stages give 4 times the rate.
        Reference reference (2, (size_t) stages, Reference::filterHalfBandPolyphaseIIR, false);
        reference.initProcessing (maxBlock);
        HalfBandOversampler ours (stages);
        ours.prepare (maxBlock);

        // The factor bounds the loop over both upsampled buffers, so a mismatch has to end the
        // test here.
        ASSERT_EQ (ours.getFactor(), (int) reference.getOversamplingFactor());
        EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples());

        // Twice, with a reset between: it starts from silence again.
        for (int pass = 0; pass < 2; ++pass)
        {
            auto expected = input, actual = input;
            int pos = 0;

            for (int c = 0; pos < input.getNumSamples(); ++c)
            {
                const int n = juce::jmin (chunks[c % std::size (chunks)], input.getNumSamples() - pos);

                float* e[2] = { expected.getWritePointer (0, pos), expected.getWritePointer (1, pos) };
                juce::dsp::AudioBlock<float> block (e, 2, (size_t) n);
                auto up = reference.processSamplesUp (block);

                float* a[2] = { actual.getWritePointer (0, pos), actual.getWritePointer (1, pos) };
                ASSERT_TRUE (ours.processUp (a[0], a[1], n));

                for (int ch = 0; ch < 2; ++ch)
                {
                    float* r = up.getChannelPointer ((size_t) ch);
                    float* o = ours.getUpsampled (ch);

                    for (int i = 0; i < n * ours.getFactor(); ++i)
                    {
                        ASSERT_EQ (o[i], r[i]) << "up, pass " << pass << " channel " << ch << " at " << pos << " + " << i;

                        // Shaped in place before the way down, as the shape effect does.
                        r[i] = o[i] = std::tanh (3.0f * r[i]);
                    }
                }

                // Both ways down start from identical shaped samples, so a difference found later
                // comes from the down filters alone.
                reference.processSamplesDown (block);
                ours.processDown (a[0], a[1], n);
                pos += n;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "down, pass " << pass << " channel " << ch << " at " << i;

            reference.reset();
            ours.reset();
        }
    }
}

TEST (HalfBandOversampler, ABlockLongerThanPreparedIsRefused)
{
    HalfBandOversampler ours (2);
    ours.prepare (64);

    std::vector<float> l (65, 0.5f), r (65, 0.5f);
    EXPECT_FALSE (ours.processUp (l.data(), r.data(), 65));
    // A refusal must leave the object usable: exactly 64 still passes afterwards.
    EXPECT_TRUE (ours.processUp (l.data(), r.data(), 64));
}

} // namespace
} // namespace orva
