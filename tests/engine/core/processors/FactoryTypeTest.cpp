/*
 * Compares the factories for sound generators, modulators, effects and MIDI processors with
 * literal tables of type id, display name and kind of construction. A shared array pairs each
 * table with a way to build its factory; the main test walks that array, creates the entries and
 * hands them to one checker. Further tests cover menu ids, constrainers, the conditions under
 * which RoundRobin can be created, and the sealed type registry. The joined tables copy from
 * earlier ones, so a table must be defined above the tables built from it. The fixture supplies a
 * controller and a sine synth that serves as the factories' owner.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "frontend/EngineComposition.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ModuleTypeRegistry.h"
#include "tests/engine/core/TestEngine.h"

namespace orva::factory_table_test {

namespace {

// Compared by content with the description of each processor that checkCreated() receives, so a
// change of wording has to be made here as well.
const char* const standInDescription = "A module whose type is not available in this build; it keeps its state";

/** How a type of a list is made. */
enum Made
{
    plain,     // its class, built
    voiced,    // its class, built with the factory's voice count
    standIn    // not built: a stand-in that keeps its state
};

// One expected entry of a factory's list. Its position in the table counts too, because the tests
// compare table and list index by index.
struct Row
{
    const char* type;
    const char* name;
    Made made;
};

using Rows = std::vector<Row>;

// Appends the parts in the order given. That order becomes the expected list order, so swapping
// two parts changes which index each type is expected at.
Rows concat (std::initializer_list<Rows> parts)
{
    Rows all;

    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());

    return all;
}

// The lists as stored presets name them: types, display names and order are fixed.
const Rows soundGenerators {
    { "StreamingSampler", "Sampler", voiced },
    { "SineSynth", "Sine Wave Generator", voiced },
    { "SynthChain", "Container", voiced },
    { "GlobalModulatorContainer", "Global Modulator Container", voiced },
    { "WaveSynth", "Waveform Generator", voiced },
    { "Noise", "Noise Generator", voiced },
    { "WavetableSynth", "Wavetable Synthesiser", voiced },
    { "AudioLooper", "Audio Loop Player", voiced },
    { "SynthGroup", "Syntesizer Group", voiced },
    { "ScriptSynth", "Nodeloom Syntesiser", voiced },
    { "MacroModulationSource", "Macro Modulation Source", voiced },
};

// Used on its own, as the tail of the joined modulator table, and as part of the ids refused
// without MIDI input. A row added here therefore changes the expectation of several tests.
const Rows envelopes {
    { "SimpleEnvelope", "Simple Envelope", voiced },
    { "AHDSR", "AHDSR Envelope", voiced },
    { "TableEnvelope", "Table Envelope", voiced },
    { "CCEnvelope", "Midi CC Attack Envelope", voiced },
    { "ScriptEnvelopeModulator", "Script Envelope Modulator", voiced },
    { "MPEModulator", "MPE Modulator", voiced },
};

const Rows voiceStartModulators {
    { "Constant", "Constant", voiced },
    { "Velocity", "Velocity Modulator", voiced },
    { "KeyNumber", "Notenumber Modulator", voiced },
    { "Random", "Random Modulator", voiced },
    { "GlobalVoiceStartModulator", "Global Voice Start Modulator", voiced },
    { "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator", voiced },
    { "ArrayModulator", "Array Modulator", voiced },
    { "ScriptVoiceStartModulator", "Script Voice Start Modulator", voiced },
};

const Rows timeVariantModulators {
    { "LFO", "LFO Modulator", plain },
    { "MidiController", "Midi Controller", plain },
    { "PitchWheel", "Pitch Wheel Modulator", plain },
    { "MacroModulator", "Macro Control Modulator", plain },
    { "AudioFileEnvelope", "Audio File Envelope", plain },
    { "GlobalTimeVariantModulator", "Global Time Variant Modulator", plain },
    { "CCDucker", "CC Ducker", plain },
    { "ScriptTimeVariantModulator", "Script Time Variant Modulator", plain },
};

const Rows effects {
    { "PolyphonicFilter", "Filter", voiced },
    { "HarmonicFilter", "Harmonic Filter", voiced },
    { "HarmonicFilterMono", "Harmonic Filter Monophonic", plain },
    { "CurveEq", "Parametriq EQ", plain },
    { "StereoFX", "Stereo FX", voiced },
    { "SimpleReverb", "Simple Reverb", plain },
    { "SimpleGain", "Simple Gain", plain },
    { "Convolution", "Convolution Reverb", plain },
    { "Delay", "Delay", plain },
    { "Limiter", "Limiter", plain },
    { "Degrade", "Degrade", plain },
    { "Chorus", "Chorus", plain },
    { "PhaseFX", "Phase FX", plain },
    { "GainCollector", "Gain Collector", plain },
    { "RouteFX", "Routing Matrix", plain },
    { "Saturator", "Saturator", plain },
    { "AudioProcessorWrapper", "Plugin Wrapper", plain },
    { "ScriptFX", "Script FX", plain },
    { "PolyScriptFX", "Polyphonic Script FX", voiced },
    { "SlotFX", "Effect Slot", plain },
    { "EmptyFX", "Empty", plain },
    { "Dynamics", "Dynamics", plain },
    { "Analyser", "Analyser", plain },
    { "ShapeFX", "Shape FX", plain },
    { "PolyshapeFX", "Polyshape FX", voiced },
    { "MidiMetronome", "MidiMetronome", plain },
};

// Also forms the end of the MIDI processor table. There it follows three other types, so
// LegatoWithRetrigger is row 0 here and row 3 in the joined table.
const Rows hardcodedScripts {
    { "LegatoWithRetrigger", "Legato with Retrigger", plain },
    { "CCSwapper", "CC Swapper", plain },
    { "ReleaseTrigger", "Release Trigger", plain },
    { "CC2Note", "MIDI CC to Note Generator", plain },
    { "ChannelFilter", "MIDI Channel Filter", plain },
    { "ChannelSetter", "MIDI Channel Setter", plain },
    { "MidiMuter", "MidiMuter", plain },
    { "Arpeggiator", "Arpeggiator", plain },
};

// Rows 0 to 2 are the types listed here and rows 3 to 10 are the hard-coded scripts, which gives
// eleven in total. The menu test relies on both this count and this order.
const Rows midiProcessors = concat ({
    { { "ScriptProcessor", "Script Processor", plain }, { "Transposer", "Transposer", plain }, { "MidiPlayer", "MIDI Player", plain } },
    hardcodedScripts,
});

// The order is voice-start, time-variant, envelopes. With eight rows in each of the first two
// groups, Constant is expected at 0, LFO at 8 and SimpleEnvelope at 16.
const Rows modulators = concat ({ voiceStartModulators, timeVariantModulators, envelopes });

// Passed to the factories and expected back from the processors of rows marked voiced.
constexpr int numVoices = 5;
constexpr auto mode = Modulation::PitchMode;

using MakeFactory = std::function<std::unique_ptr<FactoryType> (Processor* owner)>;

// Binds the leading constructor arguments by value and leaves the owner, which must be the last
// parameter, for the later call. For example, factory<EnvelopeModulatorFactoryType> (numVoices,
// mode) ends up constructing the type with (5, PitchMode, owner).
template <typename T, typename... Args>
MakeFactory factory (Args... args)
{
    return [=] (Processor* owner) { return std::make_unique<T> (args..., owner); };
}

// A plain function template, so that its address can be stored in a table and also compared, as
// checkCreated() does to recognise the MIDI cases. A null pointer gives false.
template <typename T>
bool is (Processor* p)
{
    return dynamic_cast<T*> (p) != nullptr;
}

// Ties a factory to the table it has to match and to the base class its products must have.
struct FactoryCase
{
    const char* label;
    MakeFactory make;
    bool (*isOfKind) (Processor*);
    // A reference, not a copy: the table must outlive the case, which holds for the namespace
    // constants used here.
    const Rows& rows;
    // Only createProcessor() is offset by this. getProcessorTypeIndex() still counts from 0, so
    // the tests add the two: in the hard-coded script factory LegatoWithRetrigger is looked up as
    // 0 and created with 3.
    int firstIndex = 0;           // the index createProcessor() takes for the first row
    bool setsOwnerSynth = false;  // what it creates knows the owner as its sound generator
};

const FactoryCase factoryCases[] = {
    { "sound generators", factory<ModulatorSynthChainFactoryType> (numVoices), is<ModulatorSynth>, soundGenerators },
    { "envelopes", factory<EnvelopeModulatorFactoryType> (numVoices, mode), is<EnvelopeModulator>, envelopes },
    { "voice-start modulators", factory<VoiceStartModulatorFactoryType> (numVoices, mode), is<VoiceStartModulator>, voiceStartModulators },
    { "time-variant modulators", factory<TimeVariantModulatorFactoryType> (mode), is<TimeVariantModulator>, timeVariantModulators },
    { "modulator chains", factory<ModulatorChainFactoryType> (numVoices, mode), is<Modulator>, modulators },
    { "effects", factory<EffectProcessorChainFactoryType> (numVoices), is<EffectProcessor>, effects },
    { "MIDI processors", factory<MidiProcessorFactoryType>(), is<MidiProcessor>, midiProcessors, 0, true },
    { "hard-coded scripts", factory<HardcodedScriptFactoryType>(), is<MidiProcessor>, hardcodedScripts, 3, true },
};

// Reduces entries to their type ids in list order, so that two lists can be compared as text or
// searched for one id.
juce::StringArray typesOf (const juce::Array<FactoryType::TypeEntry>& entries)
{
    juce::StringArray s;

    for (const auto& e : entries)
        s.add (e.type.toString());

    return s;
}


// Gives each test its own controller and a real sound generator as owner. The synth comes from the
// root chain's factory, found by type id, so it does not depend on the position of SineSynth in
// that list.
struct FactoryTable : ::testing::Test
{
    FactoryTable()
    {
        auto* f = tc.getChain().getFactoryType();
        owner.reset (dynamic_cast<ModulatorSynth*> (f->createProcessor (f->getProcessorTypeIndex ("SineSynth"), "Owner")));
    }

    test::SynthController tc;
    // Declared after the controller and therefore destroyed before it, so the synth never outlives
    // the controller it was created under.
    std::unique_ptr<ModulatorSynth> owner;
};

// Checks one created processor against its row. The ASSERT macros return from this function only,
// so after a null result the calling loop still goes on to the next row.
void checkCreated (const FactoryCase& c, const Row& row, Processor* p, const juce::String& id, ModulatorSynth* owner)
{
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getType().toString(), juce::String (row.type));
    EXPECT_EQ (p->getId(), id);
    EXPECT_TRUE (c.isOfKind (p) || row.made == standIn);
    EXPECT_EQ (p->getDescription() == standInDescription, row.made == standIn);

    // Rows marked plain make no statement about voices, so their voice count is not checked.
    if (row.made == voiced)
    {
        EXPECT_EQ (p->getVoiceAmount(), numVoices);
    }

    // The cast selects the processors that have a modulation mode; the others skip the check. A
    // factory that dropped the mode it was given would fail here.
    if (auto* m = dynamic_cast<Modulation*> (p))
    {
        EXPECT_EQ (m->getMode(), mode);
    }

    // Stand-ins of MIDI processors are MIDI processors too.
    if (c.isOfKind == is<MidiProcessor>)
    {
        auto* mp = dynamic_cast<MidiProcessor*> (p);
        ASSERT_NE (mp, nullptr);
        // The owner is expected by identity: a MIDI processor must point to the very synth its
        // factory was built with, not merely to some synth.
        EXPECT_EQ (mp->getOwnerSynth(), c.setsOwnerSynth ? owner : nullptr);
    }
}

} // namespace

//==============================================================================
// Every list in order, and what each entry creates

TEST_F (FactoryTable, EveryListInOrderCreatesItsTypesByIndexAndById)
{
    for (const auto& c : factoryCases)
    {
        // Adds the label to each failure message in this round. Without it a failure would not
        // tell which of the factories it came from.
        SCOPED_TRACE (c.label);
        auto f = c.make (owner.get());
        const auto& list = f->getTypeList();

        // Has to be an ASSERT: the loop below indexes the table with positions of the list, and a
        // longer list would read past the end of the table.
        ASSERT_EQ (list.size(), (int) c.rows.size());
        EXPECT_EQ (f->getNumAllowedTypes(), list.size());

        for (int i = 0; i < list.size(); ++i)
        {
            const auto& row = c.rows[(size_t) i];
            SCOPED_TRACE (row.type);

            EXPECT_EQ (list[i].type.toString(), juce::String (row.type));
            EXPECT_EQ (list[i].name, juce::String (row.name));
            // The lookup gives the position in this factory's own list, without firstIndex.
            EXPECT_EQ (f->getProcessorTypeIndex (row.type), i);
            EXPECT_TRUE (f->allowType (row.type));

            // createProcessor() returns a raw pointer that the caller has to delete, hence the
            // unique_ptr around each result.
            std::unique_ptr<Processor> byIndex (f->createProcessor (c.firstIndex + i, "byIndex"));
            checkCreated (c, row, byIndex.get(), "byIndex", owner.get());

            // The same creation with the index found by type id, which is how the fixture uses a
            // factory. For CCSwapper in the hard-coded script factory this is 3 + 1 = 4.
            std::unique_ptr<Processor> byId (f->createProcessor (c.firstIndex + f->getProcessorTypeIndex (row.type), "byId"));
            checkCreated (c, row, byId.get(), "byId", owner.get());
        }

        // The two indices just outside the valid range must yield null. For the eight hard-coded
        // scripts the range is 3 to 10, so 11 and 2 are tried; for a list that starts at 0 the
        // lower one is -1.
        EXPECT_EQ (f->createProcessor (c.firstIndex + list.size(), "x"), nullptr);
        EXPECT_EQ (f->createProcessor (c.firstIndex - 1, "x"), nullptr);
        EXPECT_EQ (f->getProcessorTypeIndex ("NotAType"), -1);
        EXPECT_FALSE (f->allowType ("NotAType"));

        // Without an owner there is no main controller to build with.
        auto ownerless = c.make (nullptr);

        // Each index is tried, because each entry has to cope with a missing owner by returning
        // null. The row's type is added to the message, as the trace of the inner loop has ended.
        for (int i = 0; i < list.size(); ++i)
            EXPECT_EQ (ownerless->createProcessor (c.firstIndex + i, "x"), nullptr) << c.rows[(size_t) i].type;
    }

    // Type ids match exactly, and only in their own list.
    ModulatorSynthChainFactoryType synths (numVoices, owner.get());
    EffectProcessorChainFactoryType fx (numVoices, owner.get());
    // Differs from the listed id in case alone, so a lookup that ignored case would fail.
    EXPECT_EQ (synths.getProcessorTypeIndex ("sinesynth"), -1);
    EXPECT_EQ (fx.getProcessorTypeIndex ("SineSynth"), -1);
}

TEST_F (FactoryTable, MidiMenuAndStandIns)
{
    MidiProcessorFactoryType f (owner.get());

    TypeMenu m;
    // Item ids run on from the given start and the return value is the next free one: eleven types
    // starting at 5 take 5 to 15 and leave 16. A caller can pass the result on as the start of
    // another menu.
    EXPECT_EQ (f.fillTypeMenu (m, 5), 16);
    juce::Array<int> ids;
    juce::StringArray texts;
    test::collectMenuItems (m, ids, texts);
    // The three types outside the submenu take texts 0 to 2, so its heading is text 3 and its
    // first script text 4. Collected headings begin with a slash and have no id, which is why only
    // eleven ids are expected below.
    EXPECT_EQ (texts[3], "/Hardcoded Scripts");
    EXPECT_EQ (texts[4], "Legato with Retrigger");
    EXPECT_EQ (ids.getFirst(), 5);
    EXPECT_EQ (ids.getLast(), 15);
    EXPECT_EQ (ids.size(), 11);

    // A stand-in takes the colour of a MIDI processor.
    std::unique_ptr<Processor> legato (f.createProcessor (3, "legato"));
    ASSERT_NE (legato, nullptr);
    EXPECT_EQ (legato->getColour(), juce::Colour (0xFFC65638));
}

//==============================================================================
// Constrainers

TEST_F (FactoryTable, ConstrainersRefuseWhatTheirRulesName)
{
    // One constrainer applied to one factory. The same constrainer can appear in several cases,
    // since what it refuses depends on the list it meets.
    struct Case
    {
        const char* label;
        MakeFactory make;
        // A function rather than an object, so that a new constrainer is made when its case runs
        // and handed straight to the factory.
        std::function<FactoryType::Constrainer*()> constrainer;
        const char* description;
        juce::StringArray refused;   // exactly the types of the list it refuses
    };

    // Taken from the tables instead of being written out, so a new voice-start modulator or
    // envelope is expected to be refused without a change here.
    juce::StringArray voiceModulators;

    for (const auto* rows : { &voiceStartModulators, &envelopes })
        for (const auto& r : *rows)
            voiceModulators.add (r.type);

    // Being voiced does not decide what is refused: PolyphonicFilter and PolyScriptFX are voiced,
    // yet they stay allowed without MIDI input. The last case refuses nothing in its list and
    // checks that a constrainer can leave a list whole.
    const Case cases[] = {
        { "synth group", factory<ModulatorSynthChainFactoryType> (numVoices), [] { return new SynthGroupConstrainer(); },
          "No container modules", { "SynthChain", "GlobalModulatorContainer", "SynthGroup" } },
        { "no MIDI input, modulators", factory<ModulatorChainFactoryType> (0, Modulation::GainMode), [] { return new NoMidiInputConstrainer(); },
          "No voice modulators", voiceModulators },
        { "no MIDI input, effects", factory<EffectProcessorChainFactoryType> (numVoices), [] { return new NoMidiInputConstrainer(); },
          "No voice modulators", { "HarmonicFilter", "StereoFX", "PolyshapeFX" } },
        { "no globals, modulators", factory<ModulatorChainFactoryType> (numVoices, mode), [] { return new NoGlobalsConstrainer(); },
          "No global modulators", { "GlobalVoiceStartModulator", "GlobalStaticTimeVariantModulator", "GlobalTimeVariantModulator" } },
        { "no globals, sound generators", factory<ModulatorSynthChainFactoryType> (numVoices), [] { return new NoGlobalsConstrainer(); },
          "No global modulators", { "GlobalModulatorContainer" } },
        { "no global envelopes", factory<ModulatorChainFactoryType> (numVoices, mode), [] { return new NoGlobalEnvelopeConstrainer(); },
          "No global modulators", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto f = c.make (owner.get());
        f->setConstrainer (c.constrainer());
        EXPECT_EQ (f->getConstrainer()->getDescription(), c.description);

        // Starts as the full list and loses the refused ids below, so what remains is still in
        // list order. getTypeList() itself must not be narrowed by the constrainer.
        auto expected = typesOf (f->getTypeList());
        juce::StringArray expectedNames;

        for (const auto& t : c.refused)
        {
            // Guards against a misspelt id in the case: allowType() is false for unknown ids too,
            // so the next check alone would pass.
            EXPECT_TRUE (expected.contains (t)) << t;
            EXPECT_FALSE (f->allowType (t)) << t;
            expected.removeString (t);
        }

        // Joined into one string, so that order counts as well as content and a failure prints
        // both lists in full.
        EXPECT_EQ (typesOf (f->getAllowedTypes()).joinIntoString (","), expected.joinIntoString (","));
        EXPECT_EQ (f->getNumAllowedTypes(), expected.size());

        for (const auto& e : f->getAllowedTypes())
            expectedNames.add (e.name);

        // The menu offers the allowed types, with ids running on from the start.
        TypeMenu m;
        // With the synth group constrainer, 11 - 3 = 8 types remain, which take ids 1 to 8, and
        // the call returns 9. Refused types leave no gaps in the numbering.
        EXPECT_EQ (f->fillTypeMenu (m, 1), expected.size() + 1);
        juce::Array<int> ids, expectedIds;
        juce::StringArray texts, items;
        test::collectMenuItems (m, ids, texts);

        // Submenu headings are collected with a leading slash; they are not types and have to be
        // left out before names are compared.
        for (const auto& t : texts)
            if (! t.startsWithChar ('/'))
                items.add (t);

        for (int i = 1; i <= expected.size(); ++i)
            expectedIds.add (i);

        EXPECT_EQ (ids, expectedIds);
        EXPECT_EQ (items.joinIntoString (","), expectedNames.joinIntoString (","));

        // Creation by index ignores the constrainer.
        if (! c.refused.isEmpty())
        {
            // The lookup by id is not narrowed either: SynthChain is still found at index 2 under
            // the synth group constrainer. Callers that must respect a constrainer have to ask
            // allowType() first.
            std::unique_ptr<Processor> p (f->createProcessor (f->getProcessorTypeIndex (c.refused[0]), "refused"));
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getType().toString(), c.refused[0]);
        }
    }
}

//==============================================================================
// The hidden round-robin type

TEST_F (FactoryTable, RoundRobinIsAdmittedOnceInASynthGroupAndNowhereElse)
{
    auto* root = tc.getChain().getFactoryType();
    auto* group = dynamic_cast<ModulatorSynth*> (root->createProcessor (root->getProcessorTypeIndex ("SynthGroup"), "Group"));
    ASSERT_NE (group, nullptr);
    // The group is handed to the root chain, so the test keeps using the raw pointer but does not
    // delete it.
    tc.getChain().getHandler()->add (group, nullptr);

    auto* chain = group->getMidiProcessorChain();
    auto* f = chain->getFactoryType();

    // Nothing offers it.
    EXPECT_FALSE (f->allowType ("RoundRobin"));
    EXPECT_FALSE (typesOf (f->getTypeList()).contains ("RoundRobin"));
    TypeMenu menu;
    f->fillTypeMenu (menu);
    juce::Array<int> ids;
    juce::StringArray texts;
    test::collectMenuItems (menu, ids, texts);
    EXPECT_FALSE (texts.contains ("Round Robin"));

    // The lookup succeeds although allowType() has just refused the same id. This special index is
    // the only way to the type, and it depends on what the chain holds at the moment of the call.
    EXPECT_EQ (f->getProcessorTypeIndex ("RoundRobin"), MidiProcessorFactoryType::roundRobinTypeIndex);
    auto* rr = dynamic_cast<MidiProcessor*> (f->createProcessor (MidiProcessorFactoryType::roundRobinTypeIndex, "rr"));
    ASSERT_NE (rr, nullptr);
    EXPECT_EQ (rr->getType().toString(), "RoundRobin");
    EXPECT_EQ (rr->getOwnerSynth(), group);
    // Changes the answers below: they are asked of the same factory, which must now notice that
    // its chain already holds one.
    chain->getHandler()->add (rr, nullptr);

    // One is enough.
    EXPECT_EQ (f->getProcessorTypeIndex ("RoundRobin"), -1);
    // The refusal has to hold for the index alone too, since a caller may have kept it from before
    // the first one was added.
    EXPECT_EQ (f->createProcessor (MidiProcessorFactoryType::roundRobinTypeIndex, "second"), nullptr);

    // Any other owner refuses it.
    auto* sineFactory = owner->getMidiProcessorChain()->getFactoryType();
    auto* rootFactory = tc.getChain().getMidiProcessorChain()->getFactoryType();
    // An owner that is not a sound generator at all, in contrast to the sine synth and the root
    // chain.
    test::TestProcessor plainOwner (&tc, "plain");
    MidiProcessorFactoryType plainFactory (&plainOwner);

    // The cast gives all three elements the same pointer type, which the braced list needs to
    // deduce its own.
    for (auto* other : { sineFactory, rootFactory, static_cast<FactoryType*> (&plainFactory) })
    {
        EXPECT_EQ (other->getProcessorTypeIndex ("RoundRobin"), -1);
        EXPECT_EQ (other->createProcessor (MidiProcessorFactoryType::roundRobinTypeIndex, "rr"), nullptr);
    }
}

//==============================================================================
// The registry

TEST (ModuleTypes, ComposingAgainChangesNothingAndLateRegistrationsStopTheProgram)
{
    // A precondition of the rest: the death test at the end expects the message for a sealed
    // registry, so the test stops here if it is still open.
    ASSERT_TRUE (ModuleTypeRegistry::isSealed());
    const auto numEffects = ModuleTypeRegistry::getEntries (ModuleTypeRegistry::List::Effects).size();

    // Four threads compose at the same time, so the repeated calls must be harmless when they
    // overlap as well as one after another.
    std::vector<std::thread> threads;

    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([] { composeEngineLibraries(); });

    // All threads have to finish before the count is read again; a thread destroyed while still
    // joinable would end the program.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (ModuleTypeRegistry::getEntries (ModuleTypeRegistry::List::Effects).size(), numEffects);

    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of only forking a process that has already used threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The statement runs in the child process, so the registry of this process keeps its entries.
    // The child must both die and print a message that matches the pattern.
    EXPECT_DEATH (ModuleTypeRegistry::add ({ ModuleTypeRegistry::List::Effects, 99, "LateFX", "Late" }),
                  "\"LateFX\" registered after the registry was sealed");
}

} // namespace orva::factory_table_test
