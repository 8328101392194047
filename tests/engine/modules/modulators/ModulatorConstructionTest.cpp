/*
 * Builds the listed modulators through their factories and holds them against one table of
 * expected names, identifiers, constructed values and child chains. The construction tests take
 * their expectations from constructionCases() and their objects from create(), and each sets up
 * its own controller and owner, so none depends on another having run. The allocation test leaves
 * the table aside: it fills the gain and pitch chains of a sine synth by hand, warms the engine up
 * with notes, then counts allocations while it renders and feeds in controller events.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/AudioFileEnvelope.h"
#include "engine/modules/modulators/CCDucker.h"
#include "engine/modules/modulators/ControlModulators.h"
#include "engine/modules/modulators/GlobalModulators.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/AllocationCounter.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

namespace modulator_construction_test {

// Says which factory an index belongs to. The indices start again at 0 for each kind, so index 0
// is Constant, LFO or SimpleEnvelope, and an index means nothing without its kind.
enum Kind { VoiceStart, TimeVariant, Envelope };

// One row of expectations. ids and values run in parallel: entry i of both describes attribute i,
// and the tests loop over ids, so values needs at least as many entries. The last two members have
// initialisers so that a row can leave them off.
struct ConstructionCase
{
    Kind kind;
    int index;
    const char* type;
    const char* name;
    std::vector<const char*> ids;
    std::vector<float> values;  // as constructed
    // In child order. The length counts too: an empty list demands a modulator without child
    // processors.
    std::vector<const char*> chains;
    // An empty list skips the check; otherwise it needs one entry per id. It is separate from
    // values because the two can differ: the AHDSR curves are constructed as 0 but report 1.
    std::vector<float> defaults = {};            // as reported to editors, where listed
    std::vector<const char*> editorStates = {};  // the own ones, after the common ones
};

// Returns an owned processor; the factory is a temporary that is gone when the call returns. The
// voice count of 4 goes to the voice-start and envelope factories, while the time-variant one
// takes none.
std::unique_ptr<Processor> create (Kind kind, int index, Modulation::Mode mode, Processor& owner)
{
    if (kind == VoiceStart)
        return std::unique_ptr<Processor> (VoiceStartModulatorFactoryType (4, mode, &owner).createProcessor (index, "mod"));

    if (kind == TimeVariant)
        return std::unique_ptr<Processor> (TimeVariantModulatorFactoryType (mode, &owner).createProcessor (index, "mod"));

    return std::unique_ptr<Processor> (EnvelopeModulatorFactoryType (4, mode, &owner).createProcessor (index, "mod"));
}

const std::vector<ConstructionCase>& constructionCases()
{
    // The envelope rows jump from index 3 to 5, as index 4 is tested on its own below. A new
    // attribute has to go in at the same position in each list of its row.
    static const std::vector<ConstructionCase> cases = {
        { VoiceStart, 0, "Constant", "Constant", {}, {}, {} },
        { VoiceStart, 1, "Velocity", "Velocity Modulator", { "Inverted", "UseTable", "DecibelMode" }, { 0, 0, 0 }, {} },
        { VoiceStart, 2, "KeyNumber", "Notenumber Modulator", { "KeyMode", "NumberMode" }, { 0, -1 }, {} },
        { VoiceStart, 3, "Random", "Random Modulator", { "UseTable" }, { 0 }, {} },
        { VoiceStart, 4, "GlobalVoiceStartModulator", "Global Voice Start Modulator", { "UseTable", "Inverted" }, { 0, 0 }, {} },
        { VoiceStart, 5, "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator", { "UseTable", "Inverted" }, { 0, 0 }, {} },
        { VoiceStart, 6, "ArrayModulator", "Array Modulator", {}, {}, {} },
        { TimeVariant, 0, "LFO", "LFO Modulator",
          { "Frequency", "FadeIn", "WaveFormType", "Legato", "TempoSync", "SmoothingTime", "NumSteps", "LoopEnabled", "PhaseOffset" },
          { 3, 1000, 1, 1, 0, 0 /* the smoother's time: set when prepared */, 16, 1, 0 },
          { "LFO Intensity Mod", "LFO Frequency Mod" } },
        { TimeVariant, 1, "MidiController", "Midi Controller",
          { "Inverted", "UseTable", "ControllerNumber", "SmoothTime", "DefaultValue" }, { 0, 0, 1, 200, 0 }, {} },
        { TimeVariant, 2, "PitchWheel", "Pitch Wheel Modulator", { "Inverted", "UseTable", "SmoothTime" }, { 0, 0, 200 }, {} },
        { TimeVariant, 3, "MacroModulator", "Macro Control Modulator",
          { "MacroIndex", "SmoothTime", "UseTable", "MacroValue" }, { -1, 200, 0, 1 }, {} },
        { TimeVariant, 4, "AudioFileEnvelope", "Audio File Envelope",
          { "Legato", "SmoothTime", "Mode", "AttackTime", "ReleaseTime", "Gain", "Offset" }, { 0, 0, 1, 50, 50, 1, 0 },
          { "Intensity Modulation", "Frequency Modulation" } },
        { TimeVariant, 5, "GlobalTimeVariantModulator", "Global Time Variant Modulator", { "UseTable", "Inverted" }, { 0, 0 }, {} },
        { TimeVariant, 6, "CCDucker", "CC Ducker", {}, {}, {} },
        { Envelope, 0, "SimpleEnvelope", "Simple Envelope",
          { "Monophonic", "Retrigger", "Attack", "Release", "LinearMode" }, { 0, 1, 5, 10, 1 },
          { "Attack Time Modulation" }, { 0, 1, 5, 10, 1 }, { "AttackChainShown" } },
        { Envelope, 1, "AHDSR", "AHDSR Envelope",
          { "Monophonic", "Retrigger", "Attack", "AttackLevel", "Hold", "Decay", "Sustain", "Release", "AttackCurve", "DecayCurve", "EcoMode" },
          { 0, 1, 20, 0, 10, 300, 0, 20, 0, 0, 1 },
          { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" },
          { 0, 1, 20, 0, 10, 300, 0, 20, 1, 1, 1 },
          { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown", "SustainLevelChainShown", "ReleaseTimeChainShown" } },
        { Envelope, 2, "TableEnvelope", "Table Envelope",
          { "Monophonic", "Retrigger", "Attack", "Release" }, { 0, 1, 20, 20 },
          { "AttackTime Modulation", "ReleaseTime Modulation" }, { 0, 1, 20, 20 }, { "AttackChainShown", "ReleaseChainShown" } },
        { Envelope, 3, "CCEnvelope", "Midi CC Attack Envelope",
          { "Monophonic", "Retrigger", "UseTable", "ControllerNumber", "SmoothTime", "DefaultValue", "StartLevel", "HoldTime", "EndLevel", "FixedNoteOff", "DecayTime" },
          { 0, 1, 0, 1, 200, 0, 0, 20, 0, 1, 20 },
          { "Start Level Modulation", "Hold Time Modulation", "End Level Modulation", "Decay Time Modulation" },
          { 0, 1, 0, 1, 200, 0, 0, 20, 0, 1, 20 },
          { "StartLevelChainShown", "HoldChainShown", "EndLevelChainShown", "DecayChainShown" } },
        { Envelope, 5, "MPEModulator", "MPE Modulator",
          { "Monophonic", "Retrigger", "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity" }, { 0, 1, 1, 200, 0, 1 }, {} },
    };

    return cases;
}


// A failed ASSERT leaves the whole test and not just the row, so the ASSERTs stand where later
// lines would read through a null pointer or past a count. The EXPECTs let the row finish.
TEST (ModulatorConstruction, FactoryIndicesNamesAttributesAndChains)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 4);

    for (const auto& c : constructionCases())
    {
        SCOPED_TRACE (c.type);
        auto p = create (c.kind, c.index, Modulation::GainMode, owner);
        ASSERT_NE (p, nullptr);
        ASSERT_NE (dynamic_cast<Modulator*> (p.get()), nullptr) << "a built modulator, not a placeholder";

        EXPECT_EQ (p->getType().toString(), c.type);
        EXPECT_EQ (p->getName(), c.name);
        ASSERT_EQ (p->getNumParameters(), (int) c.ids.size());

        for (int i = 0; i < (int) c.ids.size(); ++i)
        {
            EXPECT_EQ (p->getIdentifierForParameterIndex (i).toString(), c.ids[(size_t) i]) << i;
            EXPECT_EQ (p->getAttribute (i), c.values[(size_t) i]) << c.ids[(size_t) i];

            if (! c.defaults.empty())
            {
                EXPECT_EQ (p->getDefaultValue (i), c.defaults[(size_t) i]) << c.ids[(size_t) i];
            }
        }

        ASSERT_EQ (p->getNumChildProcessors(), (int) c.chains.size());
        ASSERT_EQ (p->getNumInternalChains(), (int) c.chains.size());

        for (int i = 0; i < (int) c.chains.size(); ++i)
        {
            auto* chain = dynamic_cast<ModulatorChain*> (p->getChildProcessor (i));
            ASSERT_NE (chain, nullptr);
            EXPECT_EQ (chain->getId(), c.chains[(size_t) i]);
            EXPECT_EQ (chain->getParentProcessor(), p.get());

            // An envelope's time and level chains are read when a voice starts.
            if (c.kind == Envelope)
            {
                EXPECT_TRUE (chain->isVoiceStartChain()) << c.chains[(size_t) i];
                EXPECT_EQ (chain->getMode(), Modulation::GainMode);
            }
        }

        if (auto* env = dynamic_cast<EnvelopeModulator*> (p.get()))
        {
            // The 4 is the voice count create() passes in. The next check goes the other way round
            // from create(): the type name has to lead back to the index, so AHDSR gives 1.
            EXPECT_EQ (env->getNumVoices(), 4);
            EXPECT_EQ (EnvelopeModulatorFactoryType (4, Modulation::GainMode, &owner).getProcessorTypeIndex (c.type), c.index);
        }

        // The envelopes of the envelope base class read -1 past their last attribute.
        if (c.kind == Envelope && juce::String (c.type) != "MPEModulator")
        {
            EXPECT_EQ (p->getAttribute ((int) c.ids.size()), -1.0f) << "past the last attribute";
        }

        // The own editor states follow the common ones, in order.
        for (int i = 0; i < (int) c.editorStates.size(); ++i)
        {
            // Each state has to be off at first; otherwise the check after setting it by name
            // would not show that the name belongs to this index.
            EXPECT_FALSE (p->getEditorState (Processor::numEditorStates + i));
            p->setEditorState (c.editorStates[(size_t) i], true);
            EXPECT_TRUE (p->getEditorState (Processor::numEditorStates + i)) << c.editorStates[(size_t) i];
        }
    }

    // Index 4 of the envelopes is the script envelope, built by the scripting library.
    auto script = create (Envelope, 4, Modulation::GainMode, owner);
    ASSERT_NE (script, nullptr);
    EXPECT_EQ (script->getType().toString(), "ScriptEnvelopeModulator");
    EXPECT_NE (dynamic_cast<EnvelopeModulator*> (script.get()), nullptr);
}

// Checks that minimum <= default <= maximum holds for each attribute, in all three modes, so that
// a range or default that depends on the mode is covered too.
TEST (ModulatorConstruction, EveryAttributeDeclaresARangeThatHoldsItsDefault)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 4);

    // Attributes without identifiers, beyond the parameter list.
    const std::map<juce::String, int> unnamed = { { "ArrayModulator", ArrayModulator::numValues },
                                                  { "CCDucker", CCDucker::numParameters },
                                                  { "AudioFileEnvelope", AudioFileEnvelope::numParameters } };

    for (const auto& c : constructionCases())
    {
        for (auto mode : { Modulation::GainMode, Modulation::PitchMode, Modulation::PanMode })
        {
            auto p = create (c.kind, c.index, mode, owner);
            // A null p gives a null cast result, so this also guards the getType() call in the
            // trace that follows.
            ASSERT_NE (dynamic_cast<Modulator*> (p.get()), nullptr);
            SCOPED_TRACE (p->getType().toString() + " mode " + juce::String ((int) mode));

            const auto extra = unnamed.find (p->getType().toString());
            const int numAttributes = extra != unnamed.end() ? extra->second : p->getNumParameters();

            for (int i = 0; i < numAttributes; ++i)
            {
                const auto r = p->getAttributeRange (i);
                // Both ends have to equal the undeclared range to fail here; a range that shares
                // just one end with it counts as declared.
                EXPECT_FALSE (r.minimum == AttributeRanges::undeclared.minimum && r.maximum == AttributeRanges::undeclared.maximum)
                    << "attribute " << i;
                EXPECT_GE (p->getDefaultValue (i), r.minimum) << "attribute " << i;
                EXPECT_LE (p->getDefaultValue (i), r.maximum) << "attribute " << i;
            }
        }
    }
}

// The mode is expected to decide the starting intensity and polarity, whatever the kind of
// modulator. A pitch modulator starts at intensity 0, while gain and pan start at 1, and only gain
// is unipolar.
TEST (ModulatorConstruction, ModesSetIntensityAndBipolar)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 4);

    struct ModeCase { Modulation::Mode mode; float intensity; bool bipolar; };
    const ModeCase modes[] = { { Modulation::GainMode, 1.0f, false }, { Modulation::PitchMode, 0.0f, true }, { Modulation::PanMode, 1.0f, true } };

    for (const auto& c : constructionCases())
    {
        for (const auto& m : modes)
        {
            auto p = create (c.kind, c.index, m.mode, owner);
            auto* mod = dynamic_cast<Modulation*> (p.get());
            ASSERT_NE (mod, nullptr) << c.type;
            EXPECT_EQ (mod->getIntensity(), m.intensity) << c.type << " " << (int) m.mode;
            EXPECT_EQ (mod->isBipolar(), m.bipolar) << c.type << " " << (int) m.mode;
        }
    }
}

// Sends a changed state from one processor into a fresh one and compares the two exported trees.
// An attribute that reads 1 is set to 0 and any other to 1, so the LFO's Frequency of 3 becomes 1
// and its Legato of 1 becomes 0. The written numbers are not compared, so an attribute that limits
// or refuses a new value does not fail the test.
TEST (ModulatorConstruction, ExportRestoreExportGivesTheSameTree)
{
    TestController tc;
    TestProcessor owner (&tc, "owner", 4);

    for (const auto& c : constructionCases())
    {
        for (auto mode : { Modulation::GainMode, Modulation::PitchMode, Modulation::PanMode })
        {
            SCOPED_TRACE (juce::String (c.type) + " mode " + juce::String ((int) mode));
            auto p = create (c.kind, c.index, mode, owner);

            // Move every attribute away from its constructed value where it takes one.
            for (int i = 0; i < p->getNumParameters(); ++i)
                p->setAttribute (i, p->getAttribute (i) == 1.0f ? 0.0f : 1.0f, juce::dontSendNotification);

            const auto first = p->exportAsValueTree();
            auto q = create (c.kind, c.index, mode, owner);
            q->restoreFromValueTree (first);
            const auto second = q->exportAsValueTree();
            EXPECT_TRUE (second.isEquivalentTo (first)) << first.toXmlString() << second.toXmlString();
        }
    }
}

// The processors are created with new, handed to the chain handlers and never deleted here, so the
// test relies on the chains to take them over.
TEST (ModulatorAllocation, EveryKindRendersSixtyFourVoicesWithoutAllocating)
{
    test::SynthController tc;
    tc.prepareToPlay (44100.0, 512);

    // The id Global is the first half of the connect strings further down: Global:srcVel is the
    // modulator srcVel in this container. Changing either id means changing those strings.
    auto* container = new GlobalModulatorContainer (&tc, "Global", 8);
    auto* sine = new SineSynth (&tc, "sine", 64);
    tc.getMainSynthChain()->getHandler()->add (container, nullptr);
    tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
    // The limit has to admit all 64 notes, or fewer voices than intended would be measured.
    sine->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
    sine->ensureDefaultEnvelope();

    auto* sourceVelocity = new VelocityModulator (&tc, "srcVel", 8, Modulation::GainMode);
    auto* sourceLfo = new LfoModulator (&tc, "srcLfo", Modulation::GainMode);
    container->getModulatorChain()->getHandler()->add (sourceVelocity, nullptr);
    container->getModulatorChain()->getHandler()->add (sourceLfo, nullptr);

    auto& mpeData = tc.getMacroManager().getMidiControlAutomationHandler()->getMpeData();
    auto* gain = sine->getGainChain()->getHandler();
    auto* pitch = sine->getChildProcessor (ModulatorSynth::PitchModulation);
    ASSERT_NE (pitch, nullptr);
    auto* pitchHandler = dynamic_cast<Chain*> (pitch)->getHandler();

    auto* constant = new ConstantModulator (&tc, "const", 64, Modulation::GainMode);
    constant->setIntensity (0.5f);
    gain->add (constant, nullptr);
    gain->add (new VelocityModulator (&tc, "vel", 64, Modulation::GainMode), nullptr);
    gain->add (new KeyModulator (&tc, "key", 64, Modulation::GainMode), nullptr);
    gain->add (new RandomModulator (&tc, "rnd", 64, Modulation::GainMode), nullptr);
    gain->add (new ArrayModulator (&tc, "arr", 64, Modulation::GainMode), nullptr);

    // gst and gtv connect to the same LFO, but gst is one of the voice-start kinds and takes a
    // voice count, while gtv is time-variant and takes none.
    auto* gvs = new GlobalVoiceStartModulator (&tc, "gvs", 64, Modulation::GainMode);
    auto* gst = new GlobalStaticTimeVariantModulator (&tc, "gst", 64, Modulation::GainMode);
    auto* gtv = new GlobalTimeVariantModulator (&tc, "gtv", Modulation::GainMode);
    gvs->connect ("Global:srcVel");
    gst->connect ("Global:srcLfo");
    gtv->connect ("Global:srcLfo");
    gain->add (gvs, nullptr);
    gain->add (gst, nullptr);
    gain->add (gtv, nullptr);

    gain->add (new ControlModulator (&tc, "cc", Modulation::GainMode), nullptr);
    gain->add (new PitchwheelModulator (&tc, "pw", Modulation::GainMode), nullptr);
    gain->add (new MacroModulator (&tc, "macro", Modulation::GainMode), nullptr);
    gain->add (new AudioFileEnvelope (&tc, "file", Modulation::GainMode), nullptr);
    gain->add (new CCDucker (&tc, "duck", Modulation::GainMode), nullptr);

    auto* mpe = new MPEEnvelopeModulator (&tc, "mpe", 64, Modulation::GainMode);
    // In MPE, slide is sent as controller 74, which the measured loop sends in each block, so this
    // modulator has input to follow.
    mpe->setAttribute (MPEEnvelopeModulator::GestureCC, MPEEnvelopeModulator::Slide, juce::dontSendNotification);
    gain->add (mpe, nullptr);
    mpeData.addConnection (mpe, juce::dontSendNotification);
    // The later check that mpe is not bypassed confirms that it takes part; without that, a count
    // of zero would say nothing about it.
    mpeData.setMpeMode (true);

    pitchHandler->add (new LfoModulator (&tc, "vibrato", Modulation::PitchMode), nullptr);
    pitch->setBypassed (false);

    // Called a second time because the modulators were added after the first call; this passes the
    // rate and block size on to them.
    tc.prepareToPlay (44100.0, 512);
    ASSERT_FALSE (mpe->isBypassed());

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // midi is emptied after the block, so each event is played once. buffer keeps the rendered
    // audio until the next call, which lets the loop below read its level.
    auto renderBlock = [&]
    {
        buffer.clear();
        tc.processBlock (buffer, midi);
        midi.clear();
    };

    // Warm-up: the first block of each kind of message may set up pooled bookkeeping.
    for (int i = 0; i < 4; ++i)
        renderBlock();

    // These are 64 different notes, one per voice. For i = 17 this is channel 2, note 47, velocity
    // 57 at sample 17.
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 30 + i, (juce::uint8) (40 + i)), i);

    // The same keys again in the same block, from sample 200 to 263, so that restarting a sounding
    // note also happens before the count begins.
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 30 + i, (juce::uint8) (40 + i)), 200 + i);

    renderBlock();
    renderBlock();

    int allocations = 0;
    float peak = 0.0f;

    // The factors keep the messages in range over 40 blocks: controller 1 reaches 39 * 3 = 117 of
    // 127, and the pitch wheel 8192 + 39 * 50 = 10142 of 16383.
    for (int block = 0; block < 40; ++block)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block * 3), 8);
        midi.addEvent (juce::MidiMessage::pitchWheel (1 + block % 16, 8192 + block * 50), 16);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1 + block % 16, block), 24);
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + block % 16, 74, block), 32);

        // Halfway through, the 32 even notes from 30 to 92 are struck again, so note starts fall
        // into the measured part too.
        if (block == 20)
            for (int i = 0; i < 64; i += 2)
                midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 30 + i, (juce::uint8) 90), 40 + i);

        // Created after the events are added, because a growing MidiBuffer may allocate and that
        // is not part of the render.
        ScopedAllocationCounter counter;
        renderBlock();
        allocations += counter.get();
        peak = juce::jmax (peak, buffer.getMagnitude (0, 512));
    }

    // The next two checks give this zero its meaning: more than half of the 64 voices must still
    // be active and some block must hold sound, so an idle engine can't pass.
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (tc.getNumActiveVoices(), 32);
    EXPECT_GT (peak, 0.0f);

    mpeData.setMpeMode (false);
}

} // namespace modulator_construction_test
