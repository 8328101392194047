// A node's parameters (their value per voice, the stored range, the
// callbacks), its properties, bypass and box in the editor, and the root's
// parameters as the processor's host parameters.

#include "tests/engine/node_graph/NetworkRig.h"

#include "engine/node_graph/NodeProperty.h"

#include <future>
#include <thread>

namespace orva::test
{
namespace
{

using nodeloom::DspNetwork;
using nodeloom::NodeBase;
using nodeloom::RangeHelpers;

/** Counts the callback's calls and keeps the last value. */
struct CallbackLog
{
    // The returned function points to this log, so the log has to exist for as long as a parameter
    // may call it.
    NodeBase::Parameter::Callback callback()
    {
        return [this] (double v)
        {
            ++calls;
            last = v;
        };
    }

    // Atomic because a parameter calls back on the thread that sets it, which in some tests is a
    // separate renderer thread.
    std::atomic<int> calls { 0 };
    std::atomic<double> last { 0.0 };
};

juce::ValueTree parameterTree (const juce::String& id, double value)
{
    // setProperty returns the tree itself, which is what lets the calls be chained into one
    // expression.
    return juce::ValueTree (ids::Parameter).setProperty (ids::ID, id, nullptr).setProperty (ids::Value, value, nullptr);
}

/** The root with macro parameters of these ids. */
juce::ValueTree rootWithParameters (juce::StringArray names, std::initializer_list<juce::ValueTree> children = {})
{
    auto root = node ("container.chain", "root", children);
    // node() adds no Parameters child, so it is created here, before the tree is handed to a
    // network.
    auto parameters = root.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (const auto& name : names)
        parameters.appendChild (parameterTree (name, 0.0), nullptr);

    return root;
}

using NodeParameters = NetworkRig;

TEST_F (NodeParameters, TheCallbackGetsValuePlusAddTimesMultiply)
{
    auto* n = restore (node ("container.chain", "root", { probe ("p", 1.0, 1) }));
    auto* p = find (n, "p")->getParameter (0);
    ASSERT_NE (p, nullptr);

    CallbackLog log;
    p->setCallback (log.callback());
    p->setMultiplyValue (2.0);
    // The add term goes in before the multiplication: (0.4 + 0.1) * 2 = 1.0. Multiplying first
    // would give 0.9.
    p->setAddValue (0.1);
    p->setValue (0.4);

    EXPECT_DOUBLE_EQ (log.last.load(), 1.0);
    EXPECT_DOUBLE_EQ (p->getModValue(), 1.0);
    // getValue() leaves out both terms and returns the value as it was set.
    EXPECT_DOUBLE_EQ (p->getValue(), 0.4);

    // In a mono network every set calls it, changed or not; a value that is no finite number is refused.
    const int before = log.calls;
    p->setValue (0.4);
    EXPECT_EQ (log.calls, before + 1);
    p->setValue (std::numeric_limits<double>::quiet_NaN());
    p->setValue (std::numeric_limits<double>::infinity());
    EXPECT_EQ (log.calls, before + 1);
    EXPECT_DOUBLE_EQ (p->getValue(), 0.4);

    // Added to its node, a parameter calls its callback once with the stored value.
    auto* probeNode = find (n, "p");
    // The parameter's tree is placed in the node's Parameters child first, and the parameter is
    // then built on that same tree.
    auto tree = parameterTree ("Half", 0.5);
    probeNode->getValueTree().getChildWithName (ids::Parameters).appendChild (tree, nullptr);
    CallbackLog added;
    auto* half = new NodeBase::Parameter (probeNode, tree);
    // The callback is set before addParameter(), since the call with the stored value comes from
    // there.
    half->setCallback (added.callback());
    probeNode->addParameter (half);
    EXPECT_EQ (added.calls, 1);
    EXPECT_DOUBLE_EQ (added.last.load(), 0.5);

    // A stored value survives a rebuild whatever the default.
    find (n, "p")->getValueTree().getChildWithName (ids::Parameters).getChild (0).setProperty (ids::Value, 3.0, nullptr);
    // restore() replaces the holder's networks, so from here on only nodes reached through the new
    // pointer are used. The copy has no parent and can therefore be appended to the new state
    // tree.
    auto* rebuilt = restore ({ n->getValueTree().createCopy() });
    EXPECT_DOUBLE_EQ (find (rebuilt, "p")->getParameter (0)->getValue(), 3.0);
}

TEST_F (NodeParameters, ACallbackForEveryVoiceAtOnceIsCalledOncePerRunOfEqualResults)
{
    // Built directly instead of through the holder, because the last argument makes it polyphonic.
    // The Ptr keeps it alive for the test.
    DspNetwork::Ptr n (new DspNetwork (holder, networkTree ("poly", node ("container.chain", "root", { probe ("p", 1.0, 1) })), true));
    auto* p = n->findNodeById ("p")->getParameter (0);
    n->prepareToPlay (sampleRate, blockSize);

    CallbackLog log;
    p->setCallback (log.callback());
    // With this on, a set made outside a voice calls once for each run of neighbouring voices with
    // equal results. Without it the call comes once per changed voice, 256 times when all of them
    // change, as the next tests show.
    p->setOneCallOutsideVoice (true);

    p->setValue (0.7);
    // All 256 voices move to 0.7 together and form a single run.
    EXPECT_EQ (log.calls, 1);
    p->setValue (0.7);
    EXPECT_EQ (log.calls, 1) << "no voice changed";

    // Voice 5 plays its value doubled; in it each change calls once.
    {
        const nodeloom::VoiceIndex::Scope voice (n->getVoiceIndex(), 5);
        // Already a change of its own: the voice's value is 0.7, so its result becomes 1.4.
        // Setting 0.1 then gives 0.2, and the two calls bring the count from 1 to 3.
        p->setMultiplyValue (2.0);
        p->setValue (0.1);
        EXPECT_EQ (log.calls, 3);
    }

    // Voice 5 alone differs: only its change calls.
    p->setValue (0.7);
    EXPECT_EQ (log.calls, 4);
    // The factor of 2 stays with voice 5 after its scope has ended, so 0.7 gives 1.4 there.
    EXPECT_DOUBLE_EQ (log.last.load(), 1.4);

    // Voices 0-4, 5 and 6-255: three runs, the last result last.
    p->setValue (0.3);
    // The results are 0.3, then 0.6 in voice 5, then 0.3 again, which brings the count from 4 to
    // 7.
    EXPECT_EQ (log.calls, 7);
    EXPECT_DOUBLE_EQ (log.last.load(), 0.3);

    // The stored value is the one before the terms, so voice 5 reads 0.3 as well, although its
    // result is 0.6.
    for (int v : { 0, 5, 255 })
        EXPECT_DOUBLE_EQ (p->getValues().begin()[v].value.load(), 0.3) << v;
}

TEST_F (NodeParameters, VoicesLeftAlikeAreWrittenAtOnceUntilOneOfThemDiffers)
{
    DspNetwork::Ptr n (new DspNetwork (holder, networkTree ("poly", node ("container.chain", "root", { probe ("p", 1.0, 1) })), true));
    auto* p = n->findNodeById ("p")->getParameter (0);
    n->prepareToPlay (sampleRate, blockSize);

    CallbackLog log;
    p->setCallback (log.callback());
    // getModValue() answers for the voice of the calling thread, so the scope has to be open while
    // it is read.
    const auto modValueOf = [&] (int voice)
    {
        const nodeloom::VoiceIndex::Scope scope (n->getVoiceIndex(), voice);
        return p->getModValue();
    };

    // Alike: every voice changes, or none.
    p->setValue (0.4);
    // One call per voice, since setOneCallOutsideVoice() is not switched on here.
    EXPECT_EQ (log.calls, 256);
    p->setValue (0.4);
    EXPECT_EQ (log.calls, 256) << "no voice changed";
    p->setValue (0.6);
    EXPECT_EQ (log.calls, 512);

    // The thread rendering voice 9 gives it an add term.
    std::thread renderer ([&]
    {
        // The voice belongs to the thread that opens the scope; the test's own thread stays
        // outside any voice.
        const nodeloom::VoiceIndex::Scope voice (n->getVoiceIndex(), 9);
        p->setAddValue (1.0);
    });
    // Joined before the count is read, so the renderer's call is in it: voice 9 alone goes from
    // 0.6 to 1.6, the 513th call.
    renderer.join();
    EXPECT_EQ (log.calls, 513);

    p->setValue (0.5);
    // All voices change again, 513 + 256 = 769, but voice 9 no longer matches the rest: it gets
    // 0.5 + 1.0 = 1.5. A single result written to all voices would lose its add term.
    EXPECT_EQ (log.calls, 769);
    EXPECT_DOUBLE_EQ (modValueOf (9), 1.5);
    EXPECT_DOUBLE_EQ (modValueOf (8), 0.5);
    // Each voice is compared with its own last result, so voice 9 at 1.5 counts as unchanged just
    // as the others do at 0.5.
    p->setValue (0.5);
    EXPECT_EQ (log.calls, 769) << "no voice changed";

    // Its term taken back from outside: voice 9 alone changes, and the voices are alike again.
    p->setAddValue (0.0);
    // The write goes to every voice, but 255 of them already have an add term of 0. Only voice 9
    // moves, from 1.5 to 0.5.
    EXPECT_EQ (log.calls, 770);
    EXPECT_DOUBLE_EQ (log.last.load(), 0.5);
    p->setValue (0.8);
    // 770 + 256 = 1026: no voice is left out or called twice now that they are alike again.
    EXPECT_EQ (log.calls, 1026);
    EXPECT_DOUBLE_EQ (modValueOf (9), 0.8);

    for (int v : { 0, 9, 255 })
    {
        // Reads the stored entries by index, which needs no voice scope. With neutral terms the
        // last result has to equal the value; a stale one would make a later set skip a voice that
        // did change, or call for one that did not.
        const auto& r = p->getValues().begin()[v];
        EXPECT_DOUBLE_EQ (r.value.load(), 0.8) << v;
        EXPECT_DOUBLE_EQ (r.addValue.load(), 0.0) << v;
        EXPECT_DOUBLE_EQ (r.lastResult.load(), 0.8) << v;
    }
}

TEST_F (NodeParameters, OutsideAVoiceEveryVoiceIsWrittenInsideOnlyTheVoice)
{
    DspNetwork::Ptr n (new DspNetwork (holder, networkTree ("poly", node ("container.chain", "root", { probe ("p", 1.0, 1) })), true));
    auto* p = n->findNodeById ("p")->getParameter (0);
    n->prepareToPlay (sampleRate, blockSize);

    CallbackLog log;
    p->setCallback (log.callback());

    p->setValue (0.7);
    // Every voice changes from the stored 0 to 0.7 and calls once.
    EXPECT_EQ (log.calls, 256);
    p->setValue (0.7);
    EXPECT_EQ (log.calls, 256) << "no voice changed";

    {
        const nodeloom::VoiceIndex::Scope voice (n->getVoiceIndex(), 3);
        p->setValue (0.7);
        EXPECT_EQ (log.calls, 257) << "in a voice it is called, changed or not";
        // Goes to voice 3 alone; getValue() on the next line reads the same voice because the
        // scope is still open.
        p->setValue (0.2);
        EXPECT_DOUBLE_EQ (p->getValue(), 0.2);
    }

    EXPECT_DOUBLE_EQ (p->getValue(), 0.7) << "outside the voice: voice 0";
    // Voice 3 keeps its own value after the scope has closed, and its neighbour was not touched.
    EXPECT_DOUBLE_EQ (p->getValues().begin()[3].value.load(), 0.2);
    EXPECT_DOUBLE_EQ (p->getValues().begin()[4].value.load(), 0.7);

    // While another thread renders voice 12 and sets its value, the message
    // thread reads (and writes) outside any voice.
    std::promise<void> inVoice, done;
    // Taken before the thread starts, because the renderer waits on it by reference.
    auto doneFuture = done.get_future();
    std::thread renderer ([&]
    {
        const nodeloom::VoiceIndex::Scope voice (n->getVoiceIndex(), 12);
        p->setValue (0.9);
        inVoice.set_value();
        doneFuture.wait();
    });

    inVoice.get_future().wait();
    EXPECT_TRUE (isMessageThread());
    // The value of voice 0. Reading 0.9 here would mean that the renderer's voice had leaked into
    // this thread.
    EXPECT_DOUBLE_EQ (p->getValue(), 0.7);
    // -1 is the answer for a thread that is in no voice.
    EXPECT_EQ (n->getVoiceIndex().getVoiceForCurrentThread(), -1);
    // Has to come before the join: the renderer waits for it, so joining first would never return.
    done.set_value();
    renderer.join();
    EXPECT_DOUBLE_EQ (p->getValues().begin()[12].value.load(), 0.9);
}

TEST_F (NodeParameters, StoredRangesAreReadWithinTheirLimits)
{
    // Each row lists the stored properties and then the range expected from them. Whatever is
    // stored, start and end stay apart, and step and skew stay above zero: equal bounds of 2 give
    // 2 to 2.01, step 0 gives 0.0001 and skew 0 gives 0.001. Infinite or NaN bounds fall back to 0
    // and 1.
    const struct
    {
        const char* name;
        std::initializer_list<std::pair<const char*, juce::var>> stored;
        double start, end, interval, skew;
    } cases[] = {
        { "nothing stored", {}, 0.0, 1.0, 0.01, 1.0 },
        { "min 1 max 0", { { "MinValue", 1.0 }, { "MaxValue", 0.0 } }, 0.0, 1.0, 0.01, 1.0 },
        { "min 2 max 2", { { "MinValue", 2.0 }, { "MaxValue", 2.0 } }, 2.0, 2.01, 0.01, 1.0 },
        { "inverted", { { "Inverted", true } }, 1.0, 0.0, 0.01, 1.0 },
        { "step 0", { { "StepSize", 0.0 } }, 0.0, 1.0, 0.0001, 1.0 },
        { "step 5", { { "StepSize", 5.0 } }, 0.0, 1.0, 1.0, 1.0 },
        { "skew 1000", { { "SkewFactor", 1000.0 } }, 0.0, 1.0, 0.01, 100.0 },
        { "skew 0", { { "SkewFactor", 0.0 } }, 0.0, 1.0, 0.01, 0.001 },
        { "texts of numbers", { { "MinValue", "-5" }, { "MaxValue", "5" } }, -5.0, 5.0, 0.01, 1.0 },
        { "no finite numbers", { { "MinValue", "nan" }, { "MaxValue", std::numeric_limits<double>::infinity() } }, 0.0, 1.0, 0.01, 1.0 },
    };

    for (const auto& c : cases)
    {
        // A fresh tree for each row, so that a property missing from the row really is missing and
        // has to come from the defaults.
        juce::ValueTree t (ids::Parameter);

        for (const auto& [name, value] : c.stored)
            t.setProperty (name, value, nullptr);

        const auto r = RangeHelpers::getDoubleRange (t);
        EXPECT_DOUBLE_EQ (r.start, c.start) << c.name;
        EXPECT_DOUBLE_EQ (r.end, c.end) << c.name;
        EXPECT_DOUBLE_EQ (r.interval, c.interval) << c.name;
        EXPECT_DOUBLE_EQ (r.skew, c.skew) << c.name;
    }

    nodeloom::ParameterData d ("Mode");
    d.setParameterValueNames ({ "A" });
    EXPECT_EQ (d.range.end, 1.0) << "one name leaves the range";
    d.setParameterValueNames ({ "A", "B", "C" });
    EXPECT_EQ (d.range.start, 0.0);
    // Three names are chosen by the indexes 0, 1 and 2, hence an end of 2 and a step of 1.
    EXPECT_EQ (d.range.end, 2.0);
    EXPECT_EQ (d.range.interval, 1.0);

    // A new parameter's tree, in its order.
    const auto t = nodeloom::ParameterData ("Gain", { -100.0, 0.0, 0.1 }, -6.0).createValueTree();
    juce::StringArray order;

    for (int i = 0; i < t.getNumProperties(); ++i)
        order.add (t.getPropertyName (i).toString());

    EXPECT_EQ (order.joinIntoString (" "), "Inverted MinValue MaxValue LowerLimit UpperLimit StepSize SkewFactor ID Value");
}

TEST_F (NodeParameters, PropertiesBindToTheirTreeAndReadTheirType)
{
    auto* n = restore (node ("container.chain", "root", { probe ("p") }));
    auto* p = find (n, "p");
    // A handle to the same data as the node's own child, so the children made by initialise() show
    // up in it.
    auto properties = p->getValueTree().getChildWithName (ids::Properties);
    // Emptied first, so that the count of four and the positions checked below depend only on the
    // properties bound here.
    properties.removeAllChildren (nullptr);

    nodeloom::NodePropertyT<bool> flag ("Flag", false);
    nodeloom::NodePropertyT<int> count ("Count", 4);
    nodeloom::NodePropertyT<float> amount ("Amount", 0.5f);
    nodeloom::NodePropertyT<juce::String> name ("Name", "x", true);

    // Binding creates the child with the default as its value if the node has none of that ID yet.
    ASSERT_TRUE (flag.initialise (p, nullptr));
    ASSERT_TRUE (count.initialise (p, nullptr));
    ASSERT_TRUE (amount.initialise (p, nullptr));
    ASSERT_TRUE (name.initialise (p, nullptr));
    // Without a node there is nothing to bind to, and initialise() reports it by returning false.
    EXPECT_FALSE (nodeloom::NodePropertyT<int> ("Unbound", 1).initialise (nullptr, nullptr));

    ASSERT_EQ (properties.getNumChildren(), 4);
    const auto first = properties.getChild (0);
    EXPECT_EQ (first.getPropertyName (0).toString() + " " + first.getPropertyName (1).toString() + " " + first.getPropertyName (2).toString(),
               "ID Value Public");
    // The fourth property was built with true as its last argument, which ends up in the tree as
    // Public.
    EXPECT_TRUE ((bool) properties.getChild (3)[ids::Public]);
    EXPECT_EQ (count.getValue(), 4);

    // Each row writes a raw value and reads it back through the typed property. 2.7 is cut to 2,
    // texts are converted, and what is no finite number gives the property's default, such as 4
    // for Count.
    const struct { const char* id; juce::var stored; std::function<bool()> reads; } cases[] = {
        { "Flag", "1", [&] { return flag.getValue(); } },
        { "Flag", "false", [&] { return ! flag.getValue(); } },
        { "Count", 2.7, [&] { return count.getValue() == 2; } },
        { "Count", "nan", [&] { return count.getValue() == 4; } },
        { "Amount", "0.25", [&] { return amount.getValue() == 0.25f; } },
        { "Amount", std::numeric_limits<double>::quiet_NaN(), [&] { return amount.getValue() == 0.5f; } },
        { "Name", "text", [&] { return name.getValue() == "text"; } },
    };

    for (const auto& c : cases)
    {
        p->setNodeProperty (c.id, c.stored);
        EXPECT_TRUE (c.reads()) << c.id << " = " << c.stored.toString();
        // The tree has to keep exactly what was written, type included: 2.7 stays a double
        // although it reads as 2. A NaN is left out because it never equals itself; the text "nan"
        // is still compared.
        if (! (c.stored.isDouble() && std::isnan ((double) c.stored)))
            EXPECT_TRUE (p->getNodeProperty (c.id).equalsWithSameType (c.stored)) << c.id;
    }

    // Bound again, the stored child is found and kept.
    nodeloom::NodePropertyT<int> again ("Count", 9);
    // Count still holds the text "nan" from the rows above, so this property has to fall back to 9
    // and not to the 4 of the first one.
    ASSERT_TRUE (again.initialise (p, nullptr));
    EXPECT_EQ (properties.getNumChildren(), 4);
    EXPECT_EQ (again.getValue(), 9) << "\"nan\" reads as its own default";
    // Both properties named Count are bound to the same child, so a write through the node reaches
    // the second one too.
    p->setNodeProperty ("Count", 2.7);
    EXPECT_EQ (again.getValue(), 2);

    // A node's first eight properties become its script constants.
    auto nine = probe ("nine");
    auto props = nine.getOrCreateChildWithName (ids::Properties, nullptr);

    // Gives P0 to P8. P7 is the eighth and last to get a constant, and P8 is answered with -1.
    for (int i = 0; i < 9; ++i)
        props.appendChild (juce::ValueTree (ids::Property).setProperty (ids::ID, "P" + juce::String (i), nullptr), nullptr);

    auto* withNine = find (restore (node ("container.chain", "root", { nine })), "nine");
    EXPECT_EQ (withNine->indexOfConstant ("P7"), 7);
    EXPECT_EQ (withNine->indexOfConstant ("P8"), -1);
}

TEST_F (NodeParameters, TheRootsParametersAreTheHostParameters)
{
    auto* n = restore (rootWithParameters ({ "A", "B", "C" }));
    auto& handler = n->getParameterHandler();

    EXPECT_EQ (handler.getNumParameters(), 3);
    EXPECT_EQ (handler.getParameterId (1), juce::Identifier ("B"));

    // Writes straight into the root's parameter, so node and handler read the same value
    // afterwards.
    handler.setParameter (0, 0.25f);
    EXPECT_DOUBLE_EQ (n->getRootNode()->getParameter (0)->getValue(), 0.25);
    EXPECT_FLOAT_EQ (handler.getParameter (0), 0.25f);

    // Indexes at or beyond the count, negative ones too: read 0, set nothing.
    for (int index : { 3, 5, -1 })
    {
        handler.setParameter (index, 0.5f);
        EXPECT_EQ (handler.getParameter (index), 0.0f) << index;
    }

    // The first child of the network's tree is the root node.
    auto parameters = n->getValueTree().getChild (0).getChildWithName (ids::Parameters);
    parameters.appendChild (parameterTree ("D", 0.0), nullptr);
    // The count follows the tree at once, with no tick in between, both when a parameter is added
    // and when all are removed.
    EXPECT_EQ (handler.getNumParameters(), 4);
    parameters.removeAllChildren (nullptr);
    EXPECT_EQ (handler.getNumParameters(), 0);

    // A network whose root was not built answers nothing and takes nothing.
    auto* rootless = restore (node ("container.nothing", "root"));
    // The network itself still exists, so its holder gets a usable object even though there is no
    // root node behind it.
    ASSERT_NE (rootless, nullptr);
    EXPECT_EQ (rootless->getRootNode(), nullptr);
    EXPECT_EQ (rootless->getParameterHandler().getNumParameters(), 0);
    EXPECT_EQ (rootless->getParameterHandler().getParameter (0), 0.0f);
    rootless->getParameterHandler().setParameter (0, 1.0f);
    TestBlock b (2, 64, 0.5f);
    rootless->process (b.block);
    // Without a root the block passes through unchanged: the sample is still the 0.5 it was filled
    // with.
    EXPECT_EQ (b.buffer.getSample (0, 0), 0.5f);
}

TEST_F (NodeParameters, AStoreRequestWritesTheValueOnTheMessageThread)
{
    auto* n = restore (node ("container.chain", "root", { probe ("p", 1.0, 1) }));
    auto* p = find (n, "p")->getParameter (0);
    // Shares its data with the parameter's tree, so a later store is visible through it.
    auto tree = p->getValueTree();

    // Through the script method; nothing is stored before the updater's tick.
    int slot = -1, numArguments = -1;
    // Looks the method up by name and fills in its slot and argument count. The -1 they start with
    // makes a failed lookup stop at the next line.
    p->findFunctionSlot ("setValueAndStoreAsync", slot, numArguments);
    ASSERT_EQ (numArguments, 1);
    const juce::var argument (0.3);
    p->invokeFunction (slot, &argument, 1);

    // The live value changes with the call itself, while the tree still holds the old one until
    // the tick.
    EXPECT_DOUBLE_EQ (p->getValue(), 0.3);
    EXPECT_DOUBLE_EQ ((double) tree[ids::Value], 0.0);
    tick();
    EXPECT_DOUBLE_EQ ((double) tree[ids::Value], 0.3);

    // A modulation target's value is not kept.
    tree.setProperty (ids::ModulationTarget, true, nullptr);
    // The live value still moves to 0.6, but the store request leaves the 0.3 from before in the
    // tree.
    p->setValue (0.6);
    p->storeValueAsync();
    tick();
    EXPECT_DOUBLE_EQ ((double) tree[ids::Value], 0.3);
}

TEST_F (NodeParameters, BypassIsPostedAndWrittenOnceOnTheMessageThread)
{
    auto* n = restore (node ("container.chain", "root", { probe ("p") }));
    auto* p = find (n, "p");

    int writes = 0;
    orva::valuetree::PropertyListener counter;
    // Listens synchronously, so each write to the property is counted at the moment it happens.
    counter.setCallback (p->getValueTree(), { ids::Bypassed }, orva::valuetree::AsyncMode::Synchronously,
                         [&] (const juce::Identifier&, const juce::var&) { ++writes; });
    // Registering may already call the callback, so the writes are counted from this value on.
    const int atRegistration = writes;

    // Two equal requests before a tick end in a single write, as the count below shows.
    p->setBypassed (true);
    p->setBypassed (true);
    EXPECT_FALSE (p->isBypassed()) << "the tree leads";
    tick();
    EXPECT_TRUE (p->isBypassed());
    EXPECT_EQ (writes - atRegistration, 1);

    // A write from anywhere else is read at once.
    p->getValueTree().setProperty (ids::Bypassed, false, nullptr);
    EXPECT_FALSE (p->isBypassed());

    // Taken back before the tick: the last call holds.
    p->setBypassed (true);
    // This asks for what the tree already holds. If it were dropped as no change, the earlier
    // request would still be pending and the tick would bypass the node.
    p->setBypassed (false);
    tick();
    EXPECT_FALSE (p->isBypassed()) << "the change taken back was applied";
}

TEST_F (NodeParameters, BypassAndStoredValueArriveWhileTheInterfaceUpdaterIsSuspended)
{
    // Without an editor the plug-in suspends the interface updater: what the
    // audio hears and what a saved preset keeps must not wait for an editor.
    auto* n = restore (node ("container.chain", "root", { probe ("p", 1.0, 1) }));
    auto* p = find (n, "p");
    auto* parameter = p->getParameter (0);
    ASSERT_NE (parameter, nullptr);

    auto* interfaceUpdater = controller.getGlobalUIUpdater();
    // From here on only the other updater can deliver the changes.
    interfaceUpdater->suspendTimer (true);

    // Posted from another thread, as a script's control callback does.
    std::thread scriptThread ([&]
    {
        p->setBypassed (true);
        parameter->setValue (0.4);
        parameter->storeValueAsync();
    });
    // Both requests are posted once the thread has ended, so the waits below cover only their way
    // to the message thread.
    scriptThread.join();

    // Runs the message loop instead of calling tick(), which would call the suspended updater by
    // hand and hide a change that depends on it.
    EXPECT_TRUE (pumpUntil ([&] { return p->isBypassed(); }, 5000)) << "the bypass reached the tree";
    EXPECT_TRUE (pumpUntil ([&] { return (double) parameter->getValueTree()[ids::Value] == 0.4; }, 5000)) << "the value was stored";
    // Still suspended, so neither change arrived because something had resumed the interface
    // updater.
    EXPECT_TRUE (interfaceUpdater->isSuspended());
    interfaceUpdater->suspendTimer (false);
}

TEST_F (NodeParameters, BoxesInTheEditorAndExportNames)
{
    auto folded = probe ("folded");
    // Set on the tree before the network is built, so the node starts out folded.
    folded.setProperty (ids::Folded, true, nullptr);
    auto* n = restore (node ("container.chain", "root", {
        probe ("none"), probe ("three", 1.0, 3), probe ("eight", 1.0, 8), probe ("seven", 1.0, 7), folded,
        node ("container.chain", "serial", { probe ("s1"), probe ("s2") }),
        node ("container.split", "parallel", { probe ("q1"), probe ("q2") }),
        node ("container.split", "emptySplit") }));

    // For "serial" the height is 58 + 2 * (44 + 10) + 24 = 190, as each child adds its own height
    // and a gap of 10. For "parallel" the widths add up instead, 276 + 276 with three gaps of 10 =
    // 582, and the height counts one child.
    const struct { const char* id; int width, height; } boxes[] = {
        { "none", 276, 44 }, { "three", 320, 110 }, { "eight", 420, 176 }, { "seven", 0, 0 }, { "folded", 128, 24 },
        // two probe boxes of 276 x 44 stacked and side by side
        { "serial", 296, 58 + 2 * (44 + 10) + 24 }, { "parallel", 10 + 276 + 10 + 276 + 10, 58 + 44 + 34 }, { "emptySplit", 138, 92 },
    };

    for (const auto& b : boxes)
    {
        // The position passed in is arbitrary, as only the size of the result is compared.
        const auto r = find (n, b.id)->getPositionInCanvas ({ 5, 7 });
        EXPECT_EQ (r.getWidth(), b.width) << b.id;
        EXPECT_EQ (r.getHeight(), b.height) << b.id;
    }

    auto* none = find (n, "none");
    EXPECT_EQ (none->getExportTypeName(), "meta::probe");
    // One entry under ModulationTargets is enough to change the export name, which is read again
    // from the same node without a rebuild.
    none->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr).appendChild (juce::ValueTree ("Connection"), nullptr);
    EXPECT_EQ (none->getExportTypeName(), "wrap::mod<meta::probe>");
}

} // namespace
} // namespace orva::test
