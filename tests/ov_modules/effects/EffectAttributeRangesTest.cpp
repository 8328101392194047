#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ov_modules/effects/plugin_hosting/AudioProcessorWrapper.h"
#include "tests/ov_modules/effects/EffectTestHelpers.h"

namespace orva {
namespace {

using test::EffectRig;

struct KindCase
{
    const char* type;
    int numAttributes;           // addressed by index, with or without identifiers
    std::set<int> structural;    // the attributes whose setter allocates, locks or switches threads
};

/** A stereo processor with one parameter, for the wrapper. */
struct OneParameterProcessor : juce::AudioProcessor
{
    OneParameterProcessor()
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                           .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID { "amount", 1 }, "Amount", 0.0f, 1.0f, 0.3f));
    }

    const juce::String getName() const override { return "OneParameter"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace

/** Which attributes change the module's structure (their setter allocates,
    locks or switches threads, so a change from the audio thread waits for
    the message thread). Declared ranges and defaults of every module are
    checked by the attribute sweep. */
TEST (EffectAttributeRanges, StructuralAttributesAreExactlyTheOnesThatRebuild)
{
    AudioProcessorWrapper::registerAudioProcessor ("OneParameter", [] { return new OneParameterProcessor(); });

    const KindCase cases[] = {
        { "Convolution", 10, { 2, 3, 4, 5, 7, 8, 9 } },
        { "Analyser", 2, { 1 } },
        { "ShapeFX", 13, { 0, 1, 4, 5, 6, 8, 12 } },
        { "PolyshapeFX", 4, {} },
        { "Saturator", 4, {} },
        { "Dynamics", 18, {} },
        { "Degrade", 6, {} },
        { "Limiter", 5, {} },
        { "MidiMetronome", 3, {} },
        { "AudioProcessorWrapper", 1, { 0 } },
    };

    EffectRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto p = rig.create (c.type);
        ASSERT_NE (p, nullptr);

        if (auto* wrapper = dynamic_cast<AudioProcessorWrapper*> (p.get()))
        {
            ASSERT_TRUE (wrapper->setAudioProcessor ("OneParameter"));
        }

        for (int i = 0; i < c.numAttributes; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (p->getAttributeRange (i).isStructural(), c.structural.count (i) == 1);
        }
    }
}

} // namespace orva
