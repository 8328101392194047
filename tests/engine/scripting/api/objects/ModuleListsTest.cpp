// The module lists by kind over a real tree: a sampler with a velocity
// modulator, an arpeggiator and a script processor, and an audio looper
// beside it; a lone root; modules deleted after the tree was recorded.

#include <gtest/gtest.h>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/modules/synths/AudioLooper.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/objects/ModuleLists.h"
#include "engine/script_processors/hardcoded/Arpeggiator.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/sampler/SamplerProject.h"

namespace orva
{
namespace
{

// Builds a small module tree for a test and checks which ids ModuleLists reports for it, and in
// which order. The static functions take a root and list the tree as it stands, while a Snapshot
// records the tree once and answers later queries from that record. The constructor hangs the
// modules into handlers below the controller's main chain, and the plain pointers kept here serve
// to reach them, so a pointer may be used only until its module is removed. Expected lists are
// mostly joined with "|", which makes order count as much as content.
struct ModuleListsByKind : public ::testing::Test
{
    ModuleListsByKind()
    {
        piano = new ModulatorSampler (&controller, "Piano", 4);
        controller.getChain().getHandler()->add (piano, nullptr);

        velocity = new VelocityModulator (&controller, "Velocity", 4, Modulation::GainMode);
        piano->getGainChain()->getHandler()->add (velocity, nullptr);

        arp = new Arpeggiator (&controller, "Arp", piano);
        piano->getMidiProcessorChain()->getHandler()->add (arp, nullptr);

        script = new JavascriptMidiProcessor (&controller, "Script");
        // The arpeggiator gets its synth through its constructor, but this processor needs a
        // separate call, made before it joins the chain.
        script->setOwnerSynth (piano);
        piano->getMidiProcessorChain()->getHandler()->add (script, nullptr);

        looper = new AudioLooper (&controller, "Looper", 4);
        controller.getChain().getHandler()->add (looper, nullptr);
    }

    Processor* root() { return &controller.getChain(); }

    // The controller has to come before the project, which takes it on construction. The pointers
    // start as null and are filled in by the constructor's body, which runs after the member
    // initialisers.
    test::SynthController controller;
    test::SamplerProject project { controller, "modulelists" };
    ModulatorSampler* piano = nullptr;
    VelocityModulator* velocity = nullptr;
    Arpeggiator* arp = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    AudioLooper* looper = nullptr;
};

// A reference whose module is gone turns into "<gone>" instead of being dropped, so a test can
// tell a module that was left out from one that is still listed but dead.
juce::StringArray idsOf (const juce::Array<juce::WeakReference<Processor>>& modules)
{
    juce::StringArray ids;

    for (auto& m : modules)
        ids.add (m != nullptr ? m->getId() : juce::String ("<gone>"));

    return ids;
}

TEST_F (ModuleListsByKind, EachKindListsItsModulesInTreeOrder)
{
    struct Case
    {
        const char* kind;
        // A plain function pointer is enough, since the listed functions are static and share one
        // signature.
        juce::StringArray (*list) (Processor*);
        juce::StringArray expected;
    };

    // The sampler holds tables itself, and the script processor keeps
    // tables and slider packs of its own.
    const Case cases[] = {
        { "tables", ModuleLists::getIdsOfTableProcessors, { "Piano", "Script", "Velocity" } },
        { "slider packs", ModuleLists::getIdsOfSliderPackProcessors, { "Arp", "Script" } },
        { "audio samples", ModuleLists::getIdsOfAudioSampleProcessors, { "Looper" } },
        { "samplers", ModuleLists::getIdsOfSamplers, { "Piano" } },
        { "data-holding scripts", ModuleLists::getIdsOfDataHoldingScriptModules, { "Script" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.list (root()).joinIntoString ("|"), c.expected.joinIntoString ("|")) << c.kind;

    // Every module: the root first, each module before its children.
    const auto all = idsOf (ModuleLists::getAllModules (root()));
    EXPECT_EQ (all[0], root()->getId());

    for (const auto* id : { "Piano", "Velocity", "Arp", "Script", "Looper" })
        EXPECT_TRUE (all.contains (id)) << id;

    // Positions are compared with each other, not with fixed numbers, so other modules listed in
    // between don't matter. A missing id would give -1 and pass as the smaller side, which is why
    // the loop above checks for presence.
    EXPECT_LT (all.indexOf ("Piano"), all.indexOf ("Arp"));
    EXPECT_LT (all.indexOf ("Arp"), all.indexOf ("Script")) << "children in index order";
    EXPECT_LT (all.indexOf ("Script"), all.indexOf ("Velocity")) << "the MIDI chain comes before the gain chain";
    EXPECT_LT (all.indexOf ("Velocity"), all.indexOf ("Looper"));

    // A subtree's lists start at its root.
    EXPECT_EQ (ModuleLists::getIdsOfTableProcessors (piano->getGainChain()).joinIntoString ("|"), "Velocity");
    EXPECT_TRUE (ModuleLists::getAllModules (nullptr).isEmpty());
}

TEST_F (ModuleListsByKind, ARootWithoutChildrenListsItselfAlone)
{
    // This modulator is never added to a handler. It lives on the stack and serves as the root
    // itself.
    VelocityModulator lone (&controller, "Lone", 4, Modulation::GainMode);
    ASSERT_EQ (lone.getNumChildProcessors(), 0);

    EXPECT_EQ (idsOf (ModuleLists::getAllModules (&lone)), juce::StringArray ("Lone"));
    EXPECT_EQ (ModuleLists::getIdsOfTableProcessors (&lone), juce::StringArray ("Lone"));
    EXPECT_TRUE (ModuleLists::getIdsOfSamplers (&lone).isEmpty());
    EXPECT_TRUE (ModuleLists::getIdsOfSliderPackProcessors (&lone).isEmpty());
}

TEST_F (ModuleListsByKind, ModulesDeletedAfterTheRecordingAreLeftOut)
{
    const ModuleLists::Snapshot snapshot (root());
    const auto numBefore = snapshot.getAllModules().size();

    piano->getGainChain()->getHandler()->remove (velocity);
    piano->getMidiProcessorChain()->getHandler()->remove (script);

    const auto all = idsOf (snapshot.getAllModules());
    // Two modules were removed, so the count has to drop by exactly two. A reference that stayed
    // in the list would keep the old count and show up as "<gone>".
    EXPECT_EQ (all.size(), numBefore - 2);
    EXPECT_FALSE (all.contains ("Velocity"));
    EXPECT_FALSE (all.contains ("<gone>"));
    EXPECT_EQ (snapshot.getIdsOf<LookupTableProcessor>().joinIntoString ("|"), "Piano");
    EXPECT_EQ (snapshot.getIdsOf<SliderPackProcessor>().joinIntoString ("|"), "Arp");
    EXPECT_TRUE (snapshot.getIdsOf<ComplexDataHolder>().isEmpty());
}

} // namespace
} // namespace orva
