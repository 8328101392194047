/*
 * Turns 0 .. 1 controls into coefficients and runs two stereo sample loops with them, one that
 * holds and quantizes and one that rides a shared gain. An accepted setParameter() goes through
 * recalculate(), and processReplacing() reads only the derived values, apart from the limiter's
 * knee choice. Hold, filter and gain states stay in members, so a signal may be cut into blocks of
 * any length. Setters and processing share these fields without locks, so the caller must keep
 * them from overlapping.
 */
#include "engine/modules/dsp/MdaKernels.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orva {

namespace mda_kernels_detail {

// The copy has no length limit: text needs room for the string and its terminator.
void writeText (char* text, const char* s)
{
    std::strcpy (text, s);
}

// The cast drops the fraction towards zero, so -5.9 is shown as -5. The buffer must hold 16 bytes,
// the bound given to snprintf.
void writeInt (char* text, double value)
{
    std::snprintf (text, 16, "%d", (int) value);
}

} // namespace mda_kernels_detail

//==============================================================================
mdaDegrade::mdaDegrade()
{
    recalculate();
}

// The result is near 1 for low frequencies and falls towards 0 as hz rises: about 0.02 for 20000
// Hz at 44100. Until a valid rate is set, 44100 stands in, which lets the constructor use this.
float mdaDegrade::filterFreq (double hz) const
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double k = 2.0 - 1.996002 * std::cos (0.647 * hz / rate);
    return (float) ((std::sqrt (k * k - 1.598338e-5) - k) / -0.003997922);
}

void mdaDegrade::recalculate()
{
    // The control is split at 0.5: above it a hold averages its samples, below it keeps one, and
    // the distance from the centre sets the length. Both 0.25 and 0.75 give exp (4.5), so 90
    // samples.
    const float rate = params[2];
    accumulate = rate > 0.5f;
    const float d = accumulate ? rate - 0.5f : 0.5f - rate;
    tn = juce::jmax (1, (int) std::exp (18.0f * d));
    // Counting starts at 1 because the next sample already belongs to the hold; with tn at 1 every
    // sample is then taken.
    tcount = 1;

    clip = (float) std::pow (10.0, -1.5 + 1.5 * params[0]);

    const float levels = (float) std::pow (2.0, 2.0 + (int) (params[1] * 12.0));
    g2 = 1.0f / (2.0f * levels);
    // The sign is inverted here, and the division by tn turns the accumulated sum into a mean. At
    // Quant 0.5 levels is 256, so an input of 0.5 becomes -128 and, times g2, -0.25.
    g1 = accumulate ? -levels / (float) tn : -levels;

    fo2 = filterFreq (std::pow (10.0, 2.30104 + 2.0 * params[3]));
    fi1 = 1.0f - fo2;

    // Above 0.5 both signs of the signal get the same exponent; below it lin2 stays 1 and only one
    // sign is bent. Either way the curve is straight at 0.5 and strongest at the ends, with an
    // exponent of about 0.71.
    if (params[4] > 0.5f)
    {
        lin = (float) std::pow (10.0, 0.3 * (0.5 - params[4]));
        lin2 = lin;
    }
    else
    {
        lin = (float) std::pow (10.0, 0.3 * (params[4] - 0.5));
        lin2 = 1.0f;
    }

    g3 = (float) std::pow (10.0, 2.0 * params[5] - 1.0);
}

void mdaDegrade::setSampleRate (double newSampleRate)
{
    MdaEffect::setSampleRate (newSampleRate);
    recalculate();
}

void mdaDegrade::setParameter (int index, float value)
{
    // NaN would pass through jlimit, whose comparisons all fail, and from there reach the
    // coefficients and filter states.
    if (juce::isPositiveAndBelow (index, 6) && std::isfinite (value))
    {
        params[index] = juce::jlimit (0.0f, 1.0f, value);
        recalculate();
    }
}

float mdaDegrade::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, 6) ? params[index] : 0.0f;
}

void mdaDegrade::getParameterName (int index, char* text) const
{
    static const char* names[] = { "Headroom", "Quant", "Rate", "PostFilt", "Non-Lin", "Output" };
    mda_kernels_detail::writeText (text, juce::isPositiveAndBelow (index, 6) ? names[index] : "");
}

void mdaDegrade::getParameterUnit (int index, char* text) const
{
    static const char* units[] = { "dB", "bits", "Hz", "Hz", "Odd<>Eve", "" };
    mda_kernels_detail::writeText (text, juce::isPositiveAndBelow (index, 6) ? units[index] : "");
}

void mdaDegrade::getParameterText (int index, char* text) const
{
    using namespace mda_kernels_detail;
    const double p = getParameter (index);

    switch (index)
    {
        case 0: writeInt (text, (1.0 - p) * -30.0); break;
        case 1: writeInt (text, p * 12.0 + 4.0); break;
        case 2: writeInt (text, (sampleRate > 0.0 ? sampleRate : 44100.0) / tn); break;
        case 3: writeInt (text, std::pow (10.0, 2.0 * p + 2.30104)); break;
        case 4: writeInt (text, std::abs (p - 0.5) * 200.0); break;
        case 5: writeInt (text, p * 40.0 - 20.0); break;
        default: writeText (text, ""); break;
    }
}

void mdaDegrade::processReplacing (float** inputs, float** outputs, int numSamples)
{
    const float mode = accumulate ? 1.0f : 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // A mode of 0 discards the previous sum, leaving just the newest sample when the hold
        // ends.
        channels[0].acc = channels[0].acc * mode + inputs[0][i];
        channels[1].acc = channels[1].acc * mode + inputs[1][i];

        if (tcount >= tn)
        {
            for (auto& c : channels)
            {
                // The integer cast does the quantizing. The branches below hand pow a base that is
                // not negative, since a negative one with a fractional exponent gives NaN.
                const float q = (float) (int) (c.acc * g1) * g2;
                c.held = q > 0.0f ? juce::jmin (clip, std::pow (q, lin2))
                                  : juce::jmax (-clip, -std::pow (-q, lin));
                c.acc = 0.0f;
            }

            tcount = 0;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& c = channels[ch];
            float* s = c.s;
            // Eight one-pole stages of unit gain each: every state stays at
            // the signal's level, so a lower cutoff set while it plays does
            // not amplify what the stages hold.
            s[0] = c.held * g3 * fi1 + s[0] * fo2;

            for (int k = 1; k < 8; ++k)
                s[k] = s[k] * fo2 + s[k - 1] * fi1;

            outputs[ch][i] = s[7];
        }

        ++tcount;
    }

    for (auto& c : channels)
        if (std::abs (c.s[0]) < 1.0e-10f)
            c = Channel();
}

//==============================================================================
mdaLimiter::mdaLimiter()
{
    recalculate();
    // Has to follow recalculate(), which also sets attack. This start value, about 0.490 instead
    // of 0.501, lasts until the first accepted setParameter().
    attack = (float) std::pow (10.0, -0.01 - 2.0 * 0.15);
}

void mdaLimiter::recalculate()
{
    // The two knees use threshold differently: for the soft one it scales the level, so it falls
    // as the control rises; for the hard one it is the level limit itself, from 0.01 to 1.
    if (params[4] > 0.5f)
        threshold = (float) std::pow (10.0, 1.0 - 2.0 * params[0]);
    else
        threshold = (float) std::pow (10.0, 2.0 * params[0] - 2.0);

    trim = (float) std::pow (10.0, 2.0 * params[1] - 1.0);
    attack = (float) std::pow (10.0, -2.0 * params[3]);
    release = (float) std::pow (10.0, -2.0 - 3.0 * params[2]);
}

void mdaLimiter::setParameter (int index, float value)
{
    if (juce::isPositiveAndBelow (index, 5) && std::isfinite (value))
    {
        params[index] = juce::jlimit (0.0f, 1.0f, value);
        recalculate();
    }
}

float mdaLimiter::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, 5) ? params[index] : 0.0f;
}

void mdaLimiter::getParameterName (int index, char* text) const
{
    static const char* names[] = { "Thresh", "Output", "Release", "Attack", "Knee" };
    mda_kernels_detail::writeText (text, juce::isPositiveAndBelow (index, 5) ? names[index] : "");
}

void mdaLimiter::getParameterUnit (int index, char* text) const
{
    static const char* units[] = { "dB", "dB", "ms", "ms", "" };
    mda_kernels_detail::writeText (text, juce::isPositiveAndBelow (index, 5) ? units[index] : "");
}

void mdaLimiter::getParameterText (int index, char* text) const
{
    using namespace mda_kernels_detail;
    const double p = getParameter (index);
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    switch (index)
    {
        case 0: writeInt (text, p * 40.0 - 40.0); break;
        case 1: writeInt (text, p * 40.0 - 20.0); break;
        // The time in which the distance to the target halves, in milliseconds: 301.03 is 1000 *
        // log10 (2). The default release of 10^-3.5 shows 49 at 44100 Hz.
        case 2: writeInt (text, -301.0301 / (std::log10 (1.0 - release) * rate)); break;
        case 3: writeInt (text, -301030.1 / (std::log10 (1.0 - attack) * rate)); break;
        case 4: writeText (text, p < 0.5 ? "HARD" : "SOFT"); break;
        default: writeText (text, ""); break;
    }
}

void mdaLimiter::process (float** inputs, float** outputs, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        float l = inputs[0][i], r = inputs[1][i];
        float gl = l, gr = r;
        // Reuses the replacing step on one pair, then adds.
        float* in[2] = { &l, &r };
        float* out[2] = { &gl, &gr };
        // The gain member carries the envelope from one single-sample call to the next.
        processReplacing (in, out, 1);
        outputs[0][i] += gl;
        outputs[1][i] += gr;
    }
}

void mdaLimiter::processReplacing (float** inputs, float** outputs, int numSamples)
{
    const float th = threshold, at = attack, re = release, tr = trim;
    float g = gain;

    if (params[4] > 0.5f)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = inputs[0][i], r = inputs[1][i];
            // Here level is the target gain, taken from the input alone: with th at 0.631 and both
            // channels at 0.5 it is about 0.61. Attack applies while the gain falls, release while
            // it rises.
            const float level = 1.0f / (1.0f + th * std::abs (l + r));

            if (g > level)
                g = g - at * (g - level);
            else
                g = g + re * (level - g);

            outputs[0][i] = l * tr * g;
            outputs[1][i] = r * tr * g;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = inputs[0][i], r = inputs[1][i];
            // Here level is measured after the current gain, so the loop is a feedback one and the
            // gain settles where level meets th. Trim is left out, so Output does not alter the
            // amount of limiting.
            const float level = 0.5f * g * std::abs (l + r);

            if (level > th)
                g = g - at * (level - th);
            else
                g = g + re * (1.0f - g);

            outputs[0][i] = l * tr * g;
            outputs[1][i] = r * tr * g;
        }
    }

    gain = g;
}

} // namespace orva
