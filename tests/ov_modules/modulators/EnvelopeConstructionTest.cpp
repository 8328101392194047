/*
 * Builds envelopes through their factory, and one directly, and pins what saved projects and
 * editors rely on: type names, attribute order, starting values, modulation chains and editor
 * states. A table drives the first test, which takes each type from factory index to finished
 * object and then through an export and restore. The other tests cover which modulators the AHDSR
 * chains accept when there are many voices, the independence of those voices, and whether levels
 * stay put when a state is stored again and again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ov_core/processors/FactoryType.h"
#include "ov_modules/modulators/AhdsrEnvelope.h"
#include "ov_modules/modulators/CCEnvelope.h"
#include "tests/ov_core/TestEngine.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

TEST (EnvelopeConstruction, FactoryIndicesNamesAttributesAndChains)
{
    struct Case
    {
        // Used in both directions: the factory builds from it, and must return it when asked for
        // the type name.
        int index;
        const char* type;
        const char* name;
        // The position in this list is the attribute index, so reordering an envelope's attributes
        // fails the test. The values and defaults lists run parallel to it and need the same
        // length.
        std::vector<const char*> ids;
        std::vector<float> values;    // as constructed
        // These differ from the constructed values only for the AHDSR's AttackCurve and
        // DecayCurve, which start at 0 but report a default of 1.
        std::vector<float> defaults;  // as reported to editors
        std::vector<const char*> chains;
        std::vector<const char*> editorStates;
    };

    const std::vector<Case> cases = {
        { 0, "SimpleEnvelope", "Simple Envelope",
          { "Monophonic", "Retrigger", "Attack", "Release", "LinearMode" },
          { 0, 1, 5, 10, 1 }, { 0, 1, 5, 10, 1 },
          { "Attack Time Modulation" }, { "AttackChainShown" } },
        { 1, "AHDSR", "AHDSR Envelope",
          { "Monophonic", "Retrigger", "Attack", "AttackLevel", "Hold", "Decay", "Sustain", "Release", "AttackCurve", "DecayCurve", "EcoMode" },
          { 0, 1, 20, 0, 10, 300, 0, 20, 0, 0, 1 }, { 0, 1, 20, 0, 10, 300, 0, 20, 1, 1, 1 },
          { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" },
          { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown", "SustainLevelChainShown", "ReleaseTimeChainShown" } },
        { 2, "TableEnvelope", "Table Envelope",
          { "Monophonic", "Retrigger", "Attack", "Release" },
          { 0, 1, 20, 20 }, { 0, 1, 20, 20 },
          { "AttackTime Modulation", "ReleaseTime Modulation" }, { "AttackChainShown", "ReleaseChainShown" } },
        { 3, "CCEnvelope", "Midi CC Attack Envelope",
          { "Monophonic", "Retrigger", "UseTable", "ControllerNumber", "SmoothTime", "DefaultValue", "StartLevel", "HoldTime", "EndLevel", "FixedNoteOff", "DecayTime" },
          { 0, 1, 0, 1, 200, 0, 0, 20, 0, 1, 20 }, { 0, 1, 0, 1, 200, 0, 0, 20, 0, 1, 20 },
          { "Start Level Modulation", "Hold Time Modulation", "End Level Modulation", "Decay Time Modulation" },
          { "StartLevelChainShown", "HoldChainShown", "EndLevelChainShown", "DecayChainShown" } },
    };

    TestController tc;
    // Locals are destroyed in reverse order, so the controller and the owner are still alive when
    // the factory and the envelopes built in the loop go away.
    TestProcessor owner (&tc, "owner", 256);
    EnvelopeModulatorFactoryType factory (256, Modulation::GainMode, &owner);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        std::unique_ptr<Processor> p (factory.createProcessor (c.index, "env"));
        ASSERT_NE (p, nullptr);
        auto* env = dynamic_cast<EnvelopeModulator*> (p.get());
        ASSERT_NE (env, nullptr) << "a built envelope, not a placeholder";

        EXPECT_EQ (p->getType().toString(), c.type);
        // The name belongs to the envelope type; the id "env" given at creation does not show up
        // in it.
        EXPECT_EQ (p->getName(), c.name);
        EXPECT_EQ (factory.getProcessorTypeIndex (c.type), c.index);
        EXPECT_EQ (env->getNumVoices(), 256);

        // Fatal on a mismatch, because the loop below indexes the three lists of the row by
        // attribute number.
        ASSERT_EQ (p->getNumParameters(), (int) c.ids.size());

        for (int i = 0; i < (int) c.ids.size(); ++i)
        {
            EXPECT_EQ (p->getIdentifierForParameterIndex (i).toString(), c.ids[(size_t) i]) << i;
            EXPECT_EQ (p->getAttribute (i), c.values[(size_t) i]) << c.ids[(size_t) i];
            EXPECT_EQ (p->getDefaultValue (i), c.defaults[(size_t) i]) << c.ids[(size_t) i];
        }

        // One past the end is index 5 for the SimpleEnvelope and 11 for the AHDSR; both must
        // answer -1 instead of a stale value.
        EXPECT_EQ (p->getAttribute ((int) c.ids.size()), -1.0f) << "past the last attribute";

        ASSERT_EQ (p->getNumChildProcessors(), (int) c.chains.size());
        // Both counts match the same list, so an envelope's children are its internal chains and
        // nothing else.
        ASSERT_EQ (p->getNumInternalChains(), (int) c.chains.size());

        for (int i = 0; i < (int) c.chains.size(); ++i)
        {
            auto* chain = dynamic_cast<ModulatorChain*> (p->getChildProcessor (i));
            ASSERT_NE (chain, nullptr);
            EXPECT_EQ (chain->getId(), c.chains[(size_t) i]);
            EXPECT_TRUE (chain->isVoiceStartChain()) << c.chains[(size_t) i];
            EXPECT_EQ (chain->getMode(), Modulation::GainMode);
            // The chain's parent must be the envelope itself, not the owner that was handed to the
            // factory.
            EXPECT_EQ (chain->getParentProcessor(), p.get());
        }

        // Export, restore into a fresh one, export again: the same tree.
        const auto first = p->exportAsValueTree();

        // The own editor states follow the common ones, in order.
        for (int i = 0; i < (int) c.editorStates.size(); ++i)
        {
            // Read by index but switched on by name below, which proves that the name and the
            // index mean the same state. The exported tree was taken before this loop, so it holds
            // the states while they were still off.
            EXPECT_FALSE (p->getEditorState (Processor::numEditorStates + i));
            p->setEditorState (c.editorStates[(size_t) i], true);
            EXPECT_TRUE (p->getEditorState (Processor::numEditorStates + i)) << c.editorStates[(size_t) i];
        }

        // The copy has the same type and id as the first envelope, so a difference between the two
        // trees can only come from values that were lost or changed on the way.
        std::unique_ptr<Processor> q (factory.createProcessor (c.index, "env"));
        q->restoreFromValueTree (first);
        EXPECT_TRUE (q->exportAsValueTree().isEquivalentTo (first)) << first.toXmlString();
    }

    // Index 4 is the script envelope, which is not an envelope of this library.
    std::unique_ptr<Processor> script (factory.createProcessor (4, "s"));
    // A cast of a null pointer gives null too, so this holds whether the factory returns nothing
    // or some other kind of processor.
    EXPECT_EQ (dynamic_cast<EnvelopeModulator*> (script.get()), nullptr);
}

TEST (EnvelopeConstruction, AhdsrForManyVoicesRefusesTimeVariantModulators)
{
    TestController tc;
    AhdsrEnvelope env (&tc, "env", 256, Modulation::GainMode);

    for (int i = 0; i < AhdsrEnvelope::numInternalChains; ++i)
    {
        auto* chain = env.getInternalChain (i);
        ASSERT_NE (chain, nullptr);
        auto* f = chain->getFactoryType();
        ASSERT_NE (f, nullptr);
        // An index of -1 means that the chain does not offer the type. LFO and AHDSR are refused,
        // while Velocity must still be found, so a chain that refuses everything would fail as
        // well.
        EXPECT_EQ (f->getProcessorTypeIndex ("LFO"), -1) << chain->getId();
        EXPECT_EQ (f->getProcessorTypeIndex ("AHDSR"), -1) << chain->getId();
        EXPECT_GE (f->getProcessorTypeIndex ("Velocity"), 0) << chain->getId();
    }

    // Every voice has its own state: a voice started late still plays on its own.
    env.prepareToPlay (44100.0, 512);
    // 255 is the last valid index of 256 voices. Its neighbour 254 must stay silent, which would
    // not hold if the voices shared one state.
    env.startVoice (255);
    EXPECT_TRUE (env.isVoicePlaying (255));
    EXPECT_FALSE (env.isVoicePlaying (254));
}

TEST (EnvelopeConstruction, LevelsInDecibelsSurviveRepeatedStoring)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 4);
    EnvelopeModulatorFactoryType factory (4, Modulation::GainMode, &owner);

    // The first number is the factory index, 1 for AHDSR and 3 for CCEnvelope; the second is the
    // attribute within that envelope.
    struct Case { int type; int index; };
    const Case cases[] = { { 1, AhdsrEnvelope::Sustain }, { 1, AhdsrEnvelope::AttackLevel },
                           { 3, CCEnvelope::StartLevel }, { 3, CCEnvelope::EndLevel } };

    for (const auto& c : cases)
    {
        // Steps of 0.37 dB run from -100 dB up to -100 + 0.37 * 400 = 48 dB, so mostly uneven
        // values are tried, above 0 dB as well as below. Each step starts with a new envelope, so
        // nothing carries over from the step before.
        for (int step = 0; step <= 400; ++step)
        {
            const float dB = -100.0f + 0.37f * (float) step;
            std::unique_ptr<Processor> p (factory.createProcessor (c.type, "env"));
            p->setAttribute (c.index, dB, juce::dontSendNotification);

            auto state = p->exportAsValueTree();

            // Each round restores what the previous one exported. A level that moved by even one
            // rounding step per store would differ from its predecessor and stop the test, naming
            // the level at fault.
            for (int round = 0; round < 3; ++round)
            {
                std::unique_ptr<Processor> q (factory.createProcessor (c.type, "env"));
                q->restoreFromValueTree (state);
                const auto next = q->exportAsValueTree();
                ASSERT_TRUE (next.isEquivalentTo (state)) << p->getType().toString() << " " << c.index << " at " << dB << " dB";
                state = next;
            }
        }
    }
}
