/*
 * Runs one mda kernel over channels 0 and 1 of a buffer in place, either as a limiter or as a
 * degrader blended with the dry signal. The wrapper owns the kernel, stores its parameters by name
 * and sizes the copy buffer; the two effects map attribute indices and do the processing. Each
 * chunk is first copied, then the kernel reads the copy and writes over the buffer, and the result
 * is metered or mixed. prepareToPlay() has to run before applyEffect(), since the copy buffer
 * starts empty and its length sets the chunk size.
 */
#include "engine/modules/effects/dynamics_shaping/MdaEffects.h"

#include "engine/core/modulation/ModulatorChain.h"

namespace orva {

namespace mda_effects_detail {

float getMaxValue (const float* data, int numSamples) noexcept
{
    // An empty range yields 0 without reading data.
    return numSamples > 0 ? juce::FloatVectorOperations::findMaximum (data, numSamples) : 0.0f;
}

} // namespace mda_effects_detail

// Takes ownership of kernelToOwn, which must not be null: the other methods use it unchecked.
MdaEffectWrapper::MdaEffectWrapper (MainController* mc, const juce::String& id, MdaEffect* kernelToOwn)
    : MasterEffectProcessor (mc, id), kernel (kernelToOwn)
{
}

MdaEffectWrapper::~MdaEffectWrapper() = default;

// These names are the keys in saved state, so renaming a kernel parameter cuts it off from values
// stored earlier.
juce::Identifier MdaEffectWrapper::getKernelParameterId (int kernelIndex) const
{
    // The kernel is given no length, so a name has to fit in 63 characters plus the terminator.
    char name[64] = {};
    kernel->getParameterName (kernelIndex, name);
    return juce::Identifier (juce::String (name));
}

void MdaEffectWrapper::prepareToPlay (double sampleRate, int blockSize)
{
    // Calls EffectProcessor directly, past the immediate base; going through MasterEffectProcessor
    // would bring back the set-up that the class comment says is skipped.
    EffectProcessor::prepareToPlay (sampleRate, blockSize);

    // The buffer only grows: after 512, a block size of 256 keeps the 512 samples.
    if (blockSize > copyBuffer.getNumSamples())
    {
        copyBuffer.setSize (2, blockSize);
        copyBuffer.clear();
    }

    kernel->setSampleRate (sampleRate);
}

// For each kernel index k the inner loop looks for the attribute mapped to it. In the limiter, k =
// 2 is matched by attribute 3 (Release). getKernelIndex() must therefore stay one-to-one, or a
// parameter is skipped or written twice.
juce::ValueTree MdaEffectWrapper::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    // Kernel order, each value read through the attribute that reaches it.
    for (int k = 0; k < kernel->getNumParameters(); ++k)
        for (int a = 0; a < kernel->getNumParameters(); ++a)
            if (getKernelIndex (a) == k)
                v.setProperty (getKernelParameterId (k), (double) getAttribute (a), nullptr);

    return v;
}

void MdaEffectWrapper::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Values go through setInternalAttribute() rather than straight to the kernel, so a subclass
    // that keeps an attribute itself, such as DryWet, gets it too. A missing key loads as 0.
    for (int k = 0; k < kernel->getNumParameters(); ++k)
        for (int a = 0; a < kernel->getNumParameters(); ++a)
            if (getKernelIndex (a) == k)
                setInternalAttribute (a, (float) v.getProperty (getKernelParameterId (k), 0.0f));
}

//==============================================================================
MdaLimiterEffect::MdaLimiterEffect (MainController* mc, const juce::String& id)
    : MdaEffectWrapper (mc, id, new mdaLimiter())
{
    // The kernel's parameters are 0 .. 1; setting one recomputes its
    // coefficients without allocating: real-time.
    for (auto* name : { "Threshhold", "Output", "Attack", "Release", "Knee" })
        addAttribute (name, AttributeRanges::normalised);

    finaliseModulationChains();
}

int MdaLimiterEffect::getKernelIndex (int attributeIndex) const
{
    // Swaps two indices: Attack (2) becomes 3 and Release (3) becomes 2. Reading, writing and
    // saving all use this mapping, so they stay in agreement.
    switch (attributeIndex)
    {
        case Attack:  return 3;
        case Release: return 2;
        default:      return attributeIndex;
    }
}

float MdaLimiterEffect::readAttribute (int index) const
{
    return kernel->getParameter (getKernelIndex (index));
}

void MdaLimiterEffect::applyAttribute (int index, float newValue)
{
    kernel->setParameter (getKernelIndex (index), newValue);
}

void MdaLimiterEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    using namespace mda_effects_detail;

    for (int offset = 0; offset < numSamples;)
    {
        // A block longer than the copy buffer is split: 1200 samples with room for 512 run as 512,
        // 512 and 176.
        const int n = juce::jmin (numSamples - offset, copyBuffer.getNumSamples());

        if (n <= 0 || copyBuffer.getNumChannels() < 2)
            return;

        const int s = startSample + offset;
        copyBuffer.copyFrom (0, 0, buffer, 0, s, n);
        copyBuffer.copyFrom (1, 0, buffer, 1, s, n);

        // Slots 0 and 2 take the left and right input, 1 and 3 the output. A split block leaves
        // the values of its last chunk.
        meterValues[0].store (getMaxValue (copyBuffer.getReadPointer (0), n));
        meterValues[2].store (getMaxValue (copyBuffer.getReadPointer (1), n));

        float* in[2] = { copyBuffer.getWritePointer (0), copyBuffer.getWritePointer (1) };
        float* out[2] = { buffer.getWritePointer (0, s), buffer.getWritePointer (1, s) };
        kernel->processReplacing (in, out, n);

        meterValues[1].store (getMaxValue (out[0], n));
        meterValues[3].store (getMaxValue (out[1], n));

        offset += n;
    }
}

//==============================================================================
MdaDegradeEffect::MdaDegradeEffect (MainController* mc, const juce::String& id)
    : MdaEffectWrapper (mc, id, new mdaDegrade())
{
    declareModulationChain ("FX Modulation", Modulation::GainMode);
    finaliseModulationChains();
    setChainExpandsToAudioRate (0);

    appendEditorStates ({ "DryWetChainShown" });
    for (auto* name : { "Headroom", "Quant", "Rate", "PostFilt", "NonLin", "DryWet" })
        addAttribute (name, AttributeRanges::normalised);
}

Processor* MdaDegradeEffect::getChildProcessor (int)
{
    // The effect has a single child, so the index is ignored.
    return getModulationChains().getChain (0);
}

const Processor* MdaDegradeEffect::getChildProcessor (int) const
{
    return getModulationChains().getChain (0);
}

float MdaDegradeEffect::readAttribute (int index) const
{
    return index == DryWet ? dryWet : kernel->getParameter (index);
}

void MdaDegradeEffect::applyAttribute (int index, float newValue)
{
    // DryWet stays in this object and is not passed to the kernel; applyEffect() does the mixing.
    if (index == DryWet)
        dryWet = newValue;
    else
        kernel->setParameter (index, newValue);
}

void MdaDegradeEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    auto& slot = getModulationChains()[0];

    for (int offset = 0; offset < numSamples;)
    {
        const int n = juce::jmin (numSamples - offset, copyBuffer.getNumSamples());

        if (n <= 0 || copyBuffer.getNumChannels() < 2)
            return;

        const int s = startSample + offset;
        // The copy serves twice: as the kernel's input and, after processing, as the dry signal
        // for the mix.
        copyBuffer.copyFrom (0, 0, buffer, 0, s, n);
        copyBuffer.copyFrom (1, 0, buffer, 1, s, n);

        float* in[2] = { copyBuffer.getWritePointer (0), copyBuffer.getWritePointer (1) };
        float* out[2] = { buffer.getWritePointer (0, s), buffer.getWritePointer (1, s) };
        kernel->processReplacing (in, out, n);

        // With per-sample modulation the wet share is worked out for each sample: m = 0.5 and
        // dryWet = 0.8 give 0.4 wet and 0.6 dry.
        if (const float* m = slot.getVoiceValuesForReading (s))
        {
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float w = m[i] * dryWet;
                    out[c][i] = out[c][i] * w + in[c][i] * (1.0f - w);
                }
            }
        }
        else
        {
            // Without per-sample values one weight holds for the chunk, so the same mix runs as
            // vector operations. The multiply has to come first, or the dry part would be scaled
            // as well.
            const float w = slot.getConstantValue() * dryWet;

            for (int c = 0; c < 2; ++c)
            {
                juce::FloatVectorOperations::multiply (out[c], w, n);
                juce::FloatVectorOperations::addWithMultiply (out[c], in[c], 1.0f - w, n);
            }
        }

        offset += n;
    }
}

} // namespace orva
