/*
 * Tests the filter kinds one by one, each wrapped in MultiChannelFilter, which holds the
 * parameters, their smoothing and the channel count. The usual path is prepare(), which sets the
 * targets without a glide, then update() or a render call that takes them over, then a look at the
 * output level or the filter's state. The first group covers what the wrapper does for the kinds:
 * limits, ramps, refused values and clearing of state. The second covers the sound of the kinds,
 * their stability, and the demand that faster paths (runs of frames, two filters fused in a
 * cascade) give exactly the samples of the plain ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/modules/filters/FilterSubTypes.h"

using namespace orva;

namespace filter_library_test {

// Shared by the sine maker and prepare(), so tone and filter agree on what a frequency means.
constexpr double rate = 44100.0;

/** A steady two-channel sine. */
juce::AudioSampleBuffer makeSine (double hz, int numSamples, float amplitude = 0.5f, int numChannels = 2)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    return b;
}

/** Gain in dB of the filter on a steady sine, measured over the last half of 2 s of output. */
template <class SubType>
double measureGain (MultiChannelFilter<SubType>& f, double hz)
{
    // Two seconds, 88200 samples. This is no multiple of 256: 344 full blocks leave 136 samples,
    // hence the jmin for the last block.
    const int n = (int) rate * 2;
    auto in = makeSine (hz, n);
    auto out = in;

    for (int s = 0; s < n; s += 256)
    {
        FilterRenderData r (out);
        r.startSample = s;
        r.numSamples = juce::jmin (256, n - s);
        f.render (r);
    }

    // The first second is left out. It holds the transient and whatever state the filter kept from
    // an earlier measurement, so a test can prepare and measure the same filter several times.
    const double rmsIn = in.getRMSLevel (0, n / 2, n / 2);
    const double rmsOut = out.getRMSLevel (0, n / 2, n / 2);
    return 20.0 * std::log10 (rmsOut / rmsIn);
}

// The smoothing time goes to 0 first, so that the values set after it land at the next update and
// do not glide. Nothing is reset here: a filter that has run keeps its state unless the mode
// changes.
template <class SubType>
void prepare (MultiChannelFilter<SubType>& f, int mode, double hz, double q, double gain = 1.0)
{
    f.setSmoothingTime (0.0);
    f.setSampleRate (rate);
    f.setType (mode);
    f.setFrequency (hz);
    f.setQ (q);
    f.setGain (gain);
}

} // namespace filter_library_test

using namespace filter_library_test;

TEST (FilterFrame, ParametersClampAndRampOnTheUpdateGrid)
{
    MultiChannelFilter<StaticBiquadSubType> f;

    struct Case { std::function<void()> set; std::function<double()> get; double expected; };
    // The targets are read right after the setters, with no update between, so the limits have to
    // be applied on setting. They are 20 to 20000 Hz, 0.3 to 9.999 for Q and -18 to 18 for gain.
    const std::vector<Case> cases = {
        { [&] { f.setFrequency (25000.0); }, [&] { return f.getTargetFrequency(); }, 20000.0 },
        { [&] { f.setFrequency (5.0); },     [&] { return f.getTargetFrequency(); }, 20.0 },
        { [&] { f.setQ (0.0); },             [&] { return f.getTargetQ(); },         0.3 },
        { [&] { f.setQ (20.0); },            [&] { return f.getTargetQ(); },         9.999 },
        { [&] { f.setGain (30.0); },         [&] { return f.getTargetGain(); },      18.0 },
        { [&] { f.setGain (-30.0); },        [&] { return f.getTargetGain(); },      -18.0 },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        cases[i].set();
        EXPECT_DOUBLE_EQ (cases[i].get(), cases[i].expected) << "case " << i;
    }

    // 44100 Hz and 0.03 s: 20 steps, one per update.
    MultiChannelFilter<StaticBiquadSubType> g;
    g.setType (0);
    g.setSampleRate (44100.0);
    // Takes over the starting 1000 Hz before the target moves, so the ramp has a known start. The
    // way to 2000 Hz is then 1000 / 20 = 50 Hz a step, which gives 1050 after the first.
    g.update();
    g.setFrequency (2000.0);
    g.update();
    EXPECT_DOUBLE_EQ (g.getCurrentFrequency(), 1050.0);

    // Eighteen more updates make nineteen, at about 1000 + 19 * 50 = 1950 Hz, so the ramp must
    // still be below its target.
    for (int i = 2; i <= 19; ++i)
        g.update();

    EXPECT_LT (g.getCurrentFrequency(), 2000.0);
    // The comparison is exact: the last step has to land on the target itself and not on a sum of
    // twenty rounded steps.
    g.update();
    EXPECT_EQ (g.getCurrentFrequency(), 2000.0) << "exactly the target at the twentieth update";

    // Without smoothing time a change lands at the next update.
    g.setSmoothingTime (0.0);
    g.setFrequency (500.0);
    g.update();
    EXPECT_EQ (g.getCurrentFrequency(), 500.0);

    // Modulation: a factor of 0 and a bipolar delta of 0.5 give 10 kHz; above 20 kHz is limited.
    juce::AudioSampleBuffer b (2, 8);
    FilterRenderData r (b);
    // The factor of 0 removes the 500 Hz set above, and the delta counts in units of 20 kHz: 0.5 *
    // 20000 = 10000. A delta of 2 would mean 40 kHz and stops at 20000.
    r.frequencyModulation = 0.0;
    r.bipolarFrequencyDelta = 0.5;
    g.update (r);
    EXPECT_EQ (g.getCurrentFrequency(), 10000.0);
    r.bipolarFrequencyDelta = 2.0;
    g.update (r);
    EXPECT_EQ (g.getCurrentFrequency(), 20000.0);
}

/** Values that are not finite never reach a filter of any kind: the setters
    keep what the filter had, and a modulation factor that is not a number
    gives the lowest frequency and Q instead of spoiling the state.
*/
TEST (FilterFrame, NonFiniteValuesAreRefused)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    auto check = [] (auto& f, const char* kind)
    {
        // Sets values that differ from the limits, so a refused value can be told from one that
        // was clamped: infinity pushed to the top would read 20000 and not 1000.
        prepare (f, 0, 1000.0, 2.0, 2.0);

        for (double v : { nan, inf, -inf })
        {
            f.setFrequency (v);
            f.setQ (v);
            f.setGain (v);
            f.setSampleRate (v);
            f.setSmoothingTime (v);
        }

        // These are finite but make no sense as a rate or a time, and are refused in the same way.
        f.setSampleRate (0.0);
        f.setSampleRate (-rate);
        f.setSmoothingTime (-1.0);

        EXPECT_EQ (f.getTargetFrequency(), 1000.0) << kind;
        EXPECT_EQ (f.getTargetQ(), 2.0) << kind;
        EXPECT_EQ (f.getTargetGain(), 2.0) << kind;
        EXPECT_EQ (f.getSampleRate(), rate) << kind;
        EXPECT_EQ (f.getSmoothingTime(), 0.0) << kind;

        // The order matters: the pass with NaN comes first, and the pass with factor 1 then uses
        // the same filter. It shows that the filter finds its way back to 1000 Hz and Q 2 with no
        // trace of NaN in its state.
        for (double factor : { nan, 1.0 })
        {
            auto b = makeSine (440.0, 512);
            FilterRenderData r (b);
            r.numSamples = 512;
            r.frequencyModulation = factor;
            r.qModulation = factor;
            f.render (r);

            EXPECT_EQ (f.getCurrentFrequency(), factor == 1.0 ? 1000.0 : FilterLimits::minFrequency) << kind;
            EXPECT_EQ (f.getCurrentQ(), factor == 1.0 ? 2.0 : FilterLimits::minQ) << kind;

            // A failing ASSERT returns from the lambda alone, so the remaining kinds are still
            // checked.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << kind << " channel " << c << " sample " << i;
        }
    };

    { MultiChannelFilter<StateVariableFilterSubType> f; check (f, "svf"); }
    { MultiChannelFilter<StateVariableEqSubType> f; check (f, "svf_eq"); }
    { MultiChannelFilter<StaticBiquadSubType> f; check (f, "biquad"); }
    { MultiChannelFilter<LinkwitzRiley> f; check (f, "linkwitzriley"); }
    { MultiChannelFilter<LadderSubType> f; check (f, "ladder"); }
    { MultiChannelFilter<MoogFilterSubType> f; check (f, "moog"); }
    { MultiChannelFilter<SimpleOnePoleSubType> f; check (f, "one_pole"); }
    { MultiChannelFilter<PhaseAllpassSubType> f; check (f, "allpass"); }
    { MultiChannelFilter<RingmodFilterSubType> f; check (f, "ring_mod"); }
}

TEST (FilterFrame, ChannelCountFollowsTheBufferAndModeChangesOnlyWhenNew)
{
    MultiChannelFilter<StateVariableFilterSubType> f;
    prepare (f, StateVariableFilterSubType::LP, 500.0, 1.0);

    auto two = makeSine (100.0, 64);
    f.process (two);
    EXPECT_NE (f.getBandState (0), 0.0f);

    f.setType (StateVariableFilterSubType::LP);
    EXPECT_NE (f.getBandState (0), 0.0f) << "the same mode clears nothing";

    // A single silent sample is enough: had the state survived the change from two channels to
    // three, one sample could not bring it to exactly 0.
    juce::AudioSampleBuffer three (3, 1);
    three.clear();
    f.process (three);
    EXPECT_EQ (f.getNumChannels(), 3);
    EXPECT_EQ (f.getBandState (0), 0.0f) << "a new channel count starts from rest";

    // Channel index 19 lies past the sixteen that are filtered. Its single impulse has to come out
    // unchanged, while the filter reports 16 channels and not 20.
    juce::AudioSampleBuffer many (20, 16);
    many.clear();
    many.setSample (19, 0, 1.0f);
    f.process (many);
    EXPECT_EQ (f.getNumChannels(), 16);
    EXPECT_EQ (many.getSample (19, 0), 1.0f) << "channels past the sixteenth pass unfiltered";

    // Guards the comparison of channel counts. If the buffer's 20 were held against the stored 16,
    // each block would look like a new count and clear the state. The one-sample silent block
    // would then leave a band state of 0.
    juce::AudioSampleBuffer wide (20, 64), silence (20, 1);
    wide.clear();
    silence.clear();

    for (int i = 0; i < wide.getNumSamples(); ++i)
        wide.setSample (0, i, (float) std::sin (0.1 * i));

    f.process (wide);
    f.process (silence);
    EXPECT_NE (f.getBandState (0), 0.0f) << "more than sixteen channels keep the state from block to block";

    MultiChannelFilter<StaticBiquadSubType> b;
    b.setType (StaticBiquadSubType::LowPass);
    b.setQ (5.0);
    // The curve is asked for without any update, so it comes from the values as set. LowPass
    // ignores the Q of 5 and uses 0.7071; rate and frequency are the defaults, 44100 and 1000 Hz.
    const auto fixed = b.getApproximateCoefficients();
    const auto lp = juce::IIRCoefficients::makeLowPass (44100.0, 1000.0, 0.7071067811865475);

    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (fixed.coefficients[i], lp.coefficients[i]);

    b.setType (StaticBiquadSubType::ResoLow);
    // Q was not set again, so the 5 that LowPass ignored must have been kept for the resonant
    // mode.
    const auto reso = b.getApproximateCoefficients();
    const auto lp5 = juce::IIRCoefficients::makeLowPass (44100.0, 1000.0, 5.0);

    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (reso.coefficients[i], lp5.coefficients[i]);
}

TEST (FilterKinds, SteadySineGains)
{
    {
        // One filter serves four settings in turn. A gain of 0.25 is -12.04 dB, read at 30 Hz,
        // well inside the shelf. For Reso Low, a Q of 3 would give 20 * log10 (3) = 9.54 dB at the
        // cut-off, just above the limit of 9.
        MultiChannelFilter<StaticBiquadSubType> f;
        prepare (f, StaticBiquadSubType::LowPass, 1000.0, 5.0);
        EXPECT_NEAR (measureGain (f, 1000.0), -3.01, 0.05) << "biquad low-pass at the cut-off, whatever Q";
        prepare (f, StaticBiquadSubType::Peak, 1000.0, 1.0, 1.0);
        EXPECT_NEAR (measureGain (f, 3000.0), 0.0, 0.01) << "a peak of gain 1 is transparent";
        prepare (f, StaticBiquadSubType::LowShelf, 1000.0, 0.7, 0.25);
        EXPECT_NEAR (measureGain (f, 30.0), -12.04, 0.2);
        prepare (f, StaticBiquadSubType::ResoLow, 1000.0, 1.0);
        EXPECT_GT (measureGain (f, 1000.0), 9.0) << "Reso Low at Q 1 resonates as Q 3";
    }

    // Each side is at half level at the crossover, 20 * log10 (0.5) = -6.02 dB, twice the -3.01 dB
    // of a single Butterworth section.
    for (auto [mode, expected] : { std::pair<int, double> { LinkwitzRiley::LP, -6.02 }, { LinkwitzRiley::HP, -6.02 } })
    {
        MultiChannelFilter<LinkwitzRiley> f;
        prepare (f, mode, 1000.0, 1.0);
        EXPECT_NEAR (measureGain (f, 1000.0), expected, 0.05) << "Linkwitz-Riley mode " << mode;
    }

    // Frequencies on both sides of the crossover and on it: an all-pass may turn the phase, but
    // the level has to stay flat throughout.
    for (double hz : { 50.0, 1000.0, 8000.0, 18000.0 })
    {
        MultiChannelFilter<LinkwitzRiley> f;
        prepare (f, LinkwitzRiley::AP, 1000.0, 1.0);
        EXPECT_NEAR (measureGain (f, hz), 0.0, 0.05) << "Linkwitz-Riley all-pass at " << hz;
    }

    {
        MultiChannelFilter<LinkwitzRiley> f;
        prepare (f, 3, 1000.0, 1.0);
        auto b = makeSine (440.0, 512);
        f.process (b);
        // The comparison with 0 is exact, so an unknown type must write silence over the buffer
        // and not leave the sine in place.
        EXPECT_EQ (b.getMagnitude (0, 512), 0.0f) << "an unknown Linkwitz-Riley type outputs silence";
    }

    {
        MultiChannelFilter<StateVariableFilterSubType> f;
        prepare (f, StateVariableFilterSubType::LP, 1000.0, 1.0);
        EXPECT_NEAR (measureGain (f, 100.0), 0.0, 0.3);
        EXPECT_LT (measureGain (f, 10000.0), -20.0);
    }

    // Uses the highest Q, where a wrong mix of the filter's outputs would show up most clearly as
    // a bump or a dip.
    for (double hz : { 100.0, 5000.0, 19000.0 })
    {
        MultiChannelFilter<StateVariableFilterSubType> f;
        prepare (f, StateVariableFilterSubType::Allpass, 2000.0, 9.999);
        EXPECT_NEAR (measureGain (f, hz), 0.0, 0.05) << "svf all-pass at " << hz;
    }

    {
        // 5 Hz stands in for DC, being 200 times below the cut-off. The level in dB is turned back
        // into a factor and compared with 2 / (1 + 0.3) = 1.538, so the resonance read above also
        // sets the gain at the bottom.
        MultiChannelFilter<LadderSubType> f;
        prepare (f, 0, 1000.0, 0.3);
        EXPECT_NEAR (f.getResonance(), 0.3f, 1e-6f);
        EXPECT_NEAR (std::pow (10.0, measureGain (f, 5.0) / 20.0), 2.0 / 1.3, 0.005) << "ladder DC gain at Q 0.3";
        prepare (f, 0, 20000.0, 1.0);
        // Brings the new target into the coefficient without rendering; the getter after it reads
        // that coefficient.
        f.update();
        EXPECT_FLOAT_EQ (f.getCutoff(), 0.8f);
    }

    {
        MultiChannelFilter<RingmodFilterSubType> f;
        // 0.3 is the lowest Q, where nothing of the modulated signal is mixed in. Samples are
        // compared for equality, so even a rounding error would fail.
        prepare (f, 0, 440.0, 0.3);
        auto b = makeSine (1000.0, 1024);
        const auto in = b;
        f.process (b);

        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (b.getSample (1, i), in.getSample (1, i)) << "ring modulator at Q 0.3 is the identity";
    }
}

TEST (FilterKinds, StateVariableIdentitiesAndOnePoleSplit)
{
    // Notch + k * band equals the input, sample by sample.
    MultiChannelFilter<StateVariableFilterSubType> notch;
    prepare (notch, StateVariableFilterSubType::Notch, 1500.0, 3.0);
    auto b = makeSine (1234.0, 2048, 0.8f, 1);
    const auto in = b;
    // Takes the set values over before the loop, so that the damping read in it belongs to 1500 Hz
    // and Q 3 from the first sample.
    notch.update();

    for (int i = 0; i < 2048; ++i)
    {
        float x = in.getSample (0, i);
        // The frame is filtered in place, so x is now the notch output. The band state is read
        // after the call, as it has to belong to the same sample: a notch is the input less k *
        // band.
        notch.processFrame (&x, 1);
        ASSERT_NEAR (x + notch.getDamping() * notch.getBandState (0), in.getSample (0, i), 1e-5f) << i;
    }

    // One-pole: high-pass plus the low-pass state equals the input.
    MultiChannelFilter<SimpleOnePoleSubType> hp;
    // The same approach for one pole: the high-pass output is the input less the low-pass, so
    // adding the stored low-pass value gives the input back.
    prepare (hp, SimpleOnePoleSubType::HP, 300.0, 1.0);

    for (int i = 0; i < 512; ++i)
    {
        float x = in.getSample (0, i);
        hp.processFrame (&x, 1);
        ASSERT_NEAR (x + hp.getLastOutput (0), in.getSample (0, i), 1e-6f);
    }

    // Ring modulator: one phase step per sample, not per channel.
    MultiChannelFilter<RingmodFilterSubType> ring;
    // Ten samples on two channels move the phase by 10 * 1000 / 44100 turns, about 1.425 radians.
    // A step per channel would give twice that. The input can be silent, since the phase runs on
    // its own.
    prepare (ring, 0, 1000.0, 9.9);
    juce::AudioSampleBuffer two (2, 10);
    two.clear();
    ring.process (two);
    EXPECT_NEAR (ring.getPhase(), 10.0 * 1000.0 / rate * juce::MathConstants<double>::twoPi, 1e-9);
    // The other end of the range from the identity test: at Q 9.9 the mix has reached 1.
    EXPECT_FLOAT_EQ (ring.getMix(), 1.0f);
}

/** Runs of frames (the block path) against one frame at a time (the frame
    path), sample for sample, for each mode and channel count; the frequency
    jumps once, then holds long enough for a gliding kind to come to rest. */
template <class SubType>
void checkRunsOfFramesMatchFrames (std::initializer_list<int> modes)
{
    // The jump at frame 150 leaves 5850 frames for the coefficients to settle. maxChannels sizes
    // the pointer and sample arrays below, so it must cover the largest channel count tested.
    constexpr int numFrames = 6000, jumpAt = 150, maxChannels = 5;

    for (int mode : modes)
    {
        for (int channels : { 1, 2, 3, maxChannels })
        {
            SCOPED_TRACE (SubType::getFilterTypeId().toString() + " " + juce::String (mode) + ", " + juce::String (channels) + " channels");
            MultiChannelFilter<SubType> runs, frames;
            prepare (runs, mode, 300.0, 1.0, 2.0);
            prepare (frames, mode, 300.0, 1.0, 2.0);

            // A different tone on each channel, so that a mixed-up channel state shows.
            juce::AudioSampleBuffer in (channels, numFrames);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < numFrames; ++i)
                    in.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (500.0 + 700.0 * c) * i / rate));

            auto a = in, b = in;

            for (int done = 0; done < numFrames;)
            {
                if (done == jumpAt)
                    runs.setFrequency (2000.0);

                // Runs stop at the jump, so one starts exactly at frame 150 and the new frequency
                // arrives at the same frame as in the other loop. Otherwise done could step over
                // jumpAt, and the change would be missed.
                const int end = done < jumpAt ? jumpAt : numFrames;
                // A run may be no longer than getFramesInRun() allows. The cap of 37 adds cuts at
                // uneven places, so state also has to carry over between runs that end early.
                const int k = juce::jmin (end - done, runs.getFramesInRun(), 37);
                float* run[maxChannels] = {};

                for (int c = 0; c < channels; ++c)
                    run[c] = a.getWritePointer (c, done);

                runs.processFrames (run, channels, k);
                done += k;
            }

            for (int i = 0; i < numFrames; ++i)
            {
                if (i == jumpAt)
                    frames.setFrequency (2000.0);

                float frame[maxChannels] = {};

                for (int c = 0; c < channels; ++c)
                    frame[c] = b.getSample (c, i);

                // Filters one sample of all channels in place. The result is compared for
                // equality: the block path may be faster but not round differently.
                frames.processFrame (frame, channels);

                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ (a.getSample (c, i), frame[c]) << "channel " << c << ", frame " << i;
            }
        }
    }
}

TEST (FilterKinds, RunsOfFramesMatchTheirFrames)
{
    // The kind is named in angle brackets because it cannot be deduced from a list of mode
    // numbers.
    checkRunsOfFramesMatchFrames<SimpleOnePoleSubType> ({ SimpleOnePoleSubType::LP, SimpleOnePoleSubType::HP });
    checkRunsOfFramesMatchFrames<StateVariableEqSubType> ({ StateVariableEqSubType::LowPass, StateVariableEqSubType::HighPass, StateVariableEqSubType::LowShelf,
                                                            StateVariableEqSubType::HighShelf, StateVariableEqSubType::Peak });
}

/** Every kind and mode over the whole parameter range stays finite and
    bounded at every host rate; at 32 kHz and below the highest frequency
    lies above the Nyquist frequency and is limited below it. */
TEST (FilterKinds, StableOverTheWholeParameterRange)
{
    const std::vector<double> frequencies { 20.0, 200.0, 2000.0, 12000.0, 20000.0 };
    const std::vector<double> qs { 0.3, 1.0, 4.0, 9.9, 9.999 };
    const std::vector<double> gains { -18.0, 0.0, 0.001, 1.0, 18.0 };
    // At 32000 Hz the Nyquist frequency is 16000, below the 20000 Hz setting; at 22050 Hz it is
    // 11025, so the 12000 Hz setting lies above it too.
    const std::vector<double> rates { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    // A hard input: full-scale noise after a square burst, 1 s per setting
    // (long enough for a loop gain just above 1 to show).
    juce::Random rng (7);
    juce::AudioSampleBuffer input (2, 44100);

    // In the first 4000 samples, 50 samples at full level take turns with 50 of noise, a period of
    // 100 samples; the rest is noise between -1 and 1. The fixed seed makes a failure repeatable.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, (i / 50) % 2 == 0 && i < 4000 ? 1.0f : rng.nextFloat() * 2.0f - 1.0f);

    // Kinds without a gain run with this single value. The full list would repeat each of their
    // settings five times with the same result.
    const std::vector<double> unity { 1.0 };
    juce::AudioSampleBuffer b (2, input.getNumSamples());

    auto sweep = [&] (auto& filter, const char* kind, bool usesGain)
    {
        // The modes come from the filter's own list and are taken as the numbers from 0 up, so a
        // mode added to that list is swept without a change here.
        const int numModes = filter.getModes().size();

        for (int mode = 0; mode < numModes; ++mode)
            for (double sr : rates)
                for (double f : frequencies)
                    for (double q : qs)
                        for (double g : usesGain ? gains : unity)
                        {
                            filter.setSmoothingTime (0.0);
                            filter.setSampleRate (sr);
                            filter.setType (mode);
                            filter.setFrequency (f);
                            filter.setQ (q);
                            filter.setGain (g);
                            // The same filter goes through all settings. Without the reset, the
                            // ringing of one setting would run into the next and a failure could
                            // be blamed on the wrong values.
                            filter.reset();

                            for (int c = 0; c < 2; ++c)
                                b.copyFrom (c, 0, input, c, 0, input.getNumSamples());

                            filter.process (b);

                            // one comparison a sample, false for NaN, the infinities and peaks from 1000 up
                            const int n = b.getNumSamples();
                            float bad = 0.0f;
                            bool bounded = true;

                            for (int c = 0; c < 2 && bounded; ++c)
                            {
                                const float* d = b.getReadPointer (c);

                                for (int i = 0; i < n; ++i)
                                {
                                    // The negated form matters: comparisons with NaN are false, so
                                    // a test for d[i] >= 1000 or d[i] <= -1000 would let NaN pass
                                    // as bounded.
                                    if (! (d[i] < 1000.0f && d[i] > -1000.0f))
                                    {
                                        bad = d[i];
                                        bounded = false;
                                        break;
                                    }
                                }
                            }

                            // Ends the sweep of this kind at its first failure and prints the
                            // setting; the other kinds still run.
                            ASSERT_TRUE (bounded) << bad << ": " << kind << " mode " << mode << " sr " << sr << " f " << f << " q " << q << " g " << g;
                        }
    };

    { MultiChannelFilter<StateVariableFilterSubType> f; sweep (f, "svf", false); }
    { MultiChannelFilter<StateVariableEqSubType> f; sweep (f, "svf_eq", true); }
    { MultiChannelFilter<StaticBiquadSubType> f; sweep (f, "biquad", true); }
    { MultiChannelFilter<LinkwitzRiley> f; sweep (f, "linkwitzriley", false); }
    { MultiChannelFilter<LadderSubType> f; sweep (f, "ladder", false); }
    { MultiChannelFilter<MoogFilterSubType> f; sweep (f, "moog", false); }
    { MultiChannelFilter<SimpleOnePoleSubType> f; sweep (f, "one_pole", false); }
    { MultiChannelFilter<PhaseAllpassSubType> f; sweep (f, "allpass", false); }
    { MultiChannelFilter<RingmodFilterSubType> f; sweep (f, "ring_mod", false); }
}

TEST (FilterKinds, PhaseAllpassFeedbackStaysBelowOne)
{
    MultiChannelFilter<PhaseAllpassSubType> f;
    // The highest Q is the critical case, as it asks for the most feedback. A loop gain of 1 or
    // more would no longer die away.
    prepare (f, 0, 1000.0, 9.999);
    f.update();
    EXPECT_LE (f.getFeedback (0), PhaseAllpassSubType::maxFeedback);

    prepare (f, 0, 1000.0, 0.3);
    f.update();
    EXPECT_EQ (f.getFeedback (0), 0.0f);

    // A sample rate of 0 leaves the coefficients as they were.
    f.updateCoefficients (0.0, 5000.0, 9.0, 1.0);
    // At Q 9 the feedback would be above 0, so the 0 left from Q 0.3 shows that the call changed
    // nothing.
    EXPECT_EQ (f.getFeedback (0), 0.0f);
}

TEST (FilterKinds, MoogModesAgreeAndResetGivesSilence)
{
    MultiChannelFilter<MoogFilterSubType> a, b;
    prepare (a, 0, 800.0, 9.999);
    prepare (b, 2, 800.0, 9.999);
    a.update();
    // An exact comparison: the highest Q has to give a resonance of 4 and nothing above it.
    EXPECT_EQ (a.getResonance(), 4.0);

    auto x = makeSine (300.0, 4096);
    auto y = x;
    a.process (x);
    b.process (y);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (x.getSample (0, i), y.getSample (0, i));

    // At this resonance the filter would ring on for a while. Exact silence after the reset shows
    // that no stage kept a remainder of the sine.
    a.reset();
    juce::AudioSampleBuffer silence (2, 512);
    silence.clear();
    a.process (silence);
    EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f);
}

TEST (FilterKinds, StateVariableEqSettlesFromSilence)
{
    MultiChannelFilter<StateVariableEqSubType> f;
    prepare (f, StateVariableEqSubType::Peak, 1000.0, 1.0, 1.0);
    f.update();
    EXPECT_EQ (f.getM1(), 0.0) << "a peak of gain 1 mixes no band";

    // The coefficient in use starts at 0 and closes 1% of the gap to its target per frame, silent
    // input included. After 100 frames it stands at 1 - 0.99^100, about 0.634 of the target.
    for (int i = 0; i < 100; ++i)
    {
        float x = 0.0f;
        f.processFrame (&x, 1);
    }

    EXPECT_NEAR (f.getSmoothedA1(), (1.0 - std::pow (0.99, 100)) * f.getTargetA1(), 1e-12);

    f.setGain (0.0);
    f.update();
    // 10^-2.5 is 10^(-100 / 40): a gain of 0 counts as -100 dB, so the amplitude stays above 0 and
    // can be divided by.
    EXPECT_NEAR (f.getAmplitude(), std::pow (10.0, -2.5), 1e-12);

    MultiChannelFilter<StateVariableEqSubType> shelf;
    prepare (shelf, StateVariableEqSubType::LowShelf, 1000.0, 0.7071, 4.0);
    EXPECT_NEAR (measureGain (shelf, 30.0), 12.04, 0.1);
}

TEST (FilterKinds, StateVariableCascadeMatchesTheTwoFiltersInTurn)
{
    using Svf = MultiChannelFilter<StateVariableFilterSubType>;

    // Holds the mode of the filter that runs first, the mode of the one that takes its output, and
    // the channel count.
    struct Case
    {
        int first, second, numChannels;
    };

    // The high-pass into the low-pass runs fused, in channel pairs and a last odd channel; other modes one filter after the other.
    const Case cases[] = { { StateVariableFilterSubType::HP, StateVariableFilterSubType::LP, 2 },
                           { StateVariableFilterSubType::HP, StateVariableFilterSubType::LP, 3 },
                           { StateVariableFilterSubType::HP, StateVariableFilterSubType::LP, 1 },
                           { StateVariableFilterSubType::LP, StateVariableFilterSubType::HP, 2 },
                           { StateVariableFilterSubType::HP, StateVariableFilterSubType::Allpass, 2 } };

    for (const auto& k : cases)
    {
        // The fused pass of buffers, of channel pointers (against the buffers in turn) and of frames.
        for (const char* mode : { "blocks", "pointers", "frames" })
        {
            const bool frames = juce::String (mode) == "frames", pointers = juce::String (mode) == "pointers";
            SCOPED_TRACE (juce::String (k.first) + " into " + juce::String (k.second) + ", " + juce::String (k.numChannels) + " channels, "
                          + mode);

            // pair[0] runs its two filters one after the other and is the reference; pair[1] goes
            // through the cascade calls. Both get the same settings at the same positions, or the
            // exact comparison at the end would mean nothing.
            Svf pair[2][2];

            for (auto& filters : pair)
            {
                for (auto* f : { &filters[0], &filters[1] })
                {
                    // A smoothing time above 0 keeps the values on the move, which is the hard
                    // case: the fused pass has to step both filters at the same samples as the
                    // separate passes.
                    f->setSmoothingTime (0.05);
                    f->setSampleRate (rate);
                    f->setNumChannels (k.numChannels);
                }

                filters[0].setType (k.first);
                filters[1].setType (k.second);
                filters[1].setQ (4.0);
            }

            juce::AudioSampleBuffer in (k.numChannels, 3000);
            juce::Random r (17);

            for (int c = 0; c < k.numChannels; ++c)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    in.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

            auto inTurn = in, fused = in;
            // Uneven block lengths, a single sample among them, put the block edges at changing
            // places between the updates.
            const int sizes[] = { 37, 64, 1, 100, 63 };
            int step = 0;

            for (int pos = 0; pos < in.getNumSamples(); ++step)
            {
                // The cutoffs move, so the smoothed values step within the blocks.
                for (auto& filters : pair)
                {
                    // The first cut-off goes through 200 to 500 Hz in seven steps and the second
                    // through 3000 to 2600 Hz in five, so the two do not repeat together until
                    // block 35.
                    filters[0].setFrequency (200.0 + 50.0 * (step % 7));
                    filters[1].setFrequency (3000.0 - 100.0 * (step % 5));
                }

                int length = juce::jmin (sizes[step % 5], in.getNumSamples() - pos);

                // A run must suit both filters, so the shorter allowance counts. Asking pair[0] is
                // enough, since pair[1] has had the same calls and stands at the same place.
                if (frames)
                    length = juce::jmin (length, pair[0][0].getFramesInRun(), pair[0][1].getFramesInRun());

                float* a[3] = {}, * b[3] = {};

                for (int c = 0; c < k.numChannels; ++c)
                {
                    a[c] = inTurn.getWritePointer (c, pos);
                    b[c] = fused.getWritePointer (c, pos);
                }

                if (frames)
                {
                    pair[0][0].processFrames (a, k.numChannels, length);
                    pair[0][1].processFrames (a, k.numChannels, length);
                    Svf::processFramesCascade (pair[1][0], pair[1][1], b, k.numChannels, length);
                }
                else
                {
                    // These buffers refer to the memory behind the pointers and do not copy it, so
                    // the results land directly in inTurn and fused.
                    juce::AudioSampleBuffer partA (a, k.numChannels, length), partB (b, k.numChannels, length);
                    pair[0][0].process (partA);
                    pair[0][1].process (partA);

                    if (pointers)
                        Svf::processCascade (pair[1][0], pair[1][1], b, k.numChannels, length);
                    else
                        Svf::processCascade (pair[1][0], pair[1][1], partB);
                }

                pos += length;
            }

            // Equal samples alone would not show where the ramp stands; this checks that the fused
            // pass also leaves the smoothed frequency where the separate one does.
            EXPECT_EQ (pair[1][0].getCurrentFrequency(), pair[0][0].getCurrentFrequency());

            for (int c = 0; c < k.numChannels; ++c)
            {
                // Without this check, two paths that both left the input alone would pass as
                // equal. At least one sample per channel has to differ from the input by more than
                // 0.1.
                float change = 0.0f;

                for (int i = 0; i < in.getNumSamples(); ++i)
                    change = juce::jmax (change, std::abs (fused.getSample (c, i) - in.getSample (c, i)));

                EXPECT_GT (change, 0.1f) << "the filters ran";

                for (int i = 0; i < in.getNumSamples(); ++i)
                    ASSERT_EQ (fused.getSample (c, i), inTurn.getSample (c, i)) << "channel " << c << ", sample " << i;
            }
        }
    }
}
