/*
 * Feeds the incoming audio to a ring buffer for the displays and exposes two attributes, the
 * preview index and the buffer size. The size has no field of its own: it is written to and read
 * from the ring buffer, while the preview index is only stored here. Saving and restoring go
 * through the attributes, so a restored size resizes the buffer as well.
 */
#include "engine/modules/effects/convolution_analysis/AnalyserEffect.h"

namespace orva {

namespace analyser_effect_detail {

// Indexed by the Attributes enum, as are the descriptions: a new attribute needs an entry in both,
// in the enum's order, or createDocumentation reads past the end.
const char* const attributeNames[] = { "PreviewType", "BufferSize" };

const char* const attributeDescriptions[] = { "The index of the visualisation type.",
                                              "The buffer size of the internal ring buffer." };

} // namespace analyser_effect_detail

AnalyserEffect::AnalyserEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    using namespace analyser_effect_detail;

    finaliseModulationChains();

    // A preview index of the three displays; the buffer size resizes the ring
    // buffer (it allocates), up to the longest transform the spectrum takes.
    addAttribute (attributeNames[PreviewType], AttributeRange { 0.0f, 2.0f });
    addAttribute (attributeNames[BufferSize], AttributeRange { 0.0f, (float) maxBufferSize }.structural());

    ringBuffer.setRequestedSize (8192);
    // Called directly, so that the requested size is taken up here instead of on a later message.
    ringBuffer.handleAsyncUpdate();
}

AnalyserEffect::~AnalyserEffect() = default;

ProcessorDocumentation* AnalyserEffect::createDocumentation() const
{
    using namespace analyser_effect_detail;

    auto* d = new ProcessorDocumentation();
    d->title = getName();
    d->addLine (getDescription());

    for (int i = 0; i < numEffectParameters; ++i)
        d->addAttribute (i, attributeNames[i], attributeNames[i], attributeDescriptions[i]);

    return d;
}

float AnalyserEffect::readAttribute (int index) const
{
    switch (index)
    {
        case PreviewType: return (float) previewType;
        // Reports the size in force, which need not be the last one requested.
        case BufferSize:  return (float) ringBuffer.getCurrentSize();
        default:          return -1.0f;
    }
}

float AnalyserEffect::getDefaultValue (int) const
{
    return 1.0f;
}

void AnalyserEffect::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case PreviewType:
            // The cast drops the fraction, so 1.9 selects preview 1.
            previewType = (int) newValue;
            break;

        case BufferSize:
            // The request has to come first, since the call after it carries it out.
            ringBuffer.setRequestedSize ((int) newValue);
            ringBuffer.handleAsyncUpdate();
            break;

        default:
            break;
    }
}

void AnalyserEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
{
    ringBuffer.write (buffer, startSample, numSamples);
}

juce::ValueTree AnalyserEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty ("BufferSize", (double) getAttribute (BufferSize), nullptr);
    v.setProperty ("PreviewType", (double) getAttribute (PreviewType), nullptr);
    return v;
}

void AnalyserEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    // A tree without the property restores a size of 0, which switches the analysis off.
    setInternalAttribute (BufferSize, (float) (double) v.getProperty ("BufferSize", 0.0));
    setInternalAttribute (PreviewType, (float) (double) v.getProperty ("PreviewType", 0.0));
}

} // namespace orva
