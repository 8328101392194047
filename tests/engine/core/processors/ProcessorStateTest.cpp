/*
 * Checks how processors write their state to a value tree, its bytes or a compressed text, and how
 * they read it back. Small trees of test modules are built, exported and restored into the same or
 * a fresh engine, then compared byte for byte or by looking processors up by id. A restore may
 * replace a chain's processors, and the old ones are deleted later on the message thread, so tests
 * that look at deletion pump that thread first. Damaged text and odd child trees are restored too,
 * with the log captured to see what is reported.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/TestHelpers.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/processors/ProcessorState.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/MessageLoop.h"

using namespace orva;
using orva::test::TestChain;
using orva::test::TestController;
using orva::test::TestModule;
using orva::test::TestSynth;

namespace {

using orva::test::CapturingLogger;

// Comparing two trees with == merely asks whether they share the same data. The bytes also show
// differences in the order of properties and in the type a value is stored as.
juce::MemoryBlock toBytes (const juce::ValueTree& v)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    v.writeToStream (out);
    // The stream makes the block larger than its content while writing, and flush trims it.
    // Without that, two equal trees could differ in size or in trailing bytes.
    out.flush();
    return mb;
}

template <class T>
T* addStateChild (Processor& chain, T* p)
{
    // Works for chains alone: the reference cast throws std::bad_cast for another processor. The
    // chain takes over the pointer and later deletes it, so callers pass a new object and must not
    // delete it.
    dynamic_cast<Chain&> (chain).getHandler()->add (p, nullptr);
    return p;
}

/** Root: Mod1 (bypassed, Gain 0.25), Inner [Mod2 (Mix 0.5), Synth {Synth_chain [Deep]}], Mod3. */
void buildTree (TestChain& root)
{
    auto* mc = root.getMainController();

    auto* mod1 = addStateChild (root, new TestModule (mc, "Mod1"));
    // 0.25, 0.5 and 0.125 have exact binary forms, so they survive the way through float, tree and
    // text unchanged.
    mod1->setAttribute (0, 0.25f, juce::dontSendNotification);
    mod1->setBypassed (true);

    auto* inner = addStateChild (root, new TestChain (mc, "Inner", &root));
    addStateChild (*inner, new TestModule (mc, "Mod2"))->setAttribute (1, 0.5f, juce::dontSendNotification);
    auto* synth = addStateChild (*inner, new TestSynth (mc, "Synth"));
    // Deep goes into the chain that the synth itself brings along. A restore must keep that chain
    // and fill it, whereas it creates the other modules anew.
    addStateChild (synth->getInternalChain(), new TestModule (mc, "Deep"))->setAttribute (0, 0.125f, juce::dontSendNotification);

    addStateChild (root, new TestModule (mc, "Mod3"));
}

/** Pumps the message thread until the removed processors are deleted. */
void flushDeletions()
{
    orva::test::pump (50);
}

} // namespace

//==============================================================================
TEST (ProcessorState, AFreshProcessorWritesItsIdentityEditorStatesAndChildren)
{
    TestController tc;
    TestModule m (&tc, "Mod");

    const auto v = m.exportAsValueTree();

    ASSERT_TRUE (v.hasType ("Processor"));
    // The first three properties have a fixed order, and a processor may append its own attributes
    // after them, hence the lower bound.
    ASSERT_GE (v.getNumProperties(), 3);
    EXPECT_EQ (v.getPropertyName (0).toString(), "Type");
    EXPECT_EQ (v.getPropertyName (1).toString(), "ID");
    EXPECT_EQ (v.getPropertyName (2).toString(), "Bypassed");
    EXPECT_EQ (v["Type"].toString(), "TestModule");
    EXPECT_EQ (v["ID"].toString(), "Mod");
    EXPECT_FALSE ((bool) v["Bypassed"]);

    ASSERT_EQ (v.getNumChildren(), 2);
    const auto editorStates = v.getChild (0);
    EXPECT_TRUE (editorStates.hasType ("EditorStates"));
    EXPECT_EQ (editorStates.getNumProperties(), 3);
    // Folded is not written as long as it was never set. Once set, as at the end of this test, it
    // appears as the text "1".
    EXPECT_FALSE (editorStates.hasProperty ("Folded"));
    // Editor states are stored as text and not as booleans. The byte comparisons in other tests
    // would notice a change of type.
    EXPECT_TRUE (editorStates["BodyShown"].isString());
    EXPECT_EQ (editorStates["BodyShown"].toString(), "1");
    EXPECT_EQ (editorStates["Visible"].toString(), "1");
    EXPECT_EQ (editorStates["Solo"].toString(), "0");

    EXPECT_TRUE (v.getChild (1).hasType ("ChildProcessors"));
    EXPECT_EQ (v.getChild (1).getNumChildren(), 0);

    // The restore doesn't read the editor states back.
    auto changed = v.createCopy();
    changed.getChildWithName ("EditorStates").setProperty ("Solo", "1", nullptr);
    m.restoreFromValueTree (changed);
    EXPECT_FALSE (m.getEditorState (Processor::Solo));

    m.setEditorState (Processor::Folded, true);
    EXPECT_EQ (m.exportAsValueTree().getChild (0)["Folded"].toString(), "1");
}

/** An engine whose root chain holds, or owns, the processor whose state is tried. */
struct StateEngine
{
    explicit StateEngine (const juce::String& rootId = "Root") : root (&tc, rootId) {}

    // The order of these members matters: the controller is built first and destroyed last,
    // because the root and the chain below are constructed with it.
    TestController tc;
    TestChain root;
    std::unique_ptr<MidiProcessorChain> midiChain;
};

TEST (ProcessorState, TreesRestoreIntoAFreshEngineByteForByte)
{
    const struct
    {
        const char* name;
        // Called once per engine. It must give the same kind of processor each time, since the
        // state of one is restored into the next.
        std::function<Processor& (StateEngine&)> subject;  ///< empty, in a fresh engine
        std::function<void (Processor&)> fill;
        std::function<void (Processor&)> check;             ///< of the restored subject, beyond its bytes
    } cases[] = {
        { "nested test modules",
          [] (StateEngine& e) -> Processor& { return e.root; },
          [] (Processor& p) { buildTree (dynamic_cast<TestChain&> (p)); },
          [] (Processor& root)
          {
              auto* mod1 = dynamic_cast<TestModule*> (findFirstProcessorWithId (&root, "Mod1"));
              auto* deep = dynamic_cast<TestModule*> (findFirstProcessorWithId (&root, "Deep"));
              auto* synth = dynamic_cast<TestSynth*> (findFirstProcessorWithId (&root, "Synth"));
              ASSERT_NE (mod1, nullptr);
              ASSERT_NE (deep, nullptr);
              ASSERT_NE (synth, nullptr);
              EXPECT_TRUE (mod1->isBypassed());
              EXPECT_FLOAT_EQ (mod1->getAttribute (0), 0.25f);
              EXPECT_FLOAT_EQ (deep->getAttribute (0), 0.125f);
              EXPECT_EQ (deep->findParentProcessor (false), &synth->getInternalChain());
          } },
        { "a module chain of the engine",
          [] (StateEngine& e) -> Processor&
          {
              // The engine keeps the chain, as the case hands out just a reference. Its id is the
              // same in all three engines, unlike that of the root.
              e.midiChain = std::make_unique<MidiProcessorChain> (&e.tc, "Midi Processor", &e.root);
              return *e.midiChain;
          },
          [] (Processor& p)
          {
              auto& chain = dynamic_cast<MidiProcessorChain&> (p);
              auto* factory = chain.getFactoryType();

              for (const auto& [type, id] : { std::pair<juce::String, juce::String> { "Transposer", "T1" },
                                              { "ScriptProcessor", "Script1" } })
              {
                  const int index = factory->getProcessorTypeIndex (juce::Identifier (type));
                  // An unknown type gives a negative index. ASSERT leaves the lambda at once, so
                  // the factory is never asked to create from such an index.
                  ASSERT_GE (index, 0) << type;

                  auto* created = factory->createProcessor (index, id);
                  ASSERT_NE (created, nullptr) << type;
                  chain.getHandler()->add (created, nullptr);
              }
          },
          [] (Processor& chain) { EXPECT_EQ (chain.getNumChildProcessors(), 2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock first;
        juce::String text, id;

        {
            // This engine is gone at the end of the block. What follows works from the saved
            // bytes, text and id alone, so nothing can be shared with the source by accident.
            StateEngine source;
            auto& subject = c.subject (source);
            c.fill (subject);

            const auto v = subject.exportAsValueTree();
            first = toBytes (v);
            id = subject.getId();
            text = getProcessorStateAsBase64 (&subject, false, false);
            EXPECT_EQ (text, valueTreeToCompressedBase64 (v));
        }

        StateEngine fresh;
        auto& restored = c.subject (fresh);
        restored.restoreFromValueTree (juce::ValueTree::readFromData (first.getData(), first.getSize()));
        EXPECT_EQ (toBytes (restored.exportAsValueTree()), first);
        c.check (restored);

        // The same through the text form, into another fresh engine whose root has another id.
        StateEngine third ("Other");
        auto& other = c.subject (third);
        const auto ownId = other.getId();
        other.restoreFromBase64 (text);
        EXPECT_EQ (other.getId(), ownId);

        auto again = other.exportAsValueTree();
        // The text restore kept the processor's own id, for example "Other" where the source had
        // "Root". The id is put back before comparing. Setting an existing property keeps its
        // position, so the byte order is not disturbed.
        again.setProperty ("ID", id, nullptr);
        EXPECT_EQ (toBytes (again), first);
    }
}

TEST (ProcessorState, RestoringReplacesAChainsProcessorsAndKeepsInternalChains)
{
    TestController tc;
    TestChain root (&tc, "Root");
    buildTree (root);
    const auto state = root.exportAsValueTree();

    // A weak reference turns null when its processor is deleted, which tells a processor that was
    // replaced from one that was reused under the same id.
    juce::WeakReference<Processor> oldMod1 = findFirstProcessorWithId (&root, "Mod1");
    auto* synth = dynamic_cast<TestSynth*> (findFirstProcessorWithId (&root, "Synth"));
    juce::WeakReference<Processor> internalChain = &synth->getInternalChain();

    // A synth restored from a tree without "ChildProcessors" keeps its internal chain and its content.
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "TestSynth", nullptr).setProperty ("ID", "Synth", nullptr);
    synth->restoreFromValueTree (bare);
    EXPECT_EQ (synth->getInternalChain().getNumChildProcessors(), 1);

    // The whole root: old processors go (later), new ones come, the internal chain is only restored.
    root.restoreFromValueTree (state);
    flushDeletions();
    // Holds only after the pump above, because the restore takes the old processors out at once
    // but deletes them later.
    EXPECT_EQ (oldMod1.get(), nullptr);
    EXPECT_EQ (toBytes (root.exportAsValueTree()), toBytes (state));

    // A plain chain restored from such a tree is emptied.
    juce::ValueTree emptyChain ("Processor");
    root.restoreFromValueTree (emptyChain);
    flushDeletions();
    EXPECT_EQ (root.getNumChildProcessors(), 0);
    // The chain belonged to the first synth and goes with it, so deleting a processor also deletes
    // its internal chain.
    EXPECT_EQ (internalChain.get(), nullptr);
}

TEST (ProcessorState, TheTextFormStartsWithTheByteCountAndAPoint)
{
    TestController tc;
    TestChain root (&tc, "Root");
    buildTree (root);

    const auto v = root.exportAsValueTree();
    const auto text = valueTreeToCompressedBase64 (v);

    const int point = text.indexOfChar ('.');
    // The point must not come first, as the digits before it give the number of compressed bytes.
    ASSERT_GT (point, 0);
    EXPECT_TRUE (text.substring (0, point).containsOnly ("0123456789"));

    juce::MemoryBlock compressed;
    ASSERT_TRUE (compressed.fromBase64Encoding (text));
    EXPECT_EQ (text.substring (0, point).getIntValue(), (int) compressed.getSize());

    // zlib header: deflate with a 32 KB window, highest compression.
    ASSERT_GT (compressed.getSize(), 2u);
    EXPECT_EQ ((juce::uint8) compressed[0], 0x78);
    EXPECT_EQ ((juce::uint8) compressed[1], 0xDA);

    const auto decoded = compressedBase64ToValueTree (text);
    EXPECT_TRUE (decoded.isEquivalentTo (v));
    // Stricter than the comparison above, because it also covers the order of the properties.
    EXPECT_EQ (toBytes (decoded), toBytes (v));
}

TEST (ProcessorState, RestoringFromTextKeepsTheProcessorsOwnId)
{
    TestController tc;
    TestModule source (&tc, "Source");
    source.setBypassed (true);
    source.setAttribute (1, 0.75f, juce::dontSendNotification);

    struct Case { juce::String idInTree; };

    // Tries an empty id, a foreign one and the target's own. In all three cases the id in the tree
    // is ignored, while bypass and attribute are taken over.
    for (const auto& c : { Case { "" }, Case { "Other" }, Case { "Target" } })
    {
        auto v = source.exportAsValueTree();
        v.setProperty ("ID", c.idInTree, nullptr);

        TestModule target (&tc, "Target");
        target.restoreFromBase64 (valueTreeToCompressedBase64 (v));

        EXPECT_EQ (target.getId(), "Target") << c.idInTree;
        EXPECT_TRUE (target.isBypassed()) << c.idInTree;
        EXPECT_FLOAT_EQ (target.getAttribute (1), 0.75f) << c.idInTree;
    }

    // The content-only form only concerns processors with scripting content.
    TestModule untouched (&tc, "Untouched");
    // The second argument asks for the content-only form. A plain test module has no such content,
    // so it stays not bypassed although the tree says otherwise, and its own content-only text is
    // empty.
    untouched.restoreFromBase64 (valueTreeToCompressedBase64 (source.exportAsValueTree()), true);
    EXPECT_FALSE (untouched.isBypassed());
    EXPECT_EQ (getProcessorStateAsBase64 (&untouched, false, true), juce::String());
}

//==============================================================================
TEST (ProcessorState, TextThatDoesNotDecodeIsReportedAndRestoresAnEmptyTree)
{
    TestController tc;

    juce::MemoryBlock notZlib ("hello world, not compressed", 27);
    const auto valid = valueTreeToCompressedBase64 (TestModule (&tc, "X").exportAsValueTree());

    // Different ways to fail: no point, a count without data, a count far too large, a negative
    // one, characters that are not in the alphabet, bytes that are not zlib data, half of a good
    // text, and a good text whose count is replaced by 3.
    const juce::String texts[] = {
        "garbage",
        "12.",
        "99999999.ABCD",
        "-5.ABCD",
        "4.!!!!",
        notZlib.toBase64Encoding(),
        valid.dropLastCharacters (valid.length() / 2),
        "3" + valid.fromFirstOccurrenceOf (".", true, false),
    };

    for (const auto& text : texts)
    {
        CapturingLogger log;
        TestChain chain (&tc, "Chain");
        addStateChild (chain, new TestModule (&tc, "Child"));
        // The chain starts bypassed and with a child, so a restore that did nothing could not
        // pass: an empty tree has to clear both.
        chain.setBypassed (true);

        EXPECT_FALSE (compressedBase64ToValueTree (text).isValid()) << text;

        chain.restoreFromBase64 (text);
        flushDeletions();

        EXPECT_FALSE (chain.isBypassed()) << text;
        EXPECT_EQ (chain.getNumChildProcessors(), 0) << text;
        EXPECT_EQ (chain.getId(), "Chain");
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("does not decode")) << text;
    }
}

TEST (ProcessorState, BadChildTreesAreReportedAndTheRestIsRestored)
{
    TestController tc;
    TestChain source (&tc, "Root");
    buildTree (source);
    auto state = source.exportAsValueTree();
    // A ValueTree is a reference to shared data, so the edits made through this variable change
    // the state restored below.
    auto children = state.getChildWithName ("ChildProcessors");

    // Unknown type before Inner, a child without "Type", one without "ID",
    // a child of another tree type, and a duplicate of Mod3 that must be ignored.
    juce::ValueTree unknown ("Processor");
    unknown.setProperty ("Type", "NoSuchModule", nullptr).setProperty ("ID", "Ghost", nullptr);
    // Placed at index 1, between Mod1 and Inner, to show that a failure does not stop the children
    // that come after it. The index -1 used below appends.
    children.addChild (unknown, 1, nullptr);

    juce::ValueTree noType ("Processor");
    noType.setProperty ("ID", "Typeless", nullptr);
    children.addChild (noType, -1, nullptr);

    juce::ValueTree noId ("Processor");
    noId.setProperty ("Type", "TestModule", nullptr);
    children.addChild (noId, -1, nullptr);

    children.addChild (juce::ValueTree ("SomethingElse"), -1, nullptr);

    // The copy is needed because a tree can have one parent only, and because setting Bypassed on
    // the original would change the first Mod3 too.
    auto duplicate = children.getChildWithProperty ("ID", "Mod3").createCopy();
    duplicate.setProperty ("Bypassed", true, nullptr);
    children.addChild (duplicate, -1, nullptr);

    CapturingLogger log;
    TestController fresh;
    TestChain root (&fresh, "Root");
    root.restoreFromValueTree (state);

    const auto messages = log.lines.joinIntoString ("\n");
    EXPECT_TRUE (messages.contains ("\"NoSuchModule\"")) << messages;
    EXPECT_TRUE (messages.contains ("\"Typeless\" has no type")) << messages;

    // Mod1, Inner, Mod3, the id-less module and the duplicate of Mod3 were created; the rest restored.
    EXPECT_EQ (root.getNumChildProcessors(), 5);
    EXPECT_EQ (findFirstProcessorWithId (&root, "Ghost"), nullptr);
    EXPECT_EQ (findFirstProcessorWithId (&root, "Typeless"), nullptr);
    ASSERT_NE (findFirstProcessorWithId (&root, ""), nullptr);

    auto* mod1 = dynamic_cast<TestModule*> (findFirstProcessorWithId (&root, "Mod1"));
    auto* deep = dynamic_cast<TestModule*> (findFirstProcessorWithId (&root, "Deep"));
    ASSERT_NE (mod1, nullptr);
    ASSERT_NE (deep, nullptr);
    EXPECT_TRUE (mod1->isBypassed());
    EXPECT_FLOAT_EQ (mod1->getAttribute (0), 0.25f);
    EXPECT_FLOAT_EQ (deep->getAttribute (0), 0.125f);

    // Both Mod3 processors match the first Mod3 tree.
    Processor::Iterator<TestModule> it (&root);
    int numMod3 = 0;

    while (auto* m = it.getNextProcessor())
        if (m->getId() == "Mod3")
        {
            ++numMod3;
            EXPECT_FALSE (m->isBypassed());
        }

    EXPECT_EQ (numMod3, 2);
}

TEST (ProcessorState, MissingKeysAndOddValuesRestoreDefaults)
{
    TestController tc;
    TestChain root (&tc, "Root");
    auto* mod = addStateChild (root, new TestModule (&tc, "Mod"));
    mod->setBypassed (true);
    root.setBypassed (true);

    // No "Bypassed", a child whose values have the wrong kinds.
    juce::ValueTree v ("Processor");
    juce::ValueTree children ("ChildProcessors");
    juce::ValueTree child ("Processor");
    // The type is a number here. It is read as the text "42", which no factory knows, so the child
    // is reported and skipped.
    child.setProperty ("Type", 42, nullptr).setProperty ("ID", "Mod", nullptr);
    children.addChild (child, -1, nullptr);
    v.addChild (children, -1, nullptr);

    CapturingLogger log;
    root.restoreFromValueTree (v);
    flushDeletions();

    // A missing Bypassed restores as false and does not keep the value set before.
    EXPECT_FALSE (root.isBypassed());
    // The existing Mod is removed although its replacement can't be created, even with the same id
    // in the tree.
    EXPECT_EQ (root.getNumChildProcessors(), 0);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"42\""));

    // An invalid tree counts as an empty one.
    root.setBypassed (true);
    root.restoreFromValueTree (juce::ValueTree());
    EXPECT_FALSE (root.isBypassed());
}
