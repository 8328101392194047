/*
 * Drives a FilterBank from outside and judges it by level or by coefficients. Steady sines go
 * through it in blocks of 64 samples and their level is compared with the input, while display
 * curves are compared with the coefficients JUCE computes for the same values. Mode changes are
 * the common thread: parameters are set first and the mode after, so a right result shows that the
 * stored values reached the new internal bank. Two tests repeat this with a second thread that
 * renders or sets parameters until an atomic flag stops it, and they join that thread before
 * checking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/modules/filters/FilterBank.h"

using namespace orva;

namespace filter_bank_test {

// Both channels carry the same sine with a peak of 0.5, starting at phase 0. The rate here has to
// match the bank's, or the tone lands at another place on the filter's curve.
juce::AudioSampleBuffer makeBankSine (double hz, int numSamples, double rate = 44100.0)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    return b;
}

/** Level change in dB of a bank on a steady sine, after one second of settling. */
double measureBankGain (FilterBank& bank, double hz, int voice = -1)
{
    // 89600 samples, a little over two seconds at 44100 Hz. Being a multiple of 64, it splits into
    // full blocks, and the second half starts at sample 44800, after the filter has settled.
    const int n = 64 * 1400;
    auto in = makeBankSine (hz, n);
    auto out = in;

    for (int s = 0; s < n; s += 64)
    {
        // The render data covers the whole buffer; startSample and numSamples pick the 64 samples
        // to filter in place. That is why the input is kept in a separate copy.
        FilterRenderData r (out);
        r.voiceIndex = voice;
        r.startSample = s;
        r.numSamples = 64;

        if (bank.getNumVoices() == 1)
            bank.renderMono (r);
        else
            bank.renderPoly (r);
    }

    // Reads channel 0 and the second half alone, so the starting transient does not count. Half
    // the input level would give 20 * log10 (0.5) = -6.02 dB.
    return 20.0 * std::log10 (out.getRMSLevel (0, n / 2, n / 2) / in.getRMSLevel (0, n / 2, n / 2));
}

// The tolerance is absolute, 1e-6 for each of the five coefficients of a JUCE biquad, which leaves
// room for rounding between float and double arithmetic.
bool sameCoefficients (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
{
    for (int i = 0; i < 5; ++i)
        if (std::abs (a.coefficients[i] - b.coefficients[i]) > 1e-6f)
            return false;

    return true;
}

} // namespace filter_bank_test

using namespace filter_bank_test;

TEST (FilterBank, StartsAsAStateVariableLowPassAndBuildsABankPerModeChange)
{
    FilterBank bank (1);
    EXPECT_EQ (bank.getMode(), FilterBank::StateVariableLP);
    EXPECT_EQ (bank.getSubTypeIndex(), FilterBank::StateVariableIndex);
    EXPECT_NEAR (measureBankGain (bank, 1000.0), 0.0, 0.1) << "a new bank is a low-pass at 20 kHz";

    bank.setFrequency (500.0);
    // 5 kHz is ten times the cut-off, where a two-pole low-pass is down by about 40 dB. The limit
    // of -30 dB leaves a margin for the resonance.
    EXPECT_LT (measureBankGain (bank, 5000.0), -30.0);

    bank.setMode (FilterBank::LowPass);
    EXPECT_EQ (bank.getSubTypeIndex(), FilterBank::BiquadIndex);
    EXPECT_EQ (bank.getSubMode(), 0);
    // No frequency is set after the mode change, so -3.01 dB (a factor of 0.7071) at 500 Hz can
    // come only from the value the bank had stored.
    EXPECT_NEAR (measureBankGain (bank, 500.0), -3.01, 0.05) << "the new bank takes the stored frequency";

    bank.setMode (FilterBank::LowShelf);
    EXPECT_EQ (bank.getSubMode(), StaticBiquadSubType::LowShelf);

    bank.setSampleRate (48000.0);
    bank.setMode (FilterBank::HighPass);
    EXPECT_EQ (bank.getSampleRate(), 48000.0);
}

TEST (FilterBank, ModesElevenAndSixteen)
{
    FilterBank bank (1);
    // The values are set while the bank is still in its starting mode, so the peak measured below
    // also depends on their being handed over.
    bank.setFrequency (1000.0);
    bank.setGain (4.0f);
    bank.setQ (1.0);

    // The state-variable peak filters as a peak.
    bank.setMode (FilterBank::StateVariablePeak);
    EXPECT_EQ (bank.getMode(), FilterBank::StateVariablePeak);
    EXPECT_EQ (bank.getSubTypeIndex(), FilterBank::StateVariableEqIndex);
    // A gain of 4 is 20 * log10 (4) = 12.04 dB at the centre. At 50 Hz, more than four octaves
    // below, the peak has to leave the level nearly alone.
    EXPECT_NEAR (measureBankGain (bank, 1000.0), 12.04, 0.2);
    EXPECT_NEAR (measureBankGain (bank, 50.0), 0.0, 0.3);
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(),
                                   juce::IIRCoefficients::makePeakFilter (44100.0, 1000.0, 1.0, 4.0f)));

    // The four-pole ladder high-pass has no filter: refused, the peak stays.
    bank.setMode (FilterBank::LadderFourPoleHP);
    EXPECT_EQ (bank.getMode(), FilterBank::StateVariablePeak);
    EXPECT_EQ (bank.getSubTypeIndex(), FilterBank::StateVariableEqIndex);

    for (int bad : { -1, 18, 1000 })
    {
        bank.setMode (bad);
        EXPECT_EQ (bank.getMode(), FilterBank::StateVariablePeak) << bad;
    }

    EXPECT_FALSE (FilterBank::isSupportedMode (FilterBank::LadderFourPoleHP));
    EXPECT_TRUE (FilterBank::isSupportedMode (FilterBank::StateVariablePeak));
}

TEST (FilterBank, VoiceIndicesOutsideTheVoicesUseTheSpare)
{
    // 256 voices have the indices 0 to 255, so 256 is the first one outside.
    FilterBank bank (256);
    bank.setMode (FilterBank::LowPass);
    bank.setFrequency (200.0);

    // The spare keeps the library's defaults (no mode: the signal passes) and
    // nothing past the array is read or written.
    for (int voice : { 300, 256, -1, 100000 })
    {
        SCOPED_TRACE (voice);
        bank.resetVoice (voice);
        // The bank's low-pass at 200 Hz would take about 28 dB off a 1 kHz tone. A change of 0 dB
        // therefore shows that the index did not reach a configured voice.
        EXPECT_NEAR (measureBankGain (bank, 1000.0, voice), 0.0, 1e-6);
    }

    EXPECT_NEAR (measureBankGain (bank, 200.0, 7), -3.01, 0.05) << "a real voice has the bank's values";
}

TEST (FilterBank, DisplayCurves)
{
    const double sr = 44100.0;
    // A high-pass asked for at 30 kHz, above the Nyquist frequency of 22050 Hz, is drawn at 0.4999
    // * 44100 = 22045.6 Hz.
    const auto lowPassAtNyquist = FilterBank::getCoefficients (FilterBank::HighPass, 30000.0, 1.0, 1.0f, sr);
    EXPECT_TRUE (sameCoefficients (lowPassAtNyquist, juce::IIRCoefficients::makeHighPass (sr, sr * 0.4999, 1.0)));

    // Q and gain are limited for drawing: a Q of 9 is drawn as 8, and a gain of 0 as 0.01, since
    // the peak formula divides by the root of the gain.
    EXPECT_TRUE (sameCoefficients (FilterBank::getCoefficients (FilterBank::Peak, 1000.0, 9.0, 2.0f, sr),
                                   juce::IIRCoefficients::makePeakFilter (sr, 1000.0, 8.0, 2.0f)));
    EXPECT_TRUE (sameCoefficients (FilterBank::getCoefficients (FilterBank::Peak, 1000.0, 1.0, 0.0f, sr),
                                   juce::IIRCoefficients::makePeakFilter (sr, 1000.0, 1.0, 0.01f)));
    // The ladder and the state-variable filter are drawn as two-pole low-passes with a raised Q: 1
    // becomes 6 for the ladder and 3 for the other. The second call passes a sample rate of 0 and
    // expects the curve for 44100 Hz.
    EXPECT_TRUE (sameCoefficients (FilterBank::getCoefficients (FilterBank::LadderFourPoleLP, 1000.0, 1.0, 1.0f, sr),
                                   juce::IIRCoefficients::makeLowPass (sr, 1000.0, 6.0)));
    EXPECT_TRUE (sameCoefficients (FilterBank::getCoefficients (FilterBank::StateVariableLP, 1000.0, 1.0, 1.0f, 0.0),
                                   juce::IIRCoefficients::makeLowPass (sr, 1000.0, 3.0)));

    // An unknown mode gives five zeros, a curve without output, and not a pass-through.
    const auto none = FilterBank::getCoefficients (99, 1000.0, 1.0, 1.0f, sr);

    for (auto c : none.coefficients)
        EXPECT_EQ (c, 0.0f);

    FilterBank bank (1);
    bank.setMode (FilterBank::LowShelf);
    bank.setFrequency (1000.0);
    bank.setGain (2.0f);
    // The factor scales the drawn frequency: 1000 * 0.5 = 500 Hz in the expected shelf. Q is not
    // set here, so the expected 1.0 is also a check of the default.
    bank.frequencyDisplayFactor = 0.5f;
    EXPECT_TRUE (sameCoefficients (bank.getApproximateCoefficients(),
                                   juce::IIRCoefficients::makeLowShelf (sr, 500.0, 1.0, 2.0f)));
}

/** Mode changes while the audio thread renders: it sees the old bank or the new one. */
TEST (FilterBank, ModeChangesWhileRendering)
{
    FilterBank bank (16);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        // The buffer belongs to the audio thread, so the bank is the object both threads work on
        // at once, along with the flag.
        auto b = makeBankSine (440.0, 64);

        while (! done.load())
        {
            for (int v = 0; v < 16; ++v)
            {
                FilterRenderData r (b);
                r.voiceIndex = v;
                r.numSamples = 64;
                bank.renderPoly (r);
                bank.resetVoice (v);
            }
        }
    });

    // The last entry decides the final check: 400 changes are 50 rounds of these eight modes, so
    // the loop ends on StateVariablePeak. A new length or order needs a new expected mode.
    const int modes[] = { FilterBank::LowPass, FilterBank::StateVariableLP, FilterBank::MoogLP, FilterBank::OnePoleHighPass,
                          FilterBank::Allpass, FilterBank::LadderFourPoleLP, FilterBank::RingMod, FilterBank::StateVariablePeak };

    for (int i = 0; i < 400; ++i)
        bank.setMode (modes[i % 8]);

    done = true;
    audio.join();

    EXPECT_EQ (bank.getMode(), FilterBank::StateVariablePeak);
}

/** Parameter setters on one thread while another changes the mode: no setter
    reaches a bank that is being deleted, and none is lost.
*/
TEST (FilterBank, ParameterSettersRacingModeChanges)
{
    FilterBank bank (16);
    std::atomic<bool> done { false };

    std::thread parameters ([&]
    {
        for (int i = 0; ! done.load(); ++i)
        {
            bank.setFrequency (100.0 + (i % 100) * 50.0);
            bank.setQ (0.5 + (i % 10));
            bank.setGain (0.5f + (float) (i % 4));
        }

        // Runs after the flag is seen, so after the 400 mode changes, and is the last frequency
        // set. The final check relies on this order.
        bank.setFrequency (1234.0);
    });

    // The loop ends at i = 399, on the band-pass, so the later switch to LowPass is a real change
    // that has to carry the frequency over.
    for (int i = 0; i < 400; ++i)
        bank.setMode (i % 2 == 0 ? FilterBank::LowPass : FilterBank::StateVariableBandPass);

    done = true;
    parameters.join();

    // The last frequency reached the bank in use.
    bank.setMode (FilterBank::LowPass);
    EXPECT_EQ (bank.getFrequency(), 1234.0);
    // Which Q the other thread set last depends on timing. The plain low-pass can still be
    // measured, as its level at the cut-off does not depend on Q.
    EXPECT_NEAR (measureBankGain (bank, 1234.0, 3), -3.01, 0.05);
}

/** A value that is not finite is refused by the bank: it keeps its values,
    hands them to the next internal bank, and renders and draws finite curves.
*/
TEST (FilterBank, RefusesValuesThatAreNotFinite)
{
    // One voice takes the renderMono path in measureBankGain and 16 voices take renderPoly, so
    // both are covered.
    for (int voices : { 1, 16 })
    {
        FilterBank bank (voices);
        bank.setMode (FilterBank::Peak);
        bank.setFrequency (2000.0);
        bank.setQ (2.0);
        bank.setGain (4.0f);
        bank.setSampleRate (48000.0);

        for (double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity() })
        {
            bank.setFrequency (v);
            bank.setQ (v);
            bank.setGain ((float) v);
            bank.setSampleRate (v);
        }

        // Zero is finite but no usable rate, and it has to be refused as well.
        bank.setSampleRate (0.0);

        EXPECT_EQ (bank.getFrequency(), 2000.0) << voices;
        EXPECT_EQ (bank.getQ(), 2.0) << voices;
        EXPECT_EQ (bank.getGain(), 4.0f) << voices;
        EXPECT_EQ (bank.getSampleRate(), 48000.0) << voices;

        const auto c = bank.getApproximateCoefficients();

        for (float x : c.coefficients)
            EXPECT_TRUE (std::isfinite (x)) << voices;

        // The next internal bank takes the kept values: a peak of 4 (+12 dB) at 2 kHz.
        bank.setSampleRate (44100.0);
        // The detour through LowShelf makes the return to Peak a real mode change. The rate went
        // back to 44100 Hz before it, because the measuring sine is made at that rate.
        bank.setMode (FilterBank::LowShelf);
        bank.setMode (FilterBank::Peak);
        EXPECT_NEAR (measureBankGain (bank, 2000.0, 0), 12.04, 0.2) << voices;
    }
}
