/*
 * Exercises the processor base class, its listeners and its iterator on small trees. Each test
 * creates its own controller first, because the processors take its address, and then builds the
 * tree with addTo. The recording listeners write into a string log owned by the test, so one
 * comparison shows which callbacks came, how often and in what order. Deferred work is awaited by
 * polling and then by pumping the message loop a little longer, so that a surplus callback would
 * show up in the log too.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/processors/ProcessorIterator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/MessageLoop.h"

using namespace orva;
using orva::test::AudioDriver;
using orva::test::TestChain;
using orva::test::TestController;
using orva::test::TestModule;
using orva::test::TestProcessor;
using orva::test::TestSynth;

namespace {

// Inserts a new processor through the chain's handler and returns the same pointer with its
// concrete type, so that creating and inserting fit on one line. A processor that is not a Chain
// makes the reference cast throw std::bad_cast. The tests keep the result as a raw pointer, which
// dangles as soon as the handler removes the processor with deletion.
template <class T>
T* addTo (Processor& chain, T* p)
{
    // With null as the second argument the processor goes to the end: the iterator test adds A,
    // Inner and B and visits them in that order.
    dynamic_cast<Chain&> (chain).getHandler()->add (p, nullptr);
    return p;
}

// Holds the log by reference, so several listeners can share one vector and their relative order
// becomes visible. The vector must outlive the listener.
struct RecordingDeleteListener : Processor::DeleteListener
{
    explicit RecordingDeleteListener (std::vector<juce::String>& l, juce::String n) : log (l), name (std::move (n)) {}
    // The id is read inside the callback, so the processor must still be able to answer when its
    // listeners are told.
    void processorDeleted (Processor* p) override { log.push_back (name + " deleted " + p->getId()); }
    // A false flag gets its own text, which makes a call with the wrong flag fail a comparison
    // that expects "changed".
    void childListChanged (bool added) override { log.push_back (name + (added ? " changed" : " changed(false)")); }
    std::vector<juce::String>& log;
    juce::String name;
};

// Logs listener, processor and new state in one string: "a Mod on" means that listener a heard Mod
// being bypassed.
struct RecordingBypassListener : Processor::BypassListener
{
    explicit RecordingBypassListener (std::vector<juce::String>& l, juce::String n) : log (l), name (std::move (n)) {}
    void bypassStateChanged (Processor* p, bool b) override { log.push_back (name + " " + p->getId() + (b ? " on" : " off")); }
    std::vector<juce::String>& log;
    juce::String name;
};

// Keeps the changes in order of arrival. The stored pointer is compared but not followed.
struct ChangeRecorder : MainController::ProcessorChangeHandler::Listener
{
    void onModuleChanged (Processor* p, int kind) override { seen.push_back ({ p, kind }); }
    std::vector<std::pair<Processor*, int>> seen;
};

} // namespace

//==============================================================================
TEST (Processor, ConstructionDefaults)
{
    TestController tc;
    TestModule m (&tc, "Mod");

    EXPECT_FALSE (m.isBypassed());
    EXPECT_FALSE (m.isLive());
    // Until prepareToPlay is called, -1 stands for both the sample rate and the block size.
    EXPECT_EQ (m.getSampleRate(), -1.0);
    EXPECT_EQ (m.getLargestBlockSize(), -1);
    EXPECT_FLOAT_EQ (m.getDefaultValue (0), 1.0f);
    // Index 99 lies beyond the module's two attributes and still answers 1.0 instead of failing.
    EXPECT_FLOAT_EQ (m.getDefaultValue (99), 1.0f);
    EXPECT_EQ (m.getColour(), juce::Colour (0xFF808080));
    EXPECT_EQ (m.getName(), "TestModule");
    EXPECT_EQ (m.getNumInternalChains(), 0);
    EXPECT_TRUE (m.getSpecialSymbol().isEmpty());
    EXPECT_EQ (m.createDocumentation(), nullptr);
    EXPECT_EQ (m.findParentProcessor (false), nullptr);

    EXPECT_TRUE (m.getEditorState (Processor::BodyShown));
    EXPECT_TRUE (m.getEditorState (Processor::Visible));
    EXPECT_FALSE (m.getEditorState (Processor::Solo));
    // A name that was not stored gives a void var, which a caller can tell apart from a stored
    // false.
    EXPECT_TRUE (m.getEditorState ("Folded").isVoid());

    m.prepareToPlay (48000.0, 256);
    EXPECT_EQ (m.getSampleRate(), 48000.0);
    EXPECT_EQ (m.getLargestBlockSize(), 256);
}

// setId keeps each of these texts unchanged, whether or not it can serve as an identifier. Only
// the identifier made from it becomes invalid, here for a space, a dot, a non-ASCII letter and an
// empty id.
TEST (Processor, IdIdentifierOnlyForPlainCharacters)
{
    TestController tc;
    TestModule m (&tc, "Start");
    EXPECT_EQ (m.getIDAsIdentifier().toString(), "Start");

    struct Case { const char* id; bool valid; };

    for (const auto& c : { Case { "Sine_1", true }, Case { "a-b:c#d@e$f%", true }, Case { "with space", false },
                           Case { "dot.ted", false }, Case { "", false }, Case { "umlaut\xc3\xa4", false } })
    {
        // The literals hold UTF-8 bytes, and the plain String constructor expects ASCII, so the
        // text is decoded explicitly.
        const auto id = juce::String::fromUTF8 (c.id);
        m.setId (id);
        EXPECT_EQ (m.getId(), id);
        EXPECT_EQ (m.getIDAsIdentifier().isValid(), c.valid) << c.id;

        if (c.valid)
        {
            EXPECT_EQ (m.getIDAsIdentifier().toString(), id);
        }
    }
}

TEST (Processor, ParameterIndicesAndNames)
{
    TestController tc;
    TestModule m (&tc, "Mod");

    EXPECT_EQ (m.getIdentifierForParameterIndex (0).toString(), "Gain");
    EXPECT_EQ (m.getIdentifierForParameterIndex (1).toString(), "Mix");
    // The valid indices are 0 and 1; one step outside on either side gives an invalid identifier,
    // not an assertion or a neighbour's name.
    EXPECT_FALSE (m.getIdentifierForParameterIndex (-1).isValid());
    EXPECT_FALSE (m.getIdentifierForParameterIndex (2).isValid());
    EXPECT_EQ (getNumAttributesOfProcessor (&m), 2);

    struct Case { const char* id; const Processor* p; int expected; };

    // -1 means not found, while the values below it are fixed indices that don't depend on a
    // processor's own attributes: "Intensity" and "Bypass" are found even with a null processor.
    // "Gain" needs one, so it gives -1 without and 0 with m. The comparison is case sensitive,
    // hence -1 for "gain".
    for (const auto& c : { Case { "Intensity", nullptr, -2 }, Case { "Bypass", nullptr, -3 }, Case { "Enabled", &m, -4 },
                           Case { "Gain", nullptr, -1 }, Case { "Gain", &m, 0 }, Case { "Mix", &m, 1 },
                           Case { "gain", &m, -1 }, Case { "Other", &m, -1 } })
        EXPECT_EQ (findParameterIndex (c.p, juce::Identifier (c.id)), c.expected) << c.id;

    // A position in this list is not an attribute index: "Gain" is entry 2 here but attribute 0.
    EXPECT_EQ (getParameterNameList (&m), juce::StringArray ({ "Bypass", "Enabled", "Gain", "Mix" }));

    // Modulators list their intensity before their own attributes.
    SimpleEnvelope env (&tc, "Env", 4, Modulation::GainMode);
    EXPECT_EQ (getParameterNameList (&env),
               juce::StringArray ({ "Bypass", "Enabled", "Intensity", "Monophonic", "Retrigger", "Attack", "Release", "LinearMode" }));

    m.setAttribute (1, 0.3f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (m.getAttribute (1), 0.3f);
}

// Two routes are checked. Bypass listeners are called within setBypassed whatever the notification
// type, while the change handler is told only if a notification is requested, and then through the
// message loop.
TEST (Processor, BypassTellsListenersOnceAndTheChangeHandlerWithKindFour)
{
    TestController tc;
    TestModule m (&tc, "Mod");
    std::vector<juce::String> log;

    RecordingBypassListener a (log, "a");
    auto b = std::make_unique<RecordingBypassListener> (log, "b");
    RecordingBypassListener c (log, "c");
    m.addBypassListener (&a);
    m.addBypassListener (b.get());
    m.addBypassListener (&c);
    m.addBypassListener (&c);
    // One removal has to undo both additions of c. A second entry would appear in the log as "c
    // Mod on".
    m.removeBypassListener (&c);
    b = nullptr; // gone listeners are skipped

    ChangeRecorder changes;
    tc.getProcessorChangeHandler().addProcessorChangeListener (&changes);

    m.setBypassed (true, juce::sendNotificationAsync);
    EXPECT_TRUE (m.isBypassed());
    EXPECT_EQ (log, (std::vector<juce::String> { "a Mod on" }));

    EXPECT_TRUE (AudioDriver::waitFor ([&] { return ! changes.seen.empty(); }));
    ASSERT_EQ (changes.seen.size(), 1u);
    EXPECT_EQ (changes.seen[0].first, &m);
    EXPECT_EQ (changes.seen[0].second, 4);

    // Without notification the handler hears nothing.
    m.setBypassed (false);
    // The pump gives a message posted by mistake time to arrive; without it the unchanged count of
    // 1 would prove nothing.
    orva::test::pump (50);
    EXPECT_EQ (changes.seen.size(), 1u);
    EXPECT_EQ (log.back(), "a Mod off");

    // The recorder is destroyed before the controller, as it was declared later, so it is
    // unregistered first.
    tc.getProcessorChangeHandler().removeProcessorChangeListener (&changes);
}

TEST (Processor, DeleteListenersAreUniqueAndToldLastFirst)
{
    TestController tc;
    TestModule m (&tc, "Mod");
    std::vector<juce::String> log;
    RecordingDeleteListener a (log, "a"), b (log, "b");

    m.addDeleteListener (&a);
    m.addDeleteListener (&b);
    // Adding a again neither duplicates nor moves it. Had it become the newest entry, the log
    // would begin with a instead of b.
    m.addDeleteListener (&a);
    // The call only tells the listeners and deletes nothing, so m can be notified again below.
    m.notifyDeleteListeners();
    EXPECT_EQ (log, (std::vector<juce::String> { "b deleted Mod", "a deleted Mod" }));

    m.removeDeleteListener (&b);
    log.clear();
    m.notifyDeleteListeners();
    EXPECT_EQ (log, (std::vector<juce::String> { "a deleted Mod" }));
}

TEST (Processor, ParentAndLiveFlagsReachTheWholeSubtree)
{
    TestController tc;
    TestChain root (&tc, "Root");
    // Builds Root > Inner > Synth > internal chain > Deep. The internal chain is a processor
    // itself and forms a level of its own, so the parent of Deep is that chain and not the synth.
    auto* inner = addTo (root, new TestChain (&tc, "Inner", &root));
    auto* synth = addTo (*inner, new TestSynth (&tc, "Synth"));
    auto* deep = addTo (synth->getInternalChain(), new TestModule (&tc, "Deep"));

    root.setLive (true);
    EXPECT_TRUE (inner->isLive() && synth->isLive() && synth->getInternalChain().isLive() && deep->isLive());

    // A module inserted into a live chain becomes live.
    auto* late = addTo (*inner, new TestModule (&tc, "Late"));
    EXPECT_TRUE (late->isLive());

    root.setLive (false);
    EXPECT_FALSE (inner->isLive() || deep->isLive() || late->isLive());

    EXPECT_EQ (deep->findParentProcessor (false), &synth->getInternalChain());
    EXPECT_EQ (synth->getInternalChain().findParentProcessor (false), synth);
    EXPECT_EQ (synth->findParentProcessor (false), inner);
}

// A request is covered if the processor or its parent is already pending; otherwise it sets the
// flag and posts a job. When the job runs, it looks upwards for the highest pending processor and
// calls childListChanged on that one's listeners only.
TEST (Processor, DeferredUpdateQueuesOneJobForTheHighestPendingProcessor)
{
    TestController tc;
    TestChain root (&tc, "Root");
    auto* inner = addTo (root, new TestChain (&tc, "Inner", &root));

    std::vector<juce::String> log;
    RecordingDeleteListener onRoot (log, "root"), onInner (log, "inner");
    root.addDeleteListener (&onRoot);
    inner->addDeleteListener (&onInner);

    // From another thread the jobs wait for the message thread.
    std::thread ([&] {
        // Only this first request posts a job. The second finds root pending already, and inner
        // counts as pending through root.
        root.requestDeferredUpdate();
        root.requestDeferredUpdate();
        inner->requestDeferredUpdate();
    }).join();

    // The requesting thread has been joined and the message loop has not turned since, so no job
    // can have run yet.
    EXPECT_TRUE (root.isDeferredUpdatePending());
    EXPECT_TRUE (inner->isDeferredUpdatePending()); // through its parent

    EXPECT_TRUE (AudioDriver::waitFor ([&] { return ! root.isDeferredUpdatePending(); }));
    orva::test::pump (100);

    EXPECT_EQ (log, (std::vector<juce::String> { "root changed" }));
    EXPECT_FALSE (inner->isDeferredUpdatePending());

    // A child requested first, then its parent: the child's job tells the parent.
    log.clear();
    std::thread ([&] {
        // Nothing is pending yet, so inner posts a job; root then posts another, since a request
        // doesn't look down at children. Both jobs report root, which gives two entries and none
        // for inner.
        inner->requestDeferredUpdate();
        root.requestDeferredUpdate();
    }).join();

    EXPECT_TRUE (AudioDriver::waitFor ([&] { return ! inner->isDeferredUpdatePending(); }));
    orva::test::pump (100);
    EXPECT_EQ (log, (std::vector<juce::String> { "root changed", "root changed" }));
}

TEST (Processor, DeferredUpdateRunsAfterTheMessageLoopTurn)
{
    // Root > Middle > Leaf, a listener on each.
    TestController tc;
    TestChain root (&tc, "Root");
    auto* middle = addTo (root, new TestChain (&tc, "Middle", &root));
    auto* leaf = addTo (*middle, new TestChain (&tc, "Leaf", middle));

    std::vector<juce::String> log;
    RecordingDeleteListener onRoot (log, "root"), onMiddle (log, "middle"), onLeaf (log, "leaf");
    root.addDeleteListener (&onRoot);
    middle->addDeleteListener (&onMiddle);
    leaf->addDeleteListener (&onLeaf);

    // Waits on the leaf because its pending state also reflects its parent's, then pumps on so
    // that a second job of the same case can still write its entry.
    auto runJobs = [&]
    {
        EXPECT_TRUE (AudioDriver::waitFor ([&] { return ! leaf->isDeferredUpdatePending(); }));
        orva::test::pump (80);
    };

    struct Case
    {
        const char* name;
        std::function<void()> requests;
        std::vector<juce::String> expected;
    };

    // The number of expected entries equals the number of jobs posted. Asking from the top down
    // gives one, as the child is covered; asking from the bottom up gives two, as the ancestor is
    // not covered by its child.
    const Case cases[] = {
        // Requested on the message thread, nothing runs before the loop turns; one job covers them all.
        { "repeated requests", [&] { for (int i = 0; i < 5; ++i) leaf->requestDeferredUpdate(); }, { "leaf changed" } },
        { "child of a pending parent", [&] { middle->requestDeferredUpdate(); leaf->requestDeferredUpdate(); }, { "middle changed" } },
        // The leaf's job finds the root pending: the root's listeners hear it twice.
        { "grandparent pending", [&] { leaf->requestDeferredUpdate(); root.requestDeferredUpdate(); }, { "root changed", "root changed" } },
        // The parent was marked after the leaf: the leaf's job clears both flags.
        { "parent marked later", [&] { leaf->requestDeferredUpdate(); middle->requestDeferredUpdate(); }, { "middle changed", "middle changed" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.clear();
        c.requests();
        // Although the requests come from the message thread itself, they don't run the job
        // directly.
        EXPECT_TRUE (log.empty());
        EXPECT_TRUE (leaf->isDeferredUpdatePending());

        runJobs();
        EXPECT_EQ (log, c.expected);
        // A flag left behind would make the next case find a pending processor and post too few
        // jobs.
        EXPECT_FALSE (leaf->isDeferredUpdatePending());
        EXPECT_FALSE (root.isDeferredUpdatePending());
    }

    // After a job ran, a new request posts a new job.
    log.clear();
    leaf->requestDeferredUpdate();
    runJobs();
    leaf->requestDeferredUpdate();
    runJobs();
    EXPECT_EQ (log, (std::vector<juce::String> { "leaf changed", "leaf changed" }));

    // A module deleted before its job runs is skipped.
    log.clear();
    leaf->requestDeferredUpdate();
    // Passing true deletes the leaf, so its pointer must not be used after this line; only middle
    // is queried below.
    middle->getHandler()->remove (leaf, true);
    orva::test::pump (120);
    EXPECT_TRUE (log.empty());
    EXPECT_FALSE (middle->isDeferredUpdatePending());
}

TEST (Processor, DeletedProcessorsDropTheirWeakReferences)
{
    TestController tc;
    auto p = std::make_unique<TestProcessor> (&tc, "P");
    juce::WeakReference<Processor> ref (p.get());
    EXPECT_EQ (ref.get(), p.get());
    // The weak reference must turn null here rather than keep the old address.
    p = nullptr;
    EXPECT_EQ (ref.get(), nullptr);
}

//==============================================================================
TEST (ProcessorIterator, VisitsPreOrderAndSkipsDeletedProcessors)
{
    TestController tc;
    TestChain root (&tc, "Root");
    auto* a = addTo (root, new TestModule (&tc, "A"));
    auto* inner = addTo (root, new TestChain (&tc, "Inner", &root));
    auto* synth = addTo (*inner, new TestSynth (&tc, "Synth"));
    addTo (synth->getInternalChain(), new TestModule (&tc, "Deep"));
    addTo (root, new TestModule (&tc, "B"));

    juce::StringArray visited;
    Processor::Iterator<Processor> all (&root);

    while (auto* p = all.getNextProcessor())
        visited.add (p->getId());

    // Each processor comes before its children, and a synth's internal chain is visited like any
    // other child.
    EXPECT_EQ (visited, juce::StringArray ({ "Root", "A", "Inner", "Synth", "Synth_chain", "Deep", "B" }));

    // Typed: the recursion enters children of processors that don't match.
    juce::StringArray modules;
    // Created before the tree changes on purpose of the check below: it works on the processors
    // found at construction. "AddedLater" is therefore not visited, and A, deleted in the
    // meantime, is skipped instead of being returned as a dangling pointer.
    Processor::Iterator<TestModule> typed (&root);
    root.getHandler()->remove (a, true);
    addTo (root, new TestModule (&tc, "AddedLater"));

    while (auto* m = typed.getNextProcessor())
        modules.add (m->getId());

    EXPECT_EQ (modules, juce::StringArray ({ "Deep", "B" }));

    // A null root gives an iteration that ends at once.
    Processor::Iterator<Processor> none (nullptr);
    EXPECT_EQ (none.getNextProcessor(), nullptr);
}

// The search starts with the root itself, reaches nested chains and is case sensitive. No match
// and a null root both give null.
TEST (ProcessorIterator, LookupById)
{
    TestController tc;
    TestChain root (&tc, "Root");
    auto* inner = addTo (root, new TestChain (&tc, "Inner", &root));
    auto* deep = addTo (*inner, new TestModule (&tc, "Deep"));

    EXPECT_EQ (findFirstProcessorWithId (&root, "Root"), &root);
    EXPECT_EQ (findFirstProcessorWithId (&root, "Deep"), deep);
    EXPECT_EQ (findFirstProcessorWithId (&root, "deep"), nullptr);
    EXPECT_EQ (findFirstProcessorWithId (nullptr, "Deep"), nullptr);
}

TEST (ProcessorIterator, ParentLookupAndIdListOverTheEngineTree)
{
    TestController tc;
    auto& main = tc.getChain();

    EXPECT_EQ (main.findParentProcessor (false), nullptr);
    EXPECT_EQ (main.findParentProcessor (true), nullptr);

    TestModule loose (&tc, "Loose");
    // This module was not inserted anywhere, so it has no parent with either flag even though it
    // shares the controller with the main chain.
    EXPECT_EQ (loose.findParentProcessor (true), nullptr);
    EXPECT_EQ (loose.findParentProcessor (false), nullptr);

    // The container holds no children yet: the list is the container only.
    EXPECT_EQ (getProcessorIdList (&loose), juce::StringArray ({ " ", "Master Chain" }));
    // The processor asked about is left out of its own list. For main only the leading blank entry
    // remains, the same result as for null.
    EXPECT_EQ (getProcessorIdList (&main), juce::StringArray ({ " " }));
    EXPECT_EQ (getProcessorIdList (nullptr), juce::StringArray ({ " " }));
}
