// The Synth object's module methods through a script: handles, searches,
// attributes, macros and module changes, on the threads they are called on.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/MacroControlBroadcaster.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/scripting/api/ScriptModuleHandles.h"
#include "tests/MessageLoop.h"
#include "tests/engine/scripting/ModuleScriptRig.h"

namespace orva
{
namespace
{

using test::ModuleScriptProcessor;
using test::ModuleScriptRig;

// Joins the recorded values with bars, so an empty value shows as nothing between two bars:
// "GainLFO", "" and "0" read as "GainLFO||0". No record and a single empty one both give an empty
// string.
juce::String records (ModuleScriptProcessor& p)
{
    return p.getRecordedValues().joinIntoString ("|");
}

/** The texts reported while it lives (one thread reports at a time here). */
struct Reports
{
    // Clears the list before the observer goes in, so texts from an earlier test never show up
    // here. Make the object after compiling, and it collects just what the callback under test
    // reports.
    Reports() { texts().clear(); ScriptingObject::setReportObserver ([] (const juce::String& t) { texts().add (t); }); }
    ~Reports() { ScriptingObject::setReportObserver (nullptr); }

    // The list is static because the observer captures nothing and has to reach it from outside
    // any Reports object. It keeps its texts after the destructor, until the next Reports clears
    // it.
    static juce::StringArray& texts()
    {
        static juce::StringArray list;
        return list;
    }
};

// Gives null when the processor at that index is missing or is no Modulation, so callers check the
// pointer before they use it.
Modulation* modulationAt (ModulatorChain* chain, int index)
{
    return dynamic_cast<Modulation*> (chain->getHandler()->getProcessor (index));
}

//==============================================================================
TEST (SynthModuleHandles, WhatTheHandlesDo)
{
    // Every row runs against its own rig. An ASSERT inside a row's lambda returns from that lambda
    // only, so the rows after it still run.
    struct Row
    {
        const char* name;
        std::function<void (ModuleScriptRig&)> run;
    };

    const Row rows[] = {
        { "getModulator outside onInit gives an invalid handle without searching", [] (ModuleScriptRig& rig)
        {
            auto* p = rig.addScript (rig.child);
            // The second argument is the onInit body and the third the note callback. The
            // modulator is added in onInit, so the name does exist when the callback asks for it,
            // and an empty ID cannot come from a missing module.
            ASSERT_TRUE (ModuleScriptRig::compile (*p,
                "Synth.addModulator(1, \"LFO\", \"GainLFO\");\n"
                "Test.record(Synth.getModulator(\"GainLFO\").getId());",
                "var h = Synth.getModulator(\"GainLFO\");\n"
                "Test.record(h.getId()); Test.record(h.getNumAttributes()); h.setAttribute(0, 0.5);").wasOk());

            // A search takes the iterator lock: held elsewhere, a search would
            // wait for it (here until the holder gives up after 10 s).
            std::atomic<bool> held { false }, done { false }, gaveUp { false };
            // The lock is held by another thread because a juce::CriticalSection is re-entrant:
            // taken on this thread, it would not make the callback wait.
            std::thread holder ([&]
            {
                const juce::ScopedLock sl (rig.controller.getIteratorLock());
                held = true;
                const auto end = juce::Time::getMillisecondCounter() + 10000;

                // Ends when the callback has returned or after 10 s, so a callback that waits for
                // the lock leads to a failed check and not to a test that hangs.
                while (! done.load() && juce::Time::getMillisecondCounter() < end)
                    juce::Thread::sleep (1);

                gaveUp = ! done.load();
            });

            // The callback may start only once the lock is really taken, otherwise it could finish
            // before the holder runs and prove nothing.
            while (! held.load())
                juce::Thread::yield();

            // The result is kept and checked after the join. The holder uses locals by reference
            // and a joinable std::thread must not be destroyed, so nothing may leave the lambda
            // between here and the join.
            const auto r = p->runNoteOn();
            done = true;
            holder.join();

            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
            EXPECT_FALSE (gaveUp.load()) << "the note callback waited for the iterator lock";
            // "GainLFO" comes from onInit. The note callback adds the empty ID and the attribute
            // count 0 of the invalid handle, whose setAttribute does nothing and raises no script
            // error.
            EXPECT_EQ (records (*p), "GainLFO||0");
        } },

        { "setModulatorAttribute(2, 0, -12, 12) sets intensity 2.0, a frequency factor", [] (ModuleScriptRig& rig)
        {
            auto* p = rig.addScript (rig.child);
            // Chain 2 is the pitch chain, 0 the modulator's index, -12 stands for the intensity
            // and 12 is in semitones. Twelve semitones are one octave, and 2 to the power of 1
            // gives the factor 2.0.
            ASSERT_TRUE (ModuleScriptRig::compile (*p,
                "Synth.addModulator(2, \"LFO\", \"Vibrato\");\n"
                "Synth.setModulatorAttribute(2, 0, -12, 12);").wasOk());

            auto* m = modulationAt (rig.child->getPitchChain(), 0);
            ASSERT_NE (m, nullptr);
            // the engine keeps pitch intensities in octaves
            EXPECT_FLOAT_EQ (std::pow (2.0f, m->getIntensity()), 2.0f);
        } },

        { "addModulator twice gives one module", [] (ModuleScriptRig& rig)
        {
            auto* p = rig.addScript (rig.child);
            // The value is set through the first handle and read through the second, which gives
            // 3.0 only if both refer to the same module.
            ASSERT_TRUE (ModuleScriptRig::compile (*p,
                "const var a = Synth.addModulator(1, \"LFO\", \"Tremolo\");\n"
                "const var b = Synth.addModulator(1, \"LFO\", \"Tremolo\");\n"
                "a.setAttribute(0, 3.0);\n"
                "Test.record(b.getAttribute(0)); Test.record(b.getId());").wasOk());

            EXPECT_EQ (rig.child->getGainChain()->getHandler()->getNumProcessors(), 1);
            EXPECT_EQ (records (*p), "3.0|Tremolo") << "both handles wrap the one module";
        } },

        { "removeEffect on the audio thread is refused with its text", [] (ModuleScriptRig& rig)
        {
            auto* p = rig.addScript (rig.child);
            ASSERT_TRUE (ModuleScriptRig::compile (*p,
                "const var fx = Synth.addEffect(\"SimpleGain\", \"Gain\", -1);",
                "Synth.removeEffect(fx);\nTest.record(\"after\");").wasOk());

            const Reports reports;
            // renderNoteOn is used here and not runNoteOn, because the refusal depends on the
            // thread the callback runs on.
            ASSERT_TRUE (rig.renderNoteOn (*p));
            EXPECT_TRUE (p->noteOnResult.wasOk()) << p->noteOnResult.getErrorMessage();
            // StringArray::contains compares whole strings, so the reported text has to match
            // exactly, with nothing before or after it.
            EXPECT_TRUE (Reports::texts().contains ("Synth.removeEffect can't be called on the audio thread"))
                << Reports::texts().joinIntoString ("|");
            EXPECT_EQ (records (*p), "after") << "the callback goes on after the refusal";
            // Asserted and not just expected, because the next line dereferences the first
            // processor.
            ASSERT_EQ (rig.child->getEffectChain()->getHandler()->getNumProcessors(), 1);
            EXPECT_EQ (rig.child->getEffectChain()->getHandler()->getProcessor (0)->getId(), "Gain");
        } },

        { "getRRGroupsForMessage(60, 200) gives -1", [] (ModuleScriptRig& rig)
        {
            auto* p = rig.addScript (rig.sampler);
            // Asks twice, once through the Sampler object and once through a handle from
            // Synth.getSampler, since both ways have to refuse a second argument beyond the MIDI
            // range of 0 to 127.
            ASSERT_TRUE (ModuleScriptRig::compile (*p,
                "Sampler.enableRoundRobin(false);\n"
                "Test.record(Sampler.getRRGroupsForMessage(60, 200));\n"
                "Test.record(Synth.getSampler(\"Sampler\").getRRGroupsForMessage(60, 200));").wasOk());

            EXPECT_EQ (records (*p), "-1|-1");
        } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ModuleScriptRig rig;
        row.run (rig);
    }
}

//==============================================================================
TEST (SynthModuleHandles, ModulatorAttributesByChainAndIndex)
{
    // Chain 1 is gain and chain 2 is pitch; 3 stands for a chain that does not exist. Attribute
    // -12 is the intensity and -13 the bypass state.
    struct Case
    {
        int chain, index, attribute;
        double value;
        float intensity;   // the gain intensity, or the pitch chain's frequency factor, when changed
        bool bypassed;
    };

    // For the pitch rows the value is in semitones: 6 is half an octave, and 2 to the power of 0.5
    // is about 1.414. In rows that change no intensity the intensity column is not read; the value
    // from before the call is expected.
    const Case cases[] = {
        { 2, 0, -12, 24.0, 2.0f, false },       // limited to one octave up
        { 2, 0, -12, -24.0, 0.5f, false },      // and one down
        { 2, 0, -12, 6.0, std::sqrt (2.0f), false },
        { 1, 0, -12, 0.25, 0.25f, false },      // the gain chain takes the value as it is
        { 1, 0, -13, 1.0, 1.0f, true },         // bypass exactly at 1
        { 1, 0, -13, 0.5, 1.0f, false },
        { 3, 0, -12, 0.25, 1.0f, false },       // no such chain: nothing changes
        { 1, 1, -12, 0.25, 1.0f, false },       // no modulator there
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.chain) + "," + juce::String (c.index) + "," + juce::String (c.attribute) + "," + juce::String (c.value));
        ModuleScriptRig rig;
        auto* p = rig.addScript (rig.child);
        // Both chains get a modulator in every case, so index 0 exists in each and the chain that
        // was not addressed can be checked as well.
        ASSERT_TRUE (ModuleScriptRig::compile (*p, "Synth.addModulator(1, \"LFO\", \"G\");\nSynth.addModulator(2, \"LFO\", \"P\");").wasOk());

        auto* gain = modulationAt (rig.child->getGainChain(), 0);
        auto* pitch = modulationAt (rig.child->getPitchChain(), 0);
        ASSERT_TRUE (gain != nullptr && pitch != nullptr);
        // Taken before the call, so the test does not depend on the intensity a new modulator
        // starts with.
        const float gainBefore = gain->getIntensity(), pitchBefore = pitch->getIntensity();

        // Any callback may call it.
        ASSERT_TRUE (p->getScriptEngine()->execute ("Synth.setModulatorAttribute(" + juce::String (c.chain) + ", " + juce::String (c.index) + ", "
                                                    + juce::String (c.attribute) + ", " + juce::String (c.value) + ");").wasOk());

        const bool changesGain = c.chain == 1 && c.index == 0 && c.attribute == -12;
        // Does not look at the attribute, because each row for chain 2 uses -12. A pitch row with
        // another attribute would need that check added here.
        const bool changesPitch = c.chain == 2 && c.index == 0;

        // Pitch is compared as a frequency factor and gain as the stored intensity. The tolerance
        // covers the rounding in the octave conversion.
        EXPECT_NEAR (changesPitch ? std::pow (2.0f, pitch->getIntensity()) : gain->getIntensity(),
                     changesPitch || changesGain ? c.intensity : gainBefore, 1.0e-5f);

        if (! changesPitch)
        {
            // Compared exactly, since a call for another chain must not write to the pitch
            // modulator at all.
            EXPECT_EQ (pitch->getIntensity(), pitchBefore);
        }

        EXPECT_EQ (rig.child->getGainChain()->getHandler()->getProcessor (0)->isBypassed(), c.bypassed);
    }
}

TEST (SynthModuleHandles, SearchesBelowTheOwnerAndInTheTree)
{
    ModuleScriptRig rig;
    // A second script in the same chain shows that getMidiProcessor does find scripts, so the
    // empty ID for "Script" means that the caller is left out of its own search.
    auto* other = rig.addScript (rig.child, "Other");
    auto* p = rig.addScript (rig.child);
    ASSERT_TRUE (ModuleScriptRig::compile (*other, "").wasOk());

    // L1 and File go to the gain chain and L2 to the pitch chain. File is therefore at index 1 of
    // chain 1, while L1 and L2 both turn up in the list of LFO IDs.
    ASSERT_TRUE (ModuleScriptRig::compile (*p,
        "Synth.addModulator(1, \"LFO\", \"L1\");\n"
        "Synth.addModulator(2, \"LFO\", \"L2\");\n"
        "Synth.addModulator(1, \"AudioFileEnvelope\", \"File\");\n"
        "Synth.addEffect(\"SimpleGain\", \"G1\", -1);\n"
        "Test.record(Synth.getChildSynth(\"Child\").getId());\n"     // the owner heads the walk
        "Test.record(Synth.getMidiProcessor(\"Script\").getId());\n" // never itself
        "Test.record(Synth.getMidiProcessor(\"Other\").getId());\n"
        "Test.record(Synth.getEffect(\"Nope\").getId());\n"
        "Test.record(Synth.getEffect(\"G1\").getId());\n"
        "Test.record(Synth.getIdList(\"LFO Modulator\").join(\",\"));\n"
        "Test.record(Synth.getAllEffects(\"G.*\").length);\n"
        "Test.record(Synth.getModulatorIndex(1, \"File\"));\n"
        "Test.record(Synth.getModulatorIndex(1, \"Nope\"));\n"
        "Test.record(Synth.getModulatorIndex(3, \"L1\"));\n"
        "Test.record(Synth.getNumChildSynths());\n"
        "Test.record(Synth.getChildSynthByIndex(0).getId());",
        "Test.record(Synth.getIdList(\"LFO Modulator\"));\n"
        "Test.record(Synth.getAllEffects(\".*\"));\n"
        "Test.record(Synth.getEffect(\"G1\").getId());\n"
        "Test.record(Synth.getAudioSampleProcessor(\"File\").getAttributeId(0));\n"   // the audio-sample handle has no getId

        "var all = Synth.getAllModulators(\".*\"); var ids = [];\n"
        "for (m in all) ids.push(m.getId());\n"
        "Test.record(ids.join(\",\"));\n"
        "Test.record(Synth.getAllModulators(\"[\").length);").wasOk());

    // In order: the owner's ID, nothing for the script itself, Other, nothing for Nope, then G1,
    // the two LFOs, one matching effect and index 1. The unknown name and the unknown chain give
    // -1. The owner is no container, so its child count is -1 and the handle by index has an empty
    // ID.
    EXPECT_EQ (records (*p), "Child||Other||G1|L1,L2|1|1|-1|-1|-1|");
    p->clearRecords();

    // The first three values come out empty, "Legato" is the envelope's first attribute, and the
    // unfinished pattern "[" matches no modulator, so the last length is 0.
    ASSERT_TRUE (p->runNoteOn().wasOk());

    // The whole tree, modulation chains included, in depth-first order.
    juce::StringArray everyModulator;
    // The expected list comes from an iterator over the same tree, so it also holds the modulators
    // the rig's synths have from the start and need not be updated when those change.
    Processor::Iterator<Modulator> it (&rig.controller.getChain());

    while (auto* m = it.getNextProcessor())
        everyModulator.add (m->getId());

    // Guards the comparison below: if the iterator skipped nested modulation chains, both lists
    // could agree and still be incomplete.
    ASSERT_TRUE (everyModulator.contains ("GainModulation") && everyModulator.contains ("LFO Intensity Mod"));
    // The gain chain is walked before the pitch chain, so L1 and File come before L2 although L2
    // was added before File.
    ASSERT_LT (everyModulator.indexOf ("L1"), everyModulator.indexOf ("File"));
    ASSERT_LT (everyModulator.indexOf ("File"), everyModulator.indexOf ("L2"));

    // In a note callback the onInit-only lists give the empty value; the
    // audio-sample processor and the whole-tree walk work.
    EXPECT_EQ (records (*p), "|||Legato|" + everyModulator.joinIntoString (",") + "|0");
}

TEST (SynthModuleHandles, MidiPlayersAndRoutingMatricesAreFoundInTheWholeTree)
{
    ModuleScriptRig rig;
    auto* player = new MidiPlayer (&rig.controller, "Player");
    // The chain takes the player by raw pointer, and the test never deletes it.
    rig.child->getMidiProcessorChain()->getHandler()->add (player, nullptr);
    // The appended sequence makes isEmpty return 0. A handle that found nothing returns 1, so the
    // two can be told apart.
    player->appendSequence (new OrvaMidiSequence());
    auto* p = rig.addScript (rig.sampler);   // the child is not below the sampler

    ASSERT_TRUE (ModuleScriptRig::compile (*p, "").wasOk());
    // Runs a callback after onInit, so the searches below are made when onInit is already over.
    ASSERT_TRUE (p->runNoteOn().wasOk());   // any callback
    p->clearRecords();

    ASSERT_TRUE (p->getScriptEngine()->execute (
        "Test.record(Synth.getMidiPlayer(\"Player\").isEmpty());\n"
        "Test.record(Synth.getMidiPlayer(\"Child\").isEmpty());\n"     // no MIDI player
        "Test.record(Synth.getMidiPlayer(\"Nope\").isEmpty());\n"
        "var m = Synth.getRoutingMatrix(\"Child\");\n"
        "Test.record(m.NumInputs); Test.record(m.addConnection(1, 0)); Test.record(m.addConnection(0, 99));\n"
        "var none = Synth.getRoutingMatrix(\"Player\");\n"             // no matrix
        "Test.record(none.NumInputs); Test.record(none.addConnection(0, 0));").wasOk());

    // The player answers 0 and both failed searches 1. The child's matrix has 2 inputs, accepts
    // the connection (1) and refuses channel 99 (0). The handle without a matrix gives -1 inputs
    // and also refuses.
    EXPECT_EQ (records (*p), "0|1|1|2|1|0|-1|0");
    // Checks the engine's own matrix, not only what the script was told: source channel 1 now goes
    // to 0.
    EXPECT_EQ (rig.child->getMatrix().getConnectionForSourceChannel (1), 0);
}

TEST (SynthModuleHandles, AttributesAndMacrosOfTheOwner)
{
    ModuleScriptRig rig;
    auto* p = rig.addScript (rig.child);
    // setMacroControl is called from a script whose owner has no macros. It must change nothing
    // and must not make the compilation fail.
    ASSERT_TRUE (ModuleScriptRig::compile (*p,
        "Synth.setAttribute(0, 0.5);\nTest.record(Synth.getAttribute(0));\n"
        "Synth.setMacroControl(8, 64);").wasOk());

    EXPECT_FLOAT_EQ (rig.child->getAttribute (0), 0.5f);
    EXPECT_EQ (records (*p), "0.5");

    // Macros belong to containers: a script of the root sets them, 1 to 8.
    auto& root = rig.controller.getChain();
    // Scripts count macros from 1 and the engine from 0, so macro 8 is index 7.
    EXPECT_FLOAT_EQ (root.getMacroControlData (7)->getCurrentValue(), 0.0f) << "the child is no container";

    auto* rootScript = rig.addScript (&root, "RootScript");
    // Macros 0 and 9 lie outside the range and are ignored. If they were limited to the range
    // instead, index 0 would hold 100 and index 7 would end at 100, not 64.
    ASSERT_TRUE (ModuleScriptRig::compile (*rootScript,
        "Synth.setMacroControl(8, 64);\nSynth.setMacroControl(0, 100);\nSynth.setMacroControl(9, 100);\n"
        "Test.record(Synth.getNumChildSynths());\n"
        "Test.record(Synth.getChildSynthByIndex(1).getId());\n"
        "Test.record(Synth.getChildSynthByIndex(2).getId());").wasOk());

    EXPECT_FLOAT_EQ (root.getMacroControlData (7)->getCurrentValue(), 64.0f);

    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (root.getMacroControlData (i)->getCurrentValue(), 0.0f) << i;

    // The root has two child synths, so index 1 is the last one and index 2 gives a handle with an
    // empty ID.
    EXPECT_EQ (records (*rootScript), "2|Sampler|");
}

TEST (SynthModuleHandles, ModuleChangesAndHandlesThatOutliveTheirModule)
{
    ModuleScriptRig rig;
    auto* p = rig.addScript (rig.child);

    // The last argument of addEffect is the position: -1 appends and 0 inserts at the front. First
    // is therefore added second but stands before Second.
    ASSERT_TRUE (ModuleScriptRig::compile (*p,
        "const var second = Synth.addEffect(\"SimpleGain\", \"Second\", -1);\n"
        "const var first = Synth.addEffect(\"SimpleGain\", \"First\", 0);\n"
        "const var lfo = Synth.addModulator(1, \"LFO\", \"Gone\");\n"
        "Test.record(Synth.removeModulator(lfo));\n"
        "Test.record(Synth.removeModulator(first));\n"   // an effect handle is no modulator handle
        "Test.record(Synth.removeEffect(5));").wasOk());

    // Only the modulator handle is accepted. The effect handle and the plain number 5 give 0, and
    // both effects stay in their chain.
    EXPECT_EQ (records (*p), "1|0|0");

    auto* effects = rig.child->getEffectChain()->getHandler();
    ASSERT_EQ (effects->getNumProcessors(), 2);
    EXPECT_EQ (effects->getProcessor (0)->getId(), "First");
    EXPECT_EQ (effects->getProcessor (1)->getId(), "Second");

    // Out of the chain at once; deleted later on the message thread.
    EXPECT_EQ (rig.child->getGainChain()->getHandler()->getNumProcessors(), 0);

    // A raw pointer to the handle, which the script's variable lfo keeps alive. It must not be
    // used once the script is compiled again.
    auto* gone = dynamic_cast<ScriptingObjects::ScriptingModulator*> (
        p->getScriptEngine()->evaluate ("lfo").getObject());
    ASSERT_NE (gone, nullptr);
    // The module is deleted on the message thread, so messages have to be pumped before the
    // handle's pointer turns null.
    ASSERT_TRUE (test::pumpUntil ([&] { return gone->getModule() == nullptr; }));

    p->clearRecords();
    ASSERT_TRUE (p->getScriptEngine()->execute ("lfo.setAttribute(0, 1.0); lfo.setBypassed(true);\n"
                                               "Test.record(lfo.getId()); Test.record(lfo.getAttribute(0));\n"
                                               "Test.record(lfo.isBypassed()); Test.record(Synth.removeModulator(lfo));").wasOk());
    // The ID is empty, the attribute 0.0 and the bypass state 0. Removing a module that is already
    // gone counts as done and gives 1. Neither setter raises a script error.
    EXPECT_EQ (records (*p), "|0.0|0|1") << "a handle around a deleted module refuses its methods";

    // An unknown type ends onInit with the factory's text and adds nothing.
    const auto r = ModuleScriptRig::compile (*p, "Synth.addModulator(1, \"NoSuchType\", \"X\");");
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Module with type NoSuchType could not be generated.")) << r.getErrorMessage();
    EXPECT_EQ (rig.child->getGainChain()->getHandler()->getNumProcessors(), 0);
}

TEST (SynthModuleHandles, WhileTheAudioRunsModulesAreAddedAndRemovedOnTheScriptingThread)
{
    ModuleScriptRig rig;
    auto* p = rig.addScript (rig.child);
    ASSERT_TRUE (ModuleScriptRig::compile (*p, "").wasOk());
    rig.startRendering();
    // Waits until the engine counts as initialised, so the changes below are made while it is
    // fully running.
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.controller.getKillStateHandler().isInitialised(); }));

    // The chain changes on the scripting thread: it is read under the iterator lock.
    const auto gainIds = [&rig]
    {
        const juce::ScopedLock sl (rig.controller.getIteratorLock());
        auto* gain = rig.child->getGainChain()->getHandler();
        juce::StringArray ids;

        for (int i = 0; i < gain->getNumProcessors(); ++i)
            ids.add (gain->getProcessor (i)->getId());

        return ids.joinIntoString (",");
    };

    // From the message thread the handle comes back at once; the module
    // joins its chain once the scripting thread has the voices killed.
    ASSERT_TRUE (p->getScriptEngine()->execute ("Test.record(Synth.addModulator(1, \"LFO\", \"Late\").getId());").wasOk());
    // The ID can be read right after the call, before the module is in the chain. That is why the
    // chain itself is polled below and not read once.
    EXPECT_EQ (records (*p), "Late");
    ASSERT_TRUE (test::pumpUntil ([&] { return gainIds() == "Late"; }));

    ASSERT_TRUE (p->getScriptEngine()->execute ("Synth.removeModulator(Synth.getAllModulators(\"Late\")[0]);").wasOk());
    ASSERT_TRUE (test::pumpUntil ([&] { return gainIds().isEmpty(); }));

    // Rendering stops after the last check, so both the adding and the removing happen while the
    // audio runs.
    rig.stopRendering();
}

TEST (SynthModuleHandles, TheAudioThreadChangesNoModules)
{
    // A note callback that tries to change modules, and the exact text its refusal has to report.
    struct Case
    {
        const char* onNoteOn;
        const char* refusal;
    };

    // even a module that is there already: its handle would be made on the audio thread
    const Case cases[] = {
        { "Test.record(Synth.addModulator(1, \"LFO\", \"Late\"));", "Synth.addModulator can't be called on the audio thread" },
        { "Test.record(Synth.addModulator(1, \"LFO\", \"Early\"));", "Synth.addModulator can't be called on the audio thread" },
        { "Test.record(Synth.removeModulator(early));", "Synth.removeModulator can't be called on the audio thread" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.onNoteOn);
        ModuleScriptRig rig;
        auto* p = rig.addScript (rig.child);
        // onInit may add modules, so Early is in place and its handle is stored before the note is
        // rendered.
        ASSERT_TRUE (ModuleScriptRig::compile (*p, "const var early = Synth.addModulator(1, \"LFO\", \"Early\");", c.onNoteOn).wasOk());

        const Reports reports;
        ASSERT_TRUE (rig.renderNoteOn (*p));
        EXPECT_TRUE (p->noteOnResult.wasOk()) << p->noteOnResult.getErrorMessage();
        EXPECT_EQ (records (*p), "") << "void";
        EXPECT_TRUE (Reports::texts().contains (c.refusal)) << Reports::texts().joinIntoString ("|");
        // The count stays at 1 in all three cases: Late was not added, Early was not doubled and
        // Early was not removed.
        EXPECT_EQ (rig.child->getGainChain()->getHandler()->getNumProcessors(), 1);
    }
}

} // namespace
} // namespace orva
