#pragma once

#include <cmath>

#include <juce_core/juce_core.h>

namespace orva {

/** A small self-contained effect kernel whose parameters are all 0 .. 1. */
class MdaEffect
{
public:
    virtual ~MdaEffect() = default;

    /** Adds to the outputs; no caller uses it. */
    virtual void process (float** inputs, float** outputs, int numSamples) = 0;

    /** Writes the outputs. */
    virtual void processReplacing (float** inputs, float** outputs, int numSamples) = 0;

    /** Stores the parameter, limited to 0 .. 1, and recomputes every derived
        value; a value that is not finite is ignored.
    */
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) const = 0;
    virtual void getParameterUnit (int index, char* text) const = 0;
    virtual void getParameterText (int index, char* text) const = 0;
    virtual void getParameterName (int index, char* text) const = 0;
    virtual int getNumParameters() const = 0;
    virtual juce::String getEffectName() const = 0;

    /** Stored by the owner's prepare step; -1 until then, and for a rate
        that is not finite and positive.
    */
    virtual void setSampleRate (double newSampleRate)
    {
        sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : -1.0;
    }
    double getSampleRate() const noexcept { return sampleRate; }

protected:
    double sampleRate = -1.0;
};

//==============================================================================
/** Bit-depth and sample-rate reduction, a non-linearity and an eight-stage
    post filter. Parameters: 0 Headroom, 1 Quant, 2 Rate, 3 PostFilt,
    4 Non-Lin, 5 Output.
*/
class mdaDegrade : public MdaEffect
{
public:
    mdaDegrade();

    void process (float**, float**, int) override {}
    void processReplacing (float** inputs, float** outputs, int numSamples) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) const override;
    void getParameterUnit (int index, char* text) const override;
    void getParameterText (int index, char* text) const override;
    void getParameterName (int index, char* text) const override;
    int getNumParameters() const override { return 6; }
    juce::String getEffectName() const override { return "Degrade"; }

    /** Recomputes the post filter, which depends on the rate. */
    void setSampleRate (double newSampleRate) override;

    /** The hold length in samples. */
    int getHoldLength() const noexcept { return tn; }

    /** The post filter's feedback coefficient for a frequency at the current rate. */
    float filterFreq (double hz) const;

private:
    void recalculate();

    float params[6] = { 0.8f, 0.5f, 0.5f, 0.9f, 0.58f, 0.5f };

    float clip = 1.0f, g1 = 0.0f, g2 = 0.0f, g3 = 1.0f;
    int tn = 1;
    bool accumulate = false;
    float fo2 = 0.0f, fi1 = 1.0f;
    float lin = 1.0f, lin2 = 1.0f;

    struct Channel
    {
        float acc = 0.0f;
        float held = 0.0f;
        float s[8] = {};
    };

    Channel channels[2];
    int tcount = 1;
};

//==============================================================================
/** A stereo-linked limiter with a hard and a soft knee. Parameters: 0 Thresh,
    1 Output, 2 Release, 3 Attack, 4 Knee.
*/
class mdaLimiter : public MdaEffect
{
public:
    mdaLimiter();

    void process (float** inputs, float** outputs, int numSamples) override;
    void processReplacing (float** inputs, float** outputs, int numSamples) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) const override;
    void getParameterUnit (int index, char* text) const override;
    void getParameterText (int index, char* text) const override;
    void getParameterName (int index, char* text) const override;
    int getNumParameters() const override { return 5; }
    juce::String getEffectName() const override { return "Limiter"; }

    float getGain() const noexcept { return gain; }
    float getTrim() const noexcept { return trim; }
    float getThreshold() const noexcept { return threshold; }
    bool isSoftKnee() const noexcept { return params[4] > 0.5f; }

private:
    void recalculate();

    float params[5] = { 0.6f, 0.6f, 0.5f, 0.15f, 0.4f };

    float threshold = 1.0f, trim = 1.0f, attack = 0.0f, release = 0.0f;
    float gain = 1.0f;
};

} // namespace orva
