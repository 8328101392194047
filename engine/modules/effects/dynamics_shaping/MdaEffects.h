#pragma once

#include <memory>

#include "engine/core/effects/EffectProcessor.h"
#include "engine/modules/dsp/MdaKernels.h"

namespace orva {

/** A master effect around one MdaEffect kernel: attributes go to the kernel's
    parameters (0 .. 1), which are stored under the kernel's parameter names.
    Preparation skips the soft-bypass set-up, so bypassing switches at once.
*/
class MdaEffectWrapper : public MasterEffectProcessor
{
public:
    MdaEffectWrapper (MainController* mc, const juce::String& id, MdaEffect* kernelToOwn);
    ~MdaEffectWrapper() override;

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return juce::Identifier (kernel->getEffectName()); }
    juce::String getName() const override { return kernel->getEffectName(); }
    juce::String getDescription() const override { return "deprecated"; }
    float getDefaultValue (int) const override { return 1.0f; }

    bool hasTail() const override { return false; }
    void voicesKilled() noexcept override {}

    void prepareToPlay (double sampleRate, int blockSize) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    MdaEffect& getKernel() const noexcept { return *kernel; }

protected:
    /** The kernel's parameter index behind an attribute index. */
    virtual int getKernelIndex (int attributeIndex) const { return attributeIndex; }

    /** The kernel's name of a parameter: the stored key. */
    juce::Identifier getKernelParameterId (int kernelIndex) const;

    std::unique_ptr<MdaEffect> kernel;
    juce::AudioSampleBuffer copyBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MdaEffectWrapper)
};

//==============================================================================
/** A stereo-linked limiter with a hard and a soft knee. */
class MdaLimiterEffect : public MdaEffectWrapper
{
public:
    enum Parameters
    {
        Threshhold = 0,
        Output,
        Attack,
        Release,
        Knee,
        numParameters
    };

    MdaLimiterEffect (MainController* mc, const juce::String& id);

    static juce::Identifier getClassType() { return "Limiter"; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

protected:
    /** The kernel counts release before attack; the attributes name them. */
    int getKernelIndex (int attributeIndex) const override;
};

//==============================================================================
/** Bit-depth and sample-rate reduction with a non-linearity and a post
    filter, mixed with the dry signal under the "FX Modulation" chain.
*/
class MdaDegradeEffect : public MdaEffectWrapper
{
public:
    enum Parameters
    {
        Headroom = 0,
        Quant,
        Rate,
        PostFilt,
        NonLin,
        DryWet,
        numParameters
    };

    MdaDegradeEffect (MainController* mc, const juce::String& id);

    static juce::Identifier getClassType() { return "Degrade"; }

    float readAttribute (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept override;

private:
    float dryWet = 1.0f;
};

} // namespace orva
