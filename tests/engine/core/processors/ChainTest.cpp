/*
 * Tests the factory types that make processors for a chain, and the handler that holds them. The
 * tests follow three things: who deletes a constrainer, how a processor of a type that can't be
 * made carries its saved data through restore and export, and when listeners are told about a
 * change. Saved states are compared as bytes, which is stricter than comparing single properties.
 * FactoryFixture gives each test its own controller and an owner processor.
 */
#include <gtest/gtest.h>

#include "tests/TestHelpers.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ProcessorState.h"
#include "tests/engine/core/TestEngine.h"

using namespace orva;
using orva::test::TestController;
using orva::test::TestProcessor;

namespace {

using orva::test::CapturingLogger;


// Serialises the whole tree, so a different order of properties or children, or a number that
// became text, shows up as a difference.
juce::MemoryBlock chainBytesOf (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}

/** Counts how many instances were destroyed; refuses the types it is given. */
struct CountingConstrainer : FactoryType::Constrainer
{
    // The counter is kept by reference and written in the destructor, so it must outlive the
    // constrainer.
    explicit CountingConstrainer (int& destroyedCounter, juce::StringArray refusedTypes = {})
        : destroyed (destroyedCounter), refused (std::move (refusedTypes))
    {
    }

    ~CountingConstrainer() override { ++destroyed; }
    // Matches the type identifier, such as "LFO", and not the menu text "LFO Modulator".
    bool allowType (const juce::Identifier& t) override { return ! refused.contains (t.toString()); }
    juce::String getDescription() const override { return "counting"; }

    int& destroyed;
    juce::StringArray refused;
};

struct FactoryFixture : ::testing::Test
{
    TestController tc;
    // Needs the address of tc, so it is declared after it and destroyed before it.
    TestProcessor owner { &tc, "Owner" };
};

} // namespace

//==============================================================================
// Constrainer ownership (what each one refuses: FactoryTypeTest.cpp)

TEST_F (FactoryFixture, OwnedConstrainerIsDeletedOnceAndSharedWithTheParts)
{
    int destroyed = 0;

    {
        // Lives in an inner block so that its destructor, which deletes the owned constrainer, has
        // run before the counter is checked.
        ModulatorChainFactoryType f (64, Modulation::GainMode, &owner);
        auto* c = new CountingConstrainer (destroyed, { "LFO", "Velocity" });
        f.setConstrainer (c, true);

        // Setting the same one again keeps it.
        f.setConstrainer (c, true);
        // Had the second call deleted the constrainer it already held, the counter would be 1 and
        // f would keep a dangling pointer.
        EXPECT_EQ (destroyed, 0);
        EXPECT_EQ (f.getConstrainer(), c);
        EXPECT_EQ (f.getNumAllowedTypes(), 20);

        // The parts refuse what the chain refuses: their sub-menus lack the types.
        TypeMenu m;
        const int next = f.fillTypeMenu (m, 10);
        juce::Array<int> ids;
        juce::StringArray texts;
        test::collectMenuItems (m, ids, texts);

        // The return value is the next free menu id: 20 allowed types starting at 10 use 10 to 29,
        // which leaves 30.
        EXPECT_EQ (next, 30);
        EXPECT_EQ (ids.size(), 20);
        EXPECT_EQ (ids.getFirst(), 10);
        EXPECT_EQ (ids.getLast(), 29);
        EXPECT_FALSE (texts.contains ("LFO Modulator"));
        EXPECT_FALSE (texts.contains ("Velocity Modulator"));
        EXPECT_EQ (texts[0], "/VoiceStart");
        EXPECT_TRUE (texts.contains ("/TimeVariant"));
        EXPECT_TRUE (texts.contains ("/Envelopes"));

        // Creation still works for a refused type.
        std::unique_ptr<Processor> lfo (f.createProcessor (8, "lfo"));
        // The constrainer limits what the menu offers and what getNumAllowedTypes counts, not what
        // createProcessor can make.
        ASSERT_NE (lfo, nullptr);
        EXPECT_EQ (lfo->getType().toString(), "LFO");
    }

    // Exactly one, although it was set twice and the parts of the chain use it too; a part that
    // also deleted it would make this 2.
    EXPECT_EQ (destroyed, 1);

    // A new owned constrainer replaces (and deletes) the old one; a borrowed one is never deleted.
    destroyed = 0;
    // Declared outside the block so that it outlives f. It shares the counter, but its own
    // destructor runs only at the end of the test, after the last check.
    CountingConstrainer borrowed (destroyed);

    {
        EffectProcessorChainFactoryType f (8, &owner);
        f.setConstrainer (new CountingConstrainer (destroyed), true);
        f.setConstrainer (new CountingConstrainer (destroyed), true);
        EXPECT_EQ (destroyed, 1);

        // Changing to a borrowed constrainer deletes the second owned one, which brings the
        // counter to 2. The end of f then adds nothing.
        f.setConstrainer (&borrowed, false);
        EXPECT_EQ (f.getConstrainer(), &borrowed);
    }

    EXPECT_EQ (destroyed, 2);
}

//==============================================================================
// Types this build lacks

/** An effect list whose type "RetiredFX" this build no longer makes. */
struct RetiredTypeFactory : EffectProcessorChainFactoryType
{
    using EffectProcessorChainFactoryType::EffectProcessorChainFactoryType;

    // The first text is the type identifier, found again in getType and in the "Type" property;
    // the second is the display name that getName gives.
    Processor* createRetired (const juce::String& id) const { return createUnavailableProcessor ({ "RetiredFX", "Retired FX" }, id, false); }
};

TEST_F (FactoryFixture, UnavailableTypeTellsTheConsoleAndKeepsItsState)
{
    RetiredTypeFactory f (64, &owner);
    std::unique_ptr<Processor> p;

    {
        CapturingLogger log;
        // The message has to come at creation, before any state is restored, and in a single line.
        p.reset (f.createRetired ("Reverb"));
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].contains ("\"RetiredFX\""));
        EXPECT_TRUE (log.lines[0].contains ("Retired FX"));
        EXPECT_TRUE (log.lines[0].contains ("not available"));
    }

    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getType().toString(), "RetiredFX");
    EXPECT_EQ (p->getName(), "Retired FX");

    // Before a restore it writes a plain state.
    const auto plain = p->exportAsValueTree();
    EXPECT_EQ (plain.getProperty ("Type").toString(), "RetiredFX");
    EXPECT_EQ (plain.getProperty ("ID").toString(), "Reverb");

    // A state with data of its own (attributes, a child list) goes out as it came in.
    auto state = juce::ValueTree::fromXml (
        "<Processor Type=\"RetiredFX\" ID=\"Reverb\" Bypassed=\"1\" DryGain=\"-6.5\" FileName=\"{PROJECT_FOLDER}hall.wav\">"
        "<EditorStates BodyShown=\"1\"/><ChildProcessors><Processor Type=\"LFO\" ID=\"m\"/></ChildProcessors>"
        "<RoutingMatrix NumSourceChannels=\"2\"/></Processor>");
    ASSERT_TRUE (state.isValid());

    p->restoreFromValueTree (state);
    EXPECT_TRUE (p->isBypassed());
    // The processor has no attributes or children of its own for this data, so it must hand back
    // even the parts it can't interpret, such as "DryGain" and the routing matrix.
    EXPECT_EQ (chainBytesOf (p->exportAsValueTree()), chainBytesOf (state));

    // What changed since is written anew.
    p->setBypassed (false);
    const auto changed = p->exportAsValueTree();
    EXPECT_FALSE ((bool) changed.getProperty ("Bypassed"));
    EXPECT_EQ (changed.getProperty ("DryGain").toString(), "-6.5");
    // Only "Bypassed" is replaced. The three children, EditorStates, ChildProcessors and
    // RoutingMatrix, are still there.
    EXPECT_EQ (changed.getNumChildren(), 3);
}

/** A MIDI list that still names "RetiredArp", a type this build no longer makes. */
struct RetiredMidiTypeFactory : MidiProcessorFactoryType
{
    using MidiProcessorFactoryType::MidiProcessorFactoryType;

    // Must differ from the indices of the base class: createProcessor tests for it first and would
    // hide a type with the same number.
    static constexpr int retiredIndex = 100;

    // Works as a pair with createProcessor: the name "RetiredArp" becomes 100 here, and 100
    // becomes the placeholder processor there. Everything else goes to the base class.
    int getProcessorTypeIndex (const juce::Identifier& type) const override
    {
        return type == juce::Identifier ("RetiredArp") ? retiredIndex : MidiProcessorFactoryType::getProcessorTypeIndex (type);
    }

    Processor* createProcessor (int typeIndex, const juce::String& id) override
    {
        if (typeIndex == retiredIndex)
            return createUnavailableProcessor ({ "RetiredArp", "Retired Arpeggiator" }, id, true);

        return MidiProcessorFactoryType::createProcessor (typeIndex, id);
    }
};

TEST_F (FactoryFixture, ChainRestoreKeepsTheDataOfUnavailableTypes)
{
    auto retiredChain = [this]
    {
        auto c = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
        // Has to be set before a restore, since this factory is the one that knows "RetiredArp".
        c->setFactoryType (new RetiredMidiTypeFactory (&owner));
        return c;
    };

    auto chain = retiredChain();

    // Starting from the chain's own export gives the outer tree the exact form that the chain
    // writes, which the byte comparison below depends on.
    auto state = chain->exportAsValueTree();
    // A ValueTree refers to shared data, so children appended here also appear in state.
    auto children = state.getChildWithName ("ChildProcessors");

    for (auto [type, id] : { std::pair<const char*, const char*> { "RetiredArp", "Arp" }, { "RetiredArp", "Interface" }, { "RetiredArp", "Setter" } })
    {
        juce::ValueTree child ("Processor");
        child.setProperty ("Type", type, nullptr);
        child.setProperty ("ID", id, nullptr);
        child.setProperty ("Bypassed", false, nullptr);
        child.setProperty ("Script", "function onNoteOn() {}", nullptr);
        child.appendChild (juce::ValueTree ("EditorStates"), nullptr);
        child.appendChild (juce::ValueTree ("ChildProcessors"), nullptr);
        child.appendChild (juce::ValueTree ("Content").setProperty ("x", 12, nullptr), nullptr);
        children.appendChild (child, nullptr);
    }

    {
        CapturingLogger log;
        chain->restoreFromValueTree (state);
        // One message for each of the three children.
        EXPECT_EQ (log.lines.size(), 3);
    }

    ASSERT_EQ (chain->getHandler()->getNumProcessors(), 3);
    // The ids differ while the type is the same, so this shows that the order is kept.
    EXPECT_EQ (chain->getHandler()->getProcessor (1)->getId(), "Interface");
    EXPECT_EQ (chainBytesOf (chain->exportAsValueTree()), chainBytesOf (state));

    // Restored into a fresh chain from the text form: the same bytes again.
    auto fresh = retiredChain();
    fresh->restoreFromValueTree (compressedBase64ToValueTree (valueTreeToCompressedBase64 (state)));
    EXPECT_EQ (chainBytesOf (fresh->exportAsValueTree()), chainBytesOf (state));

    // The chains hand their processors to the main controller for deletion.
    juce::WeakReference<Processor> arp (fresh->getChildProcessor (0));
    chain.reset();
    fresh.reset();
    EXPECT_TRUE (test::AudioDriver::waitFor ([&] { return arp.get() == nullptr; }));
}

//==============================================================================
// Handler listeners

namespace {

struct ChainRecordingListener : Chain::Handler::Listener
{
    explicit ChainRecordingListener (Chain::Handler& h) : handler (h) {}

    void processorChanged (Chain::Handler::EventType type, Processor* p) override
    {
        types.add ((int) type);
        processors.add (p);
        // The number of processors at the moment of the call shows whether the listener was told
        // before or after the change.
        countsAtCall.add (handler.getNumProcessors());
    }

    Chain::Handler& handler;
    juce::Array<int> types, countsAtCall;
    juce::Array<Processor*> processors;
};

} // namespace

TEST_F (FactoryFixture, HandlerTellsListenersInOrderAndSkipsDeletedOnes)
{
    MidiProcessorChain chain (&tc, "Midi Processor", &owner);
    auto& h = *chain.getHandler();
    MidiProcessorFactoryType f (&owner);

    ChainRecordingListener first (h);
    auto gone = std::make_unique<ChainRecordingListener> (h);
    ChainRecordingListener last (h);

    h.addListener (&first);
    h.addListener (gone.get());
    // Stands behind the deleted listener, so it is reached only if the handler carries on past the
    // gap.
    h.addListener (&last);
    h.addListener (&first);   // already there

    gone.reset();   // deleted without removing itself

    auto* a = f.createProcessor (1, "a");
    h.add (a, nullptr);            // added: sent after it is in the chain
    h.remove (a, true);            // removed: sent before anything changes
    h.add (f.createProcessor (1, "b"), nullptr);
    h.add (f.createProcessor (1, "c"), nullptr);
    h.clear();                     // cleared: null, before the processors go

    EXPECT_EQ (first.types, juce::Array<int> ({ Chain::Handler::Added, Chain::Handler::Removed, Chain::Handler::Added,
                                                Chain::Handler::Added, Chain::Handler::Cleared }));
    // Adding "a" is told with 1 in the chain and its removal with 1 still there. Adding "b" and
    // "c" gives 1 and 2, and clearing is told with both still present.
    EXPECT_EQ (first.countsAtCall, juce::Array<int> ({ 1, 1, 1, 2, 2 }));
    EXPECT_EQ (first.processors[0], a);
    // Only the address is compared; the processor has left the chain by now and must not be
    // dereferenced.
    EXPECT_EQ (first.processors[1], a);
    EXPECT_EQ (first.processors[4], nullptr);
    EXPECT_EQ (last.types, first.types);
    EXPECT_EQ (h.getNumProcessors(), 0);

    h.removeListener (&first);
    h.add (f.createProcessor (1, "d"), nullptr);
    EXPECT_EQ (first.types.size(), 5);
    // The sixth call reaches last alone, while first stays at five because it was removed. One
    // removal is enough, as adding it twice registered it once.
    EXPECT_EQ (last.types.size(), 6);

    h.clear();
}
