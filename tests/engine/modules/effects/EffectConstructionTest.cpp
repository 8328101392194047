/*
 * Builds effect modules through EffectProcessorChainFactoryType and checks what each one looks
 * like straight after construction, how its modulation chains turn values into text, and whether
 * its exported state survives a restore. The fixture owns the FrontendProcessor whose main synth
 * chain is handed to the factory, and its two create() overloads pick a module by factory index or
 * by type name. One test walks a table of expected identities, attributes and chains. The other
 * two change attributes by number, so they depend on the attribute order which that table pins
 * down.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frontend/FrontendProcessor.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"

namespace orva {
namespace {

// One expected attribute. Its place in ConstructionCase::attributes is the parameter index, so
// inserting or moving an entry changes which index the test queries.
struct AttributeCase
{
    const char* name;
    // Reading expected from getAttribute() on a new module, before anything has been written to
    // it.
    float value;
    // Expected from getDefaultValue(), which is checked apart from the initial reading because the
    // two can differ: QFactor of HarmonicFilter starts at 12 but reports a default of 1.
    float defaultValue;
};

// Expected state of one freshly built module. The rows are brace-initialised as aggregates, so the
// member order here has to match the order of the values in each row.
struct ConstructionCase
{
    // Index passed to createProcessor(). Together with type it ties a number to a module, so
    // reordering the factory's list makes the type check fail.
    int factoryIndex;
    const char* type;
    const char* name;
    const char* description;
    bool hasTail;
    std::vector<AttributeCase> attributes;
    float unknownAttribute;                  // what an index past the list reads
    std::vector<std::pair<const char*, int>> chains;   // id, modulation mode
};

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid for the whole test.
const std::vector<ConstructionCase>& constructionCases()
{
    // Rows may stand in any order, since each carries its own factoryIndex; 22 comes before 21,
    // for instance. Inside a row the order of attributes and chains does matter, because both are
    // compared by position.
    static const std::vector<ConstructionCase> cases {
        { 0, "PolyphonicFilter", "Filter", "The filter module of ORVA.", false,
          { { "Gain", 0.0f, 0.0f }, { "Frequency", 20000.0f, 20000.0f }, { "Q", 1.0f, 1.0f }, { "Mode", 6.0f, 6.0f },
            { "Quality", 256.0f, 256.0f }, { "BipolarIntensity", 0.0f, 0.0f } }, 1.0f,
          { { "Frequency Modulation", Modulation::GainMode }, { "Gain Modulation", Modulation::GainMode },
            { "Bipolar Freq Modulation", Modulation::PanMode }, { "Q Modulation", Modulation::GainMode } } },
        { 1, "HarmonicFilter", "Harmonic Filter",
          "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note", true,
          { { "NumFilterBands", 1.0f, 1.0f }, { "QFactor", 12.0f, 1.0f }, { "Crossfade", 0.5f, 1.0f }, { "SemiToneTranspose", 0.0f, 1.0f } }, 1.0f,
          { { "X-Fade Modulation", Modulation::GainMode } } },
        { 2, "HarmonicFilterMono", "Harmonic Filter Monophonic",
          "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note", true,
          { { "NumFilterBands", 1.0f, 1.0f }, { "QFactor", 12.0f, 1.0f }, { "Crossfade", 0.5f, 1.0f }, { "SemiToneTranspose", 0.0f, 1.0f } }, 1.0f,
          { { "X-Fade Modulation", Modulation::GainMode } } },
        { 3, "CurveEq", "Parametriq EQ", "A parametric EQ with a variable amount of filter bands.", false,
          { { "Gain", 0.0f, 1.0f }, { "Freq", 0.0f, 1000.0f }, { "Q", 0.0f, 1.0f }, { "Enabled", 0.0f, 1.0f },
            { "Type", 0.0f, 1.0f }, { "BandOffset", 0.0f, 1.0f } }, 0.0f, {} },
        { 4, "StereoFX", "Stereo FX", "A polyphonic stereo panner.", false,
          { { "Pan", 100.0f, 100.0f }, { "Width", 100.0f, 100.0f } }, 1.0f,
          { { "Pan Modulation", Modulation::PanMode } } },
        { 5, "SimpleReverb", "Simple Reverb", "a algorithmic reverb based on Freeverb.", true,
          { { "RoomSize", 0.8f, 1.0f }, { "Damping", 0.6f, 1.0f }, { "WetLevel", 0.2f, 1.0f },
            { "DryLevel", 0.8f, 1.0f }, { "Width", 0.8f, 1.0f }, { "FreezeMode", 0.1f, 1.0f } }, 1.0f, {} },
        { 6, "SimpleGain", "Simple Gain", "A utility effect that allows smooth gain changes, static delays and panning.", false,
          { { "Gain", 0.0f, 0.0f }, { "Delay", 0.0f, 0.0f }, { "Width", 100.0f, 100.0f }, { "Balance", 0.0f, 0.0f },
            { "InvertPolarity", 0.0f, 0.0f } }, 1.0f,
          { { "Gain Modulation", Modulation::GainMode }, { "Delay Modulation", Modulation::GainMode },
            { "Width Modulation", Modulation::GainMode }, { "Pan Modulation", Modulation::PanMode } } },
        { 7, "Convolution", "Convolution Reverb", "A convolution reverb effect.", true,
          { { "DryGain", -100.0f, -100.0f }, { "WetGain", 0.0f, 0.0f }, { "Latency", 0.0f, 0.0f },
            { "ImpulseLength", 1.0f, 1.0f }, { "ProcessInput", 1.0f, 1.0f }, { "UseBackgroundThread", 0.0f, 0.0f },
            { "Predelay", 0.0f, 0.0f }, { "HiCut", 20000.0f, 20000.0f }, { "Damping", 0.0f, 0.0f },
            { "FFTType", 0.0f, 0.0f } }, 1.0f, {} },
        { 8, "Delay", "Delay", "A stereo delay effect", true,
          { { "DelayTimeLeft", 6.0f, 6.0f }, { "DelayTimeRight", 5.0f, 5.0f }, { "FeedbackLeft", 0.3f, 0.3f },
            { "FeedbackRight", 0.3f, 0.3f }, { "LowPassFreq", 20000.0f, 20000.0f }, { "HiPassFreq", 40.0f, 40.0f },
            { "Mix", 0.5f, 0.5f }, { "TempoSync", 1.0f, 1.0f } }, 0.0f, {} },
        { 11, "Chorus", "Chorus", "A simple chorus effect.", false,
          { { "Rate", 0.3f, 1.0f }, { "Width", 0.43f, 1.0f }, { "Feedback", 0.3f, 1.0f }, { "Delay", 1.0f, 1.0f } }, 1.0f, {} },
        { 12, "PhaseFX", "Phase FX", "A general purpose phase effect used for phasers.", false,
          { { "Frequency1", 400.0f, 400.0f }, { "Frequency2", 1600.0f, 1600.0f }, { "Feedback", 0.7f, 1.0f }, { "Mix", 1.0f, 1.0f } }, 1.0f,
          { { "Phase Modulation", Modulation::GainMode } } },
        { 13, "GainCollector", "Gain Collector", "deprecated", false,
          { { "Smoothing", 200.0f, 1.0f }, { "Mode", 0.0f, 1.0f }, { "Attack", 50.0f, 1.0f }, { "Release", 50.0f, 1.0f } }, -1.0f, {} },
        { 14, "RouteFX", "Routing Matrix",
          "A signal chain tool that allows to duplicate and send the signal to other channels to build AUX signal paths.", false,
          {}, 1.0f, {} },
        { 19, "SlotFX", "Effect Slot", "A placeholder for another effect that can be swapped dynamically.", false,
          {}, -1.0f, {} },
        { 20, "EmptyFX", "Empty", "A simple effect that does nothing.", false, {}, 0.0f, {} },
        { 22, "Analyser", "Analyser", "A audio analysis module", false,
          { { "PreviewType", 1.0f, 1.0f }, { "BufferSize", 8192.0f, 1.0f } }, -1.0f, {} },
        { 21, "Dynamics", "Dynamics", "A general purpose dynamics processor based on tovik's SimpleCompressor", false,
          { { "GateEnabled", 0, 0 }, { "GateThreshold", 0, -100 }, { "GateAttack", 1, 10 }, { "GateRelease", 100, 40 },
            { "GateReduction", 0, 0 }, { "CompressorEnabled", 0, 0 }, { "CompressorThreshold", 0, 0 },
            { "CompressorRatio", 1, 1 }, { "CompressorAttack", 10, 10 }, { "CompressorRelease", 100, 40 },
            { "CompressorReduction", 0, 0 }, { "CompressorMakeup", 0, 0 }, { "LimiterEnabled", 0, 0 },
            { "LimiterThreshold", 0, 0 }, { "LimiterAttack", 1, 10 }, { "LimiterRelease", 10, 40 },
            { "LimiterReduction", 0, 0 }, { "LimiterMakeup", 0, 0 } }, 0.0f, {} },
        { 9, "Limiter", "Limiter", "deprecated", false,
          { { "Threshhold", 0.6f, 1 }, { "Output", 0.6f, 1 }, { "Attack", 0.15f, 1 }, { "Release", 0.5f, 1 }, { "Knee", 0.4f, 1 } },
          0.0f, {} },
        { 10, "Degrade", "Degrade", "deprecated", false,
          { { "Headroom", 0.8f, 1 }, { "Quant", 0.5f, 1 }, { "Rate", 0.5f, 1 }, { "PostFilt", 0.9f, 1 }, { "NonLin", 0.58f, 1 },
            { "DryWet", 1, 1 } }, 0.0f,
          { { "FX Modulation", Modulation::GainMode } } },
        { 15, "Saturator", "Saturator", "deprecated", false,
          { { "Saturation", 0, 0 }, { "WetAmount", 1, 1 }, { "PreGain", 0, 0 }, { "PostGain", 0, 0 } }, 0.0f,
          { { "Saturation Modulation", Modulation::GainMode } } },
        { 23, "ShapeFX", "Shape FX", "A general purpose waveshaper effect. ", false,
          { { "BiasLeft", 0, 0 }, { "BiasRight", 0, 0 }, { "HighPass", 20, 20 }, { "LowPass", 20000, 20000 }, { "Mode", 1, 1 },
            { "Oversampling", 1, 1 }, { "Gain", 0, 0 }, { "Reduce", 0, 0 }, { "Autogain", 1, 1 }, { "LimitInput", 1, 1 },
            { "Drive", 0, 0 }, { "Mix", 1, 1 }, { "BypassFilters", 0, 0 } }, 1.0f, {} },
        { 24, "PolyshapeFX", "Polyshape FX", "A polyphonic wave shaper.", false,
          { { "Drive", 0, 1 }, { "Mode", 1, 1 }, { "Oversampling", 0, 0 }, { "Bias", 0, 0 } }, 0.0f,
          { { "Drive Modulation", Modulation::GainMode } } },
    };

    return cases;
}

// GoogleTest makes a new fixture object for each test, so no FrontendProcessor is shared between
// tests. Modules held in a test body's local variables are destroyed before the fixture and its
// mc.
class EffectConstruction : public ::testing::Test
{
protected:
    // Builds by position in the factory's list. The factory is a local that ends with this call,
    // while the returned module lives on and belongs to the caller.
    std::unique_ptr<Processor> create (int index, const juce::String& id)
    {
        EffectProcessorChainFactoryType factory (16, mc.getMainSynthChain());
        return std::unique_ptr<Processor> (factory.createProcessor (index, id));
    }

    // Builds by type name: the name is first turned into an index, then used as in the overload
    // above. A string literal as first argument selects this overload through juce::String, an int
    // selects the other.
    std::unique_ptr<Processor> create (const juce::String& type, const juce::String& id)
    {
        EffectProcessorChainFactoryType factory (16, mc.getMainSynthChain());
        return std::unique_ptr<Processor> (factory.createProcessor (factory.getProcessorTypeIndex (type), id));
    }

    // Supplies the main synth chain for both create() overloads and has to outlive the modules
    // built with it.
    FrontendProcessor mc;
};

// The ASSERT checks end the whole test, so after one of them fails the later rows are not
// examined. A failed EXPECT lets the loop go on to the next check.
TEST_F (EffectConstruction, TableOfBuiltEffects)
{
    for (const auto& c : constructionCases())
    {
        SCOPED_TRACE (c.type);

        // The module lives for one pass of the loop and is destroyed before the next row's module
        // is built.
        auto p = create (c.factoryIndex, "fx");
        ASSERT_NE (p, nullptr);
        auto* fx = dynamic_cast<EffectProcessor*> (p.get());
        ASSERT_NE (fx, nullptr);

        // The left side is a juce::String, so this compares characters and not the addresses of
        // the two strings.
        EXPECT_EQ (p->getType().toString(), c.type);
        EXPECT_EQ (p->getName(), c.name);
        EXPECT_EQ (p->getDescription(), c.description);
        EXPECT_EQ (p->createEditor (nullptr), nullptr);
        EXPECT_EQ (fx->hasTail(), c.hasTail);

        // Fatal because the loop below queries indices 0 to size - 1, which are meaningful only if
        // the module has exactly that many parameters.
        ASSERT_EQ (p->getNumParameters(), (int) c.attributes.size());

        for (int i = 0; i < (int) c.attributes.size(); ++i)
        {
            const auto& a = c.attributes[(size_t) i];
            SCOPED_TRACE (a.name);
            EXPECT_EQ (p->getIdentifierForParameterIndex (i).toString(), a.name);
            EXPECT_NEAR (p->getAttribute (i), a.value, 1.0e-4f);
            EXPECT_NEAR (p->getDefaultValue (i), a.defaultValue, 1.0e-4f);
        }

        // Probes an index beyond the list: Dynamics has 18 attributes, so index 21 is read and 0
        // is expected. The fallback differs between modules, -1 for SlotFX and 1 for StereoFX,
        // hence a column of its own.
        EXPECT_EQ (p->getAttribute ((int) c.attributes.size() + 3), c.unknownAttribute);

        const auto& chains = fx->getModulationChains();
        // Fatal for the same reason as the parameter count: getChain (i) is called below for each
        // expected chain.
        ASSERT_EQ (chains.size(), (int) c.chains.size());
        EXPECT_EQ (p->getNumInternalChains(), (int) c.chains.size());

        for (int i = 0; i < (int) c.chains.size(); ++i)
        {
            auto* chain = chains.getChain (i);
            ASSERT_NE (chain, nullptr);
            EXPECT_EQ (chain->getId(), c.chains[(size_t) i].first);
            EXPECT_EQ ((int) chain->getMode(), c.chains[(size_t) i].second);
            // Compares pointers: child i must be the very same object as chain i. ChainValueTexts
            // relies on this when it fetches a chain through getChildProcessor().
            EXPECT_EQ (p->getChildProcessor (i), chain);
        }
    }
}

// The texts depend on the module's current attributes as well as on the modulation value, so the
// attributes are set before any text is requested.
TEST_F (EffectConstruction, ChainValueTexts)
{
    auto gain = create ("SimpleGain", "g");
    gain->setAttribute (0, -6.0f, juce::dontSendNotification);   // Gain
    gain->setAttribute (1, 100.0f, juce::dontSendNotification);  // Delay
    gain->setAttribute (2, 200.0f, juce::dontSendNotification);  // Width
    gain->setAttribute (3, 50.0f, juce::dontSendNotification);   // Balance

    // Returns the text that the given chain shows for modulation value x. The static_cast does no
    // check, so the index must be that of a modulation chain.
    auto text = [] (Processor& p, int chain, float x)
    {
        auto* c = static_cast<ModulatorChain*> (p.getChildProcessor (chain));
        return c->getModulatorHandler().valueToTextConverter (x);
    };

    EXPECT_EQ (text (*gain, 0, 1.0f), "-6.0 dB");
    EXPECT_EQ (text (*gain, 1, 0.5f), "50 ms");
    // The text runs from 100% at modulation 0 to the Width attribute at 1: 100 + (200 - 100) * 0.5
    // = 150.
    EXPECT_EQ (text (*gain, 2, 0.5f), "150%");
    // This chain is in PanMode, where 0.5 is the centre. With Balance at 50, (2 * x - 1) * 50
    // gives 50 to the right for 1, 50 to the left for 0 and the centre for 0.5.
    EXPECT_EQ (text (*gain, 3, 1.0f), "50 R");
    EXPECT_EQ (text (*gain, 3, 0.0f), "50 L");
    EXPECT_EQ (text (*gain, 3, 0.5f), "C");

    auto phaser = create ("PhaseFX", "p");
    // Modulation moves between Frequency1 and Frequency2, which start at 400 and 1600 Hz: 400 +
    // 0.5 * 1200 = 1000 Hz. From there the text is in kHz, while the lower end below stays in Hz.
    EXPECT_EQ (text (*phaser, 0, 0.5f), "1.0 kHz");
    EXPECT_EQ (text (*phaser, 0, 0.0f), "400 Hz");

    auto stereo = create ("StereoFX", "s");
    // Pan still has its initial 100 here. Unlike the Balance chain of SimpleGain, 0.5 is not shown
    // as the centre.
    EXPECT_EQ (text (*stereo, 0, 0.5f), "50 L");

    // Once the effect is gone the chain shows a percentage.
    auto converter = static_cast<ModulatorChain*> (stereo->getChildProcessor (0))->getModulatorHandler().valueToTextConverter;
    // converter is a copy, since auto drops any reference, so it can still be called after the
    // module is gone. This call fixes the text it gives while the module exists.
    EXPECT_EQ (converter (0.25f), "25 L");
    // Destroys the module while the copied converter lives on, so the next call shows whether the
    // converter notices that its effect has gone.
    stereo.reset();
    EXPECT_EQ (converter (0.25f), "25%");
}

/** export -> restore into a fresh module -> export gives the same tree. */
TEST_F (EffectConstruction, EveryTypeRoundTripsItsState)
{
    // One attribute write, with index counted as in the attribute lists of constructionCases().
    struct Change
    {
        int index;
        float value;
    };

    // Changes are applied in the order listed. The first Delay row therefore switches TempoSync
    // (7) off before writing the times, so that 123 and 456 are not taken as tempo indices. The
    // Dynamics row leaves out 4, 10 and 16, the three reduction attributes, which are readings and
    // not settings.
    const std::vector<std::pair<const char*, std::vector<Change>>> cases {
        { "PolyphonicFilter", { { 0, -6.0f }, { 1, 800.0f }, { 2, 3.0f }, { 3, 0.0f }, { 4, 512.0f }, { 5, -0.5f } } },
        { "HarmonicFilter", { { 0, 3.0f }, { 1, 6.0f }, { 2, 0.25f }, { 3, -12.0f } } },
        { "HarmonicFilterMono", { { 0, 5.0f }, { 2, 0.75f } } },
        { "CurveEq", {} },
        { "StereoFX", { { 0, -40.0f }, { 1, 150.0f } } },
        { "SimpleReverb", { { 0, 0.5f }, { 2, 0.3f }, { 5, 0.0f } } },
        { "SimpleGain", { { 0, -6.0f }, { 1, 12.0f }, { 2, 50.0f }, { 3, -30.0f }, { 4, 1.0f } } },
        { "Delay", { { 7, 0.0f }, { 0, 123.0f }, { 1, 456.0f }, { 2, 0.1f }, { 6, 0.7f } } },
        { "Delay", { { 0, 9.0f }, { 1, 3.0f } } },   // synced: tempo indices
        { "Chorus", { { 0, 0.1f }, { 1, 0.2f }, { 2, 0.8f }, { 3, 0.4f } } },
        { "PhaseFX", { { 0, 800.0f }, { 1, 300.0f }, { 2, 0.2f }, { 3, 0.5f } } },
        { "GainCollector", { { 0, 50.0f }, { 1, 2.0f }, { 2, 10.0f }, { 3, 20.0f } } },
        { "RouteFX", {} },
        { "EmptyFX", {} },
        { "SlotFX", {} },
        { "Analyser", { { 0, 2.0f }, { 1, 2048.0f } } },
        { "Dynamics", { { 0, 0.3f }, { 1, -70.0f }, { 2, 30.0f }, { 3, 300.0f }, { 5, 0.3f }, { 6, -70.0f }, { 7, 9.6f },
                        { 8, 30.0f }, { 9, 300.0f }, { 11, 0.3f }, { 12, 0.3f }, { 13, -70.0f }, { 14, 30.0f },
                        { 15, 300.0f }, { 17, 0.3f } } },
        { "Limiter", { { 0, 0.3f }, { 1, 0.3f }, { 2, 0.3f }, { 3, 0.3f }, { 4, 0.3f } } },
        { "Degrade", { { 0, 0.3f }, { 1, 0.3f }, { 2, 0.3f }, { 3, 0.3f }, { 4, 0.3f }, { 5, 0.3f } } },
        { "Saturator", { { 0, -0.4f }, { 1, 0.3f }, { 2, -62.8f }, { 3, -62.8f } } },
        { "ShapeFX", { { 0, -0.4f }, { 1, -0.4f }, { 2, 6014.0f }, { 3, 6014.0f }, { 4, 10.0f }, { 5, 4.0f }, { 6, -52.0f },
                       { 7, 4.8f }, { 8, 0.0f }, { 9, 0.0f }, { 10, 0.3f }, { 11, 0.3f }, { 12, 1.0f } } },
    };

    for (const auto& [type, changes] : cases)
    {
        SCOPED_TRACE (type);

        // Both modules get the same id, so a difference between the two trees cannot come from
        // their names.
        auto original = create (type, "fx");
        ASSERT_NE (original, nullptr);

        for (const auto& ch : changes)
            original->setAttribute (ch.index, ch.value, juce::dontSendNotification);

        // The cast gives null for the other types, which skip this block. A slot has no attributes
        // of its own, so it is filled with a Delay holding changed values; otherwise the round
        // trip would cover just an empty slot.
        if (auto* slot = dynamic_cast<SlotFX*> (original.get()))
        {
            // Fatal, because the lines below use the pointer from getCurrentEffect() directly.
            ASSERT_TRUE (slot->setEffect ("Delay"));
            // TempoSync goes off first, so the 222 written next counts as a free time and not as a
            // tempo index.
            slot->getCurrentEffect()->setAttribute (7, 0.0f, juce::dontSendNotification);
            slot->getCurrentEffect()->setAttribute (0, 222.0f, juce::dontSendNotification);
        }

        const auto first = original->exportAsValueTree();

        auto restored = create (type, "fx");
        restored->restoreFromValueTree (first);
        const auto second = restored->exportAsValueTree();

        // Compares type, properties and children recursively, which is how the effect inside a
        // slot gets covered. A setting left out of both exports would still pass here, which is
        // why the attributes are compared as well.
        EXPECT_TRUE (first.isEquivalentTo (second)) << first.toXmlString() << "\n" << second.toXmlString();

        // Compares with what the original reads back, not with ch.value, so a module may round or
        // clamp a written value, such as 0.3 for an on/off switch, as long as the restored one
        // reads the same.
        for (const auto& ch : changes)
            EXPECT_FLOAT_EQ (restored->getAttribute (ch.index), original->getAttribute (ch.index));
    }
}

} // namespace
} // namespace orva
