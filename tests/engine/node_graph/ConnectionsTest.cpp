// Connections: the converters, a container's macro parameters driving
// parameters and bypasses through their connections, modulation sources
// sending to their targets, the expressions of both, and what stored
// networks keep of them.

#include "tests/engine/node_graph/NetworkRig.h"

#include <cmath>

#include "engine/node_graph/Connections.h"

namespace orva::test
{
namespace
{

using nodeloom::ConnectionBase;
using nodeloom::DspNetwork;
using MacroParameter = nodeloom::NodeContainer::MacroParameter;

/** A macro parameter "Macro" (min..max) of the container, with these connection trees. */
juce::ValueTree withMacro (juce::ValueTree container, double min, double max, std::initializer_list<juce::ValueTree> connections = {})
{
    // A ValueTree is a counted handle, so the container passed in is changed in place and the
    // returned tree is that same node. Value starts at min, which leaves a freshly built macro at
    // the low end of its range.
    juce::ValueTree p (ids::Parameter), list (ids::Connections);
    p.setProperty (ids::ID, "Macro", nullptr);
    p.setProperty (ids::MinValue, min, nullptr);
    p.setProperty (ids::MaxValue, max, nullptr);
    p.setProperty (ids::Value, min, nullptr);

    // The list keeps the order of the arguments. Tests rely on it when they pick a connection by
    // index, as with getConnection (3) for P3. A tree can have one parent at a time, so the
    // connections handed in must not already sit in another list.
    for (const auto& c : connections)
        list.appendChild (c, nullptr);

    p.appendChild (list, nullptr);
    container.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return container;
}

// A stored connection tree with SetValue as its operation. Limits with min above max are allowed
// and stand for an inverted connection; the "Inverted" mark is not set here, so a test that wants
// it stored passes it in `more`.
juce::ValueTree connection (const juce::String& nodeId, const juce::String& parameterId, double min = 0.0, double max = 1.0,
                            std::initializer_list<std::pair<const char*, juce::var>> more = {})
{
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);
    c.setProperty (ids::MinValue, min, nullptr);
    c.setProperty (ids::MaxValue, max, nullptr);
    c.setProperty (ids::OpType, "SetValue", nullptr);

    // Applied last, so an entry here replaces a default set above: { "OpType", "Multiply" }
    // overwrites "SetValue".
    for (const auto& [id, value] : more)
        c.setProperty (id, value, nullptr);

    return c;
}

/** Texts of the script errors reported while it lives. */
struct Reports
{
    // The list is static and outlives the object, so it is emptied first; otherwise texts of an
    // earlier test would be counted. There is one observer slot, which the destructor clears, so
    // two of these objects must not overlap.
    Reports()
    {
        texts().clear();
        ScriptingObject::setReportObserver ([] (const juce::String& t) { texts().add (t); });
    }

    ~Reports() { ScriptingObject::setReportObserver (nullptr); }

    // Static, because the observer lambda captures nothing and has no object to write to.
    static juce::StringArray& texts()
    {
        static juce::StringArray t;
        return t;
    }
};

// The fixture's helpers find nodes and parameters by id at each call instead of keeping pointers,
// which lets the tests rename, move and delete nodes in between.
struct Connections : public NetworkRig
{
    DspNetwork* build (const juce::ValueTree& root)
    {
        auto* n = restore (root);
        EXPECT_NE (n, nullptr);

        // EXPECT with a check of its own, since gtest's ASSERT macros return without a value and
        // can't be used in a function that returns a pointer.
        if (n != nullptr)
            n->prepareToPlay (sampleRate, blockSize);

        return n;
    }

    // The container must exist, as the result of the lookup is dereferenced. The cast yields null
    // when its "Macro" isn't a container's macro parameter, which callers can assert on.
    static MacroParameter* macro (DspNetwork* n, const char* container = "root")
    {
        return dynamic_cast<MacroParameter*> (n->findNodeById (container)->getParameter ("Macro"));
    }

    static nodeloom::NodeBase::Parameter* parameter (DspNetwork* n, const char* nodeId, int index = 0)
    {
        return n->findNodeById (nodeId)->getParameter (index);
    }
};

TEST_F (Connections, TheConvertersMapAsTheirTableSays)
{
    // The rows sit mostly on the limits. Gains of 1e-9 and below stop at -100 dB, where the plain
    // formula would give -180 dB for 1e-9, and -100 dB or less is a gain of exactly 0.
    // SubtractFromOne limits its result to 0..1: 1 - 1.5 = -0.5 becomes 0.
    struct { const char* id; double input, output; } table[] = {
        { "Decibel2Gain", -100.0, 0.0 }, { "Decibel2Gain", -120.0, 0.0 }, { "Decibel2Gain", 0.0, 1.0 },
        { "Gain2Decibel", 0.0, -100.0 }, { "Gain2Decibel", -1.0, -100.0 }, { "Gain2Decibel", 1.0, 0.0 }, { "Gain2Decibel", 1e-9, -100.0 },
        { "WetAmount", 0.0, -100.0 }, { "SubtractFromOne", 1.5, 0.0 }, { "SubtractFromOne", -0.5, 1.0 },
        { "DryAmount", 0.0, 0.0 }, { "DryAmount", 1.0, -100.0 }, { "DryAmount", 2.0, -100.0 },
    };

    for (const auto& t : table)
    {
        auto f = ConnectionBase::getConverterFunction (t.id);
        ASSERT_NE (f, nullptr) << t.id;
        EXPECT_NEAR (f (t.input), t.output, 1e-12) << t.id << " of " << t.input;
    }

    // A null function means that there is nothing to convert. "Identity" gets the same answer as
    // an unknown name, so callers must test the function before calling it.
    for (auto* none : { "Identity", "", "NoSuchConverter" })
        EXPECT_EQ (ConnectionBase::getConverterFunction (none), nullptr) << none;

    // The second argument is the type to fall back on when the text names none.
    EXPECT_EQ (ConnectionBase::opTypeFromText ("Subtract", ConnectionBase::Multiply), ConnectionBase::Multiply) << "left in force";

    // The identity range (whatever its step) passes values unquantised.
    double got = -1.0;
    auto cb = ConnectionBase::createRangeCallback ({ 0.0, 1.0, 0.25 }, false, [&] (double v) { got = v; });
    // Snapping to the step of 0.25 would turn 0.3 into 0.25, hence the exact comparison. The start
    // value of -1 shows up a callback that never passes its value on.
    cb (0.3);
    EXPECT_EQ (got, 0.3);
}

TEST_F (Connections, AMacroDrivesItsTargetsThroughRangesInversionConvertersAndExpressions)
{
    // The probe's parameters P0..P4 take the values as they come.
    auto* n = build (withMacro (node ("container.chain", "root", { probe ("p", 1.0, 5) }), 0.0, 10.0, {
        connection ("p", "P0", 100.0, 200.0),
        connection ("p", "P1", 200.0, 100.0, { { "Inverted", true } }), // as the inversion check stores it
        connection ("p", "P2", 0.0, 1.0, { { "Converter", "Decibel2Gain" } }),
        connection ("p", "P3", 0.0, 1.0, { { "Expression", "input * 2" } }),
        connection ("p", "P4", 1.0, 0.0, { { "Converter", "SubtractFromOne" }, { "Inverted", true } }) }));
    auto* m = macro (n);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getNumConnections(), 5);

    // Converters and expressions get the macro's value normalised to 0..1, and their result goes
    // out without the connection's range. At 5 of 0..10 that is 0.5: P0 is 100 + 0.5 * 100 = 150,
    // P2 is 0.5 dB = 10^(0.5 / 20) = 10^0.025, P3 is 0.5 * 2 = 1. At 10, P3 gets 2.0 although its
    // MaxValue is 1.
    struct { double macroValue, p0, p1, p2, p3, p4; } table[] = {
        { 5.0, 150.0, 150.0, std::pow (10.0, 0.025), 1.0, 0.5 },
        { 10.0, 200.0, 100.0, std::pow (10.0, 0.05), 2.0, 0.0 },
        { 0.0, 100.0, 200.0, 1.0, 0.0, 1.0 },
        { 20.0, 200.0, 100.0, std::pow (10.0, 0.05), 2.0, 0.0 }, // beyond the macro's range: its end
    };

    for (const auto& t : table)
    {
        SCOPED_TRACE (t.macroValue);
        m->setValue (t.macroValue);
        EXPECT_NEAR (parameter (n, "p", 0)->getValue(), t.p0, 1e-9);
        EXPECT_NEAR (parameter (n, "p", 1)->getValue(), t.p1, 1e-9) << "inverted: MinValue above MaxValue";
        EXPECT_NEAR (parameter (n, "p", 2)->getValue(), t.p2, 1e-9);
        EXPECT_NEAR (parameter (n, "p", 3)->getValue(), t.p3, 1e-9) << "the expression doubles the normalised value";
        EXPECT_NEAR (parameter (n, "p", 4)->getValue(), t.p4, 1e-9) << "SubtractFromOne ignores the inversion";
    }

    // Edited limits: the inversion check follows them.
    auto p0 = m->getConnectionTree().getChild (0);
    p0.setProperty (ids::MinValue, 300.0, nullptr);
    // Tree listeners are called within setProperty, so the mark can be read at once, without a
    // tick.
    EXPECT_TRUE ((bool) p0[ids::Inverted]);
    m->setValue (10.0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 200.0, 1e-9) << "300 .. 200 inverted";

    // An expression that doesn't compile: reported, the target gets the value unchanged.
    const Reports reports;
    // The expression is compiled during this edit, so the observer has to be in place before it.
    m->getConnectionTree().getChild (3).setProperty (ids::Expression, "input *", nullptr);
    ASSERT_FALSE (Reports::texts().isEmpty());
    EXPECT_TRUE (Reports::texts()[0].contains ("Line 1: ")) << Reports::texts()[0];
    EXPECT_TRUE (m->getConnection (3)->getExpressionError().startsWith ("Line 1: ")) << m->getConnection (3)->getExpressionError();
    // The macro is at half its range. The former "input * 2" would give 1.0, so 0.5 shows that it
    // was dropped along with the failed edit.
    m->setValue (5.0);
    EXPECT_NEAR (parameter (n, "p", 3)->getValue(), 0.5, 1e-9);

    // Only one expression: a second statement is no expression.
    m->getConnectionTree().getChild (3).setProperty (ids::Expression, "input; return 5", nullptr);
    // At the top of the range the unchanged value is 1.0; had the second statement run, the target
    // would show 5.
    m->setValue (10.0);
    EXPECT_NEAR (parameter (n, "p", 3)->getValue(), 1.0, 1e-9);
}

TEST_F (Connections, OpTypesShareAParameterAndAChangeResetsItsTermsOnEveryVoice)
{
    // Both connections of the one macro lead to P0: the first sets its value, the second
    // multiplies it. At 0.5 the first gives 0.5 and the second 0.5 * 4 = 2, so the modulated value
    // is 1.0.
    auto* n = build (withMacro (node ("container.chain", "root", { probe ("p", 1.0, 1) }), 0.0, 1.0, {
        connection ("p", "P0", 0.0, 1.0), connection ("p", "P0", 0.0, 4.0, { { "OpType", "Multiply" } }) }));
    auto* m = macro (n);
    auto* p = parameter (n, "p");
    m->setValue (0.5);
    EXPECT_NEAR (p->getModValue(), 0.5 * 2.0, 1e-9) << "(value + add) * multiply";
    EXPECT_EQ (m->getOpTypeForParameter (p), "SetValue");

    // Every voice of a polyphonic parameter: add 0, multiply 1.
    auto& values = p->getValues();

    // Taken by reference, so the stores reach the parameter itself. 3 and 7 differ from the
    // neutral 0 and 1, which makes a voice that the reset skipped visible.
    for (auto& v : values)
    {
        v.addValue.store (3.0);
        v.multiplyValue.store (7.0);
    }

    // Changing the type must clear what the old type left behind: a multiply term that nobody
    // updates any more would go on scaling the parameter.
    m->getConnectionTree().getChild (1).setProperty (ids::OpType, "SetValue", nullptr);

    for (auto& v : values)
    {
        ASSERT_EQ (v.addValue.load(), 0.0);
        ASSERT_EQ (v.multiplyValue.load(), 1.0);
    }

    // addParameterTarget twice: one connection.
    const auto before = m->getConnectionTree().getNumChildren();
    auto* probeNode = n->findNodeById ("p");
    // P0 is already a target of this macro, so neither call adds an entry and both return the same
    // object.
    EXPECT_EQ (m->addParameterTarget (p).getObject(), m->addParameterTarget (p).getObject());
    EXPECT_EQ (m->getConnectionTree().getNumChildren(), before);
    EXPECT_NE (probeNode, nullptr);
}

TEST_F (Connections, ABypassConnectionsDefaultWindowSwitchesAtHalfTheMacro)
{
    auto* n = build (withMacro (node ("container.chain", "root", { probe ("p") }), 0.0, 1.0));
    auto* target = n->findNodeById ("p");
    // The source is named by a description object holding the container's ID and the macro's
    // ParameterId; the target's tree then records the pair as "root.Macro".
    juce::DynamicObject::Ptr description (new juce::DynamicObject());
    description->setProperty (ids::ID, "root");
    description->setProperty (ids::ParameterId, "Macro");
    MacroParameter::connectToBypass (target, juce::var (description.get()));
    EXPECT_EQ (target->getValueTree()["DynamicBypass"].toString(), "root.Macro");

    auto* m = macro (n);
    ASSERT_EQ (m->getNumConnections(), 1);

    // A value inside the window lets the node run, one outside bypasses it; 0.5 itself is inside.
    // The last row returns to 0.0 to test switching back after the node has run.
    struct { double value; bool bypassed; } table[] = { { 0.49, true }, { 0.5, false }, { 1.0, false }, { 0.0, true } };

    for (const auto& t : table)
    {
        m->setValue (t.value);
        // The bypass state is read after a tick, unlike parameter values, which the other tests
        // read straight after setValue.
        tick();
        EXPECT_EQ (target->isBypassed(), t.bypassed) << t.value;
    }

    // Inverted (the limits exchanged, the check marks it): runs below 0.5.
    auto window = m->getConnectionTree().getChild (0);
    window.setProperty (ids::MinValue, 1.1, nullptr);
    window.setProperty (ids::MaxValue, 0.5, nullptr);
    // With 1.1 as MinValue and 0.5 as MaxValue the window still spans 0.5..1.1, but its meaning is
    // reversed: 0.2 lies outside and runs, 0.7 lies inside and is bypassed.
    ASSERT_TRUE ((bool) window[ids::Inverted]);
    m->setValue (0.2);
    tick();
    EXPECT_FALSE (target->isBypassed());
    m->setValue (0.7);
    tick();
    EXPECT_TRUE (target->isBypassed());

    // Removing it takes "DynamicBypass" away.
    m->getConnectionTree().removeAllChildren (nullptr);
    // The connection is in the macro's list and the property on the target node, so removing the
    // one has to clean up the other.
    EXPECT_FALSE (target->getValueTree().hasProperty ("DynamicBypass"));
}

TEST_F (Connections, StoredConnectionsToNodesBuiltLaterSurviveAndDeadOnesGo)
{
    // The first container's macro drives a node of the container after it.
    auto first = withMacro (node ("container.chain", "first", { probe ("inner", 1.0, 1) }), 0.0, 1.0, {
        connection ("later", "P0", 0.0, 10.0), connection ("missing", "P0"), connection ("inner", "P0", 0.0, 2.0) });
    // "first" comes before "second", so its macro can name a node that is not built yet. An
    // unknown id can therefore be judged dead only once the whole network stands.
    auto tree = node ("container.chain", "root", { first, node ("container.chain", "second", { probe ("later", 1.0, 1) }) });
    auto* n = build (tree);
    auto* m = macro (n, "first");
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getNumConnections(), 2);
    EXPECT_EQ (m->getConnectionTree().getNumChildren(), 2) << "the missing node's connection went, not the later one's";

    // Half the macro gives 5 in 0..10 and 1 in 0..2, so each surviving connection has kept its own
    // range.
    m->setValue (0.5);
    EXPECT_NEAR (parameter (n, "later")->getValue(), 5.0, 1e-9);
    EXPECT_NEAR (parameter (n, "inner")->getValue(), 1.0, 1e-9);

    // Saved and restored: both still drive their targets, and they take the macro's value.
    juce::ValueTree state ("Processor");
    holder->saveNetworks (state);
    // Restored from a copy, so the new network does not share its tree with the saved state.
    auto* again = restore ({ state.getChildWithName (ids::Networks).getChild (0).createCopy() });
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (macro (again, "first")->getNumConnections(), 2);
    // The 0.5 set above is not in the saved tree: Value there is still the 0.0 from withMacro,
    // which maps to 0.0 on the target.
    EXPECT_NEAR (parameter (again, "later")->getValue(), 0.0, 1e-9) << "the stored macro value";
    macro (again, "first")->setValue (1.0);
    EXPECT_NEAR (parameter (again, "later")->getValue(), 10.0, 1e-9);

    // Moving a target node keeps its connection; deleting one takes it away.
    again->findNodeById ("later")->setParent (juce::var ("first"), -1);
    EXPECT_EQ (macro (again, "first")->getConnectionTree().getNumChildren(), 2) << "moved";
    auto innerTree = again->findNodeById ("inner")->getValueTree();
    // Taking the tree out of its parent is what deletes a node here. The macro's list has to drop
    // the connection, whereas the move above had to leave it alone.
    innerTree.getParent().removeChild (innerTree, nullptr);
    EXPECT_EQ (macro (again, "first")->getConnectionTree().getNumChildren(), 1) << "deleted";
    macro (again, "first")->setValue (0.5);
    EXPECT_NEAR (parameter (again, "later")->getValue(), 5.0, 1e-9) << "the moved node's connection works";
}

TEST_F (Connections, AParameterAConnectionKeepsPastItsNodeReachesNothing)
{
    auto* n = build (withMacro (node ("container.chain", "root", { node ("container.chain", "inner"), node ("core.gain", "gain") }),
                                0.0, 1.0, { connection ("gain", "Gain", -100.0, 0.0) }));
    auto* m = macro (n);
    ASSERT_EQ (m->getNumConnections(), 1);

    // Moved first (its connection stays), then taken out and released.
    n->findNodeById ("gain")->setParent (juce::var ("inner"), -1);
    // Fetched while the node can still be found by its id; the handle keeps the tree alive after
    // the node is gone.
    auto gainTree = n->findNodeById ("gain")->getValueTree();
    gainTree.getParent().removeChild (gainTree, nullptr);
    // Asserted, because the calls below prove something only if the node has really been released.
    ASSERT_TRUE (n->removeUnusedNode ("gain"));
    EXPECT_EQ (n->findNodeById ("gain"), nullptr);

    // A released node has no value to read back, so the test is that these calls return normally.
    // The macro starts at 0, which makes both of them real changes.
    m->setValue (0.5);
    m->setValue (1.0);
    SUCCEED() << "no call reached the released gain";
}

TEST_F (Connections, AModulationSourceScalesItsValueIntoEachTargetAndRecordsWhatItSent)
{
    auto* n = build (node ("container.chain", "root", { node ("core.peak", "peak"), probe ("p", 1.0, 2) }));
    auto* source = dynamic_cast<nodeloom::ModulationSourceNode*> (n->findNodeById ("peak"));
    ASSERT_NE (source, nullptr);

    // Returns the handle of the live connection tree, so later edits to `normal` and `inverted`
    // act on the running target. The limits are set after the target has been added.
    const auto addTarget = [&] (int index, double min, double max)
    {
        auto* t = dynamic_cast<ConnectionBase*> (source->addModulationTarget (parameter (n, "p", index)).getObject());
        EXPECT_NE (t, nullptr);
        auto tree = t->getConnectionTree();
        tree.setProperty (ids::MinValue, min, nullptr);
        tree.setProperty (ids::MaxValue, max, nullptr);
        return tree;
    };

    auto normal = addTarget (0, 0.0, 10.0);
    auto inverted = addTarget (1, 10.0, 0.0);
    dispatchWaitingMessages();
    EXPECT_EQ (source->getNumTargets(), 2);
    EXPECT_TRUE ((bool) parameter (n, "p", 0)->getValueTree()[ids::ModulationTarget]);
    EXPECT_EQ (source->addModulationTarget (parameter (n, "p", 0)).getObject(), source->getTarget (0)) << "the one there is";

    // The second argument is the number of samples the value stands for. It is 0 where only the
    // targets matter.
    source->sendValueToTargets (1.4, 0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 10.0, 1e-9) << "limited to 1, mapped to 0..10";
    EXPECT_NEAR (parameter (n, "p", 1)->getValue(), 0.0, 1e-9) << "inverted";

    // An expression over the limited value; a failing one leaves it in force; empty removes it.
    normal.setProperty (ids::Expression, "input * 3", nullptr);
    // 0.5 * 3 = 1.5 arrives as it is: the expression takes the place of the 0..10 mapping, which
    // would give 5.
    source->sendValueToTargets (0.5, 0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 1.5, 1e-9);
    normal.setProperty (ids::Expression, "input +", nullptr);
    // Still 1.5. A modulation target keeps its last working expression, unlike a macro's
    // connection, which then passes its value unchanged.
    source->sendValueToTargets (0.5, 0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 1.5, 1e-9);
    normal.setProperty (ids::Expression, "", nullptr);
    source->sendValueToTargets (0.5, 0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 5.0, 1e-9);

    // Unscaled: as it is.
    source->setScaleModulationValue (false);
    // 42 gets past both the limit of 1 and the 0..10 range.
    source->sendValueToTargets (42.0, 0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 42.0, 1e-9);

    // A disabled target gets nothing.
    normal.setProperty (ids::Enabled, false, nullptr);
    source->sendValueToTargets (7.0, 0);
    EXPECT_NEAR (parameter (n, "p", 0)->getValue(), 42.0, 1e-9);

    // The ring buffer: 380 values for 512 samples at 44.1 kHz, at least one for one sample.
    juce::AudioSampleBuffer analysis (1, nodeloom::ModulationSourceNode::ringBufferSize);
    // Preparing again starts a new ring buffer, so nothing sent before is counted below.
    n->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (source->fillAnalysisBuffer (analysis), 0);
    EXPECT_EQ (analysis.getMagnitude (0, 0, analysis.getNumSamples()), 0.0f) << "a new buffer is silent";
    source->sendValueToTargets (0.25, 512);
    EXPECT_EQ (source->fillAnalysisBuffer (analysis), 380);
    // A fill returns what has come in since the last one, hence 1 and not 381. 380 values for 512
    // samples is about 0.74 per sample, so a single sample would be lost without the minimum of
    // one.
    source->sendValueToTargets (0.25, 1);
    EXPECT_EQ (source->fillAnalysisBuffer (analysis), 1);

    // Renaming the target node: the target follows; deleting it takes the target and the mark.
    auto* target = n->findNodeById ("p");
    target->getValueTree().setProperty (ids::ID, "q", nullptr);
    // The connection stores its target by id, so the stored id must change with the node.
    // Otherwise the lookup during the next prepareToPlay would search for "p" and find nothing.
    EXPECT_EQ (inverted[ids::NodeId].toString(), "q");
    n->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (source->getNumTargets(), 2) << "found again by its new id";

    // Both trees are fetched before the deletion, as "q" can't be looked up afterwards. The mark
    // is then checked on the removed parameter's own tree.
    auto parameterTree = parameter (n, "q", 1)->getValueTree();
    auto targetTree = target->getValueTree();
    targetTree.getParent().removeChild (targetTree, nullptr);
    EXPECT_EQ (source->getModulationTargetTree().getNumChildren(), 0);
    EXPECT_FALSE (parameterTree.hasProperty (ids::ModulationTarget));
}

TEST_F (Connections, TheConnectionObjectsScriptMethods)
{
    auto* n = build (withMacro (node ("container.chain", "root", { probe ("p", 1.0, 1) }), 0.0, 1.0));
    auto* m = macro (n);
    auto* p = parameter (n, "p");

    // From a description or a text: the macro parameter named, one connection.
    auto byText = p->addConnectionFrom ("root.Macro");
    // The text is the container's id and the parameter's id with a dot between them. The call is
    // made on the target, yet the new connection goes into the macro's list, as the count below
    // shows.
    auto* c = dynamic_cast<ConnectionBase*> (byText.getObject());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getConnectionTree()[ids::Converter].toString(), "Identity");
    EXPECT_EQ (m->getConnectionTree().getNumChildren(), 1);
    EXPECT_EQ (c->getLastValue(), 0.0);
    EXPECT_FALSE (c->isModulationTarget());
    EXPECT_TRUE (c->targetExists());

    // Created only now, so that the count of 1 covers the failing call alone. An unknown source
    // gives a void result and a single report.
    const Reports reports;
    EXPECT_TRUE (p->addConnectionFrom ("nothing.Here").isVoid());
    EXPECT_EQ (Reports::texts().size(), 1);
}

} // namespace
} // namespace orva::test
