#include <gtest/gtest.h>

#include "frontend/plugin_hosting/AudioProcessorWrapper.h"
#include "tests/StereoTestProcessor.h"
#include "tests/engine/core/processors/EffectChainFixture.h"

// The effect chain holding the plug-in wrapper, which hosts the framework's
// audio processors (the screen half).

namespace {

/** A hosted processor that halves its input. */
struct HalfGainProcessor : test::StereoTestProcessor
{
    HalfGainProcessor() : StereoTestProcessor ("HalfGain") {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.applyGain (0.5f); }
};

} // namespace

//==============================================================================

TEST_F (EffectChainFixture, PluginWrapperAndStandInsKeepTheirPlace)
{
    // The plug-in wrapper's index gives the real effect, which renders its
    // hosted processor inside the chain.
    AudioProcessorWrapper::registerAudioProcessor ("ChainHalfGain", [] { return new HalfGainProcessor(); });

    auto* wrapper = dynamic_cast<AudioProcessorWrapper*> (chain->getFactoryType()->createProcessor (16, "Wrapper"));
    ASSERT_NE (wrapper, nullptr);
    EXPECT_EQ (wrapper->getType().toString(), "AudioProcessorWrapper");
    chain->getHandler()->add (wrapper, nullptr);
    add<GainMaster> (nullptr, "M");

    EXPECT_EQ (order().joinIntoString (","), "Wrapper,M");
    EXPECT_EQ (chain->getAllEffects().size(), 2);
    EXPECT_EQ (wrapper->findParentProcessor (false), chain.get());

    chain->prepareToPlay (44100.0, 64);
    EXPECT_EQ (renderBlocks (1, 64).getSample (1, 10), 0.5f); // the gain master only

    ASSERT_TRUE (wrapper->setAudioProcessor ("ChainHalfGain"));
    EXPECT_EQ (renderBlocks (1, 64).getSample (1, 10), 0.25f);

    // A type whose module isn't built gives a stand-in, kept after the effects.
    struct RetiredTypeFactory : EffectProcessorChainFactoryType
    {
        using EffectProcessorChainFactoryType::EffectProcessorChainFactoryType;
        Processor* createRetired (const juce::String& id) const { return createUnavailableProcessor ({ "RetiredFX", "Retired FX" }, id, false); }
    };

    auto* standIn = RetiredTypeFactory (16, &owner).createRetired ("Script");
    ASSERT_NE (standIn, nullptr);
    EXPECT_EQ (dynamic_cast<EffectProcessor*> (standIn), nullptr);
    chain->getHandler()->add (standIn, wrapper);

    EXPECT_EQ (order().joinIntoString (","), "Wrapper,M,Script");
    EXPECT_EQ (chain->getAllEffects().size(), 2);
    EXPECT_EQ (standIn->findParentProcessor (false), chain.get());

    chain->getHandler()->remove (standIn);
    chain->getHandler()->remove (wrapper);
    EXPECT_EQ (order(), juce::StringArray ({ "M" }));
}
