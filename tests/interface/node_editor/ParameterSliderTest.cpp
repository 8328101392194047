// The knobs of the graph editor bound to the nodes of a network in a test
// engine: the tree drives the knob, macro connections and modulation lock
// it or leave it, the pointer (xdotool) turns the gain knob and the change is
// heard and kept in the saved network; the macro knob's connect mode and
// removal; the drawn knob against its stored screenshot.

#include "tests/engine/node_graph/NetworkRig.h"

#include <cmath>

#include "engine/node_graph/CoreNodes.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/MacroParameterSlider.h"
#include "interface/node_editor/ParameterSlider.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva::test
{
namespace
{

using nodeloom::MacroParameterSlider;
using nodeloom::ParameterSlider;
using MacroParameter = nodeloom::NodeContainer::MacroParameter;

/** A macro parameter "Macro" 0..1 of the container, with these connections. */
juce::ValueTree withMacro (juce::ValueTree container, std::initializer_list<juce::ValueTree> connections = {})
{
    // ValueTree is a handle to shared data, so the macro is added to the caller's container itself
    // and the returned handle refers to that same tree. A tree can have only one parent, so each
    // connection passed in must be a fresh one that isn't already part of another list.
    juce::ValueTree p (ids::Parameter), list (ids::Connections);
    p.setProperty (ids::ID, "Macro", nullptr);
    p.setProperty (ids::MinValue, 0.0, nullptr);
    p.setProperty (ids::MaxValue, 1.0, nullptr);
    p.setProperty (ids::Value, 0.0, nullptr);

    for (const auto& c : connections)
        list.appendChild (c, nullptr);

    p.appendChild (list, nullptr);
    // The macro goes after any parameters the container already has. The tests address it both by
    // the name "Macro" and as index 0 of the root, so a parameter added to the root ahead of it
    // would break the index lookups.
    container.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
    return container;
}

// Describes a connection to the "Gain" parameter of the node "gain" over -100..0, with the given
// op type. Each call makes a new parentless tree, which lets a test append one again after
// removing the previous one.
juce::ValueTree gainConnection (const juce::String& opType)
{
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "gain", nullptr);
    c.setProperty (ids::ParameterId, "Gain", nullptr);
    c.setProperty (ids::MinValue, -100.0, nullptr);
    c.setProperty (ids::MaxValue, 0.0, nullptr);
    c.setProperty (ids::OpType, opType, nullptr);
    return c;
}

/** RMS of the block's channels in dB. */
double levelDb (const juce::AudioSampleBuffer& b)
{
    // Gathers the squares of all samples over all channels. Dividing by channels times samples
    // gives the mean square, not its root.
    double sum = 0.0;

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);

    // 10 * log10 of the mean square equals 20 * log10 of the RMS, so no square root is needed: a
    // constant 0.25 has mean square 0.0625 and gives about -12.04 dB. The floor of 1.0e-30 makes
    // silence read as -300 dB instead of minus infinity.
    return 10.0 * std::log10 (juce::jmax (1.0e-30, sum / (b.getNumChannels() * b.getNumSamples())));
}

/** Counts the notifications a slider sends to its listeners. */
struct ChangeCounter : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++changes; }
    int changes = 0;
};

struct ParameterKnob : public NetworkRig
{
    /** root{gain, probe p (one parameter)}, the root with a macro of these connections; gain at -12 dB. */
    nodeloom::DspNetwork* build (std::initializer_list<juce::ValueTree> connections = {})
    {
        // Each call replaces the network, so node and parameter pointers taken before it must be
        // fetched again. The connection trees become part of the new root and can't be reused for
        // a second build.
        auto root = withMacro (node ("container.chain", "root", { node ("core.gain", "gain"), probe ("p", 1.0, 1) }), connections);
        network = restore (root);

        if (network != nullptr)
        {
            network->prepareToPlay (sampleRate, blockSize);
            // The value is written to the tree, not set on the parameter, so a knob made right
            // afterwards may still show something else. Tests that depend on -12 on the knob wait
            // for it with pumpUntil.
            gainTree().setProperty (ids::Value, -12.0, nullptr);
        }

        return network;
    }

    // These accessors look everything up anew on each call, so they keep working after another
    // build(). They dereference the network without a check, which is why the tests assert that
    // build() returned non-null first.
    nodeloom::NodeBase* gain() const { return network->findNodeById ("gain"); }
    nodeloom::NodeBase* root() const { return network->findNodeById ("root"); }
    juce::ValueTree gainTree() const { return gain()->getParameter (0)->getValueTree(); }
    // Null once the macro parameter has been removed from the root, as well as when the parameter
    // found is of another type.
    MacroParameter* macro() const { return dynamic_cast<MacroParameter*> (root()->getParameter ("Macro")); }

    /** The gain node's level in dB after half a second of a constant 1. */
    double renderedLevel (nodeloom::DspNetwork* n)
    {
        TestBlock b (2, blockSize, 1.0f);

        // The cast applies before the division, so this counts whole blocks in half a second: at
        // 44100 Hz and 512 samples, 22050 / 512 gives 43. A block longer than half a second would
        // give no passes, and the untouched block of ones would be measured as 0 dB.
        for (int i = 0; i < (int) (0.5 * sampleRate) / blockSize; ++i)
        {
            // The block is processed in place, so every pass needs new ones as input. Feeding the
            // output back would apply the gain again, for instance -12 dB and then -24 dB.
            TestBlock fresh (2, blockSize, 1.0f);
            n->process (fresh.block);
            // Only the last block survives to be measured, so a level that is still settling in
            // the first blocks doesn't affect the result.
            b.buffer.makeCopyOf (fresh.buffer);
        }

        return levelDb (b.buffer);
    }

    nodeloom::DspNetwork* network = nullptr;
};

TEST_F (ParameterKnob, TheTreesValueAndRangeReachTheKnobAndNothingGoesBack)
{
    ASSERT_NE (build(), nullptr);
    auto* p = network->findNodeById ("p");
    auto pTree = p->getParameter (0)->getValueTree();
    pTree.setProperty (ids::Value, 0.25, nullptr);

    ParameterSlider knob (p, 0);
    ChangeCounter counter;
    knob.addListener (&counter);
    EXPECT_EQ (knob.getName(), "P0");
    EXPECT_EQ (knob.getNode(), p);
    EXPECT_EQ (knob.parameterToControl.get(), p->getParameter (0));

    // Tree changes reach the knob through the message loop, so the test polls for up to five
    // seconds instead of reading at once. The interval is awaited along with the value because the
    // text below depends on it: a step of 0.0001 prints four decimals.
    ASSERT_TRUE (pumpUntil ([&] { return knob.getValue() == 0.25 && knob.getInterval() == 0.0001; }, 5000)) << knob.getValue();
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "0.2500") << "the digits of the step the tree stores";
    EXPECT_FALSE (knob.isMouseButtonDown());

    pTree.setProperty (ids::Value, 0.75, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return knob.getValue() == 0.75; }, 5000));
    EXPECT_EQ (counter.changes, 0) << "a value from the tree is shown only";
    EXPECT_FALSE (p->getParameter (0)->isStorePending()) << "and never travels back to the parameter";

    // The range follows the tree, read as every range of the network is.
    struct RangeCase { double min, max, start, end; };

    // A reversed range is put in order (1..0 becomes 0..1), an empty one gets a width of 0.01
    // (2..2 becomes 2..2.01) and a normal one stays as it is. The normal one has to come last,
    // because 4.0 is set on the knob afterwards and would be limited by either of the others.
    for (const auto& c : { RangeCase { 1.0, 0.0, 0.0, 1.0 }, RangeCase { 2.0, 2.0, 2.0, 2.01 }, RangeCase { -10.0, 10.0, -10.0, 10.0 } })
    {
        // The two ends are written one after the other, so the knob may pass through a mixed
        // range, such as the new minimum with the old maximum. Only the final pair is awaited,
        // with a small tolerance for floating point.
        pTree.setProperty (ids::MinValue, c.min, nullptr);
        pTree.setProperty (ids::MaxValue, c.max, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob.getMinimum() - c.start) < 1.0e-9 && std::abs (knob.getMaximum() - c.end) < 1.0e-9; }, 5000))
            << c.min << ".." << c.max << " gave " << knob.getMinimum() << ".." << knob.getMaximum();
    }

    // The stored 0.75 lies outside 2..2.01, so the knob has to move its own value to fit. That
    // move must stay silent, or merely editing a range would overwrite the parameter.
    EXPECT_EQ (counter.changes, 0) << "a value limited to a new range is not sent either";
    EXPECT_FALSE (p->getParameter (0)->isStorePending());

    // Turned: the parameter takes the value and the tree keeps it on the updater's tick.
    knob.setValue (4.0, juce::sendNotificationSync);
    // The synchronous notification has already reached the parameter when setValue returns, while
    // the tree is still behind. The pending flag marks that gap until the tick writes the value
    // out.
    EXPECT_EQ (p->getParameter (0)->getValue(), 4.0);
    EXPECT_TRUE (p->getParameter (0)->isStorePending());
    tick();
    EXPECT_EQ ((double) pTree[ids::Value], 4.0);
    // The counter is declared after the knob and is therefore destroyed before it. Without this
    // call the knob would be left with a pointer to a dead listener.
    knob.removeListener (&counter);
}

TEST_F (ParameterKnob, ValueNamesAreTheTextsOfTheirIndexes)
{
    ASSERT_NE (build(), nullptr);
    auto* p = network->findNodeById ("p");
    p->getParameter (0)->setValueNames ({ "Off", "On" });
    ParameterSlider knob (p, 0);

    struct TextCase { double value; const char* text; };

    // The value is cut down to a whole index, so 1.7 still reads as index 1, "On". With two names
    // the valid indexes are 0 and 1; 2.0 and -1.0 fall outside and give an empty text.
    for (const auto& c : { TextCase { 0.0, "Off" }, TextCase { 1.0, "On" }, TextCase { 1.7, "On" }, TextCase { 2.0, "" }, TextCase { -1.0, "" } })
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text) << c.value;

    EXPECT_EQ (knob.getValueFromText ("On"), 1.0);
    EXPECT_EQ (knob.getValueFromText ("Off"), 0.0);
    EXPECT_EQ (knob.getValueFromText ("0.5"), 0.5) << "a word that names no value is read as a number";

    // The parameter gone: "Empty" and 0, nothing reaches anything.
    network = restore (node ("container.chain", "other"));
    // The knob outlives its parameter here. Its reference clears itself when the old network is
    // replaced, so the knob is never left pointing at a deleted parameter.
    EXPECT_EQ (knob.parameterToControl.get(), nullptr);
    EXPECT_EQ (knob.getTextFromValue (1.0), "Empty");
    EXPECT_EQ (knob.getValueFromText ("On"), 0.0);
    // Turning the knob, the timer callback and the state check must each cope with a missing
    // parameter. With nothing left to lock it, the knob ends up enabled.
    knob.setValue (0.5, juce::sendNotificationSync);
    knob.timerCallback();
    knob.checkEnabledState();
    EXPECT_TRUE (knob.isEnabled());
}

// A "SetValue" macro locks the knob and its ring follows what the macro
// sets; "Add" and "Multiply" leave it enabled with the ring still following;
// switching the op type to "SetValue" locks it; removing the last
// connection stops the ring's timer and unlocks it.
TEST_F (ParameterKnob, MacroConnectionsLockOrLeaveTheKnobByTheirOpType)
{
    struct Case { const char* opType; bool locked; };

    for (const auto& c : { Case { "SetValue", true }, Case { "Add", false }, Case { "Multiply", false } })
    {
        SCOPED_TRACE (c.opType);
        ASSERT_NE (build ({ gainConnection (c.opType) }), nullptr);
        ASSERT_EQ (macro()->getNumConnections(), 1);

        ParameterSlider knob (gain(), 0);
        // The connection already exists in the restored tree, so the timer has to run straight
        // from construction, before any message is handled. The enabled state is only awaited
        // below.
        EXPECT_TRUE (knob.isTimerRunning());
        ASSERT_TRUE (pumpUntil ([&] { return knob.isShowingModulation() && knob.isEnabled() != c.locked; }, 5000));
        EXPECT_EQ (knob.isValueLocked(), c.locked);
        EXPECT_TRUE (knob.isTimerRunning());

        // The macro moves the parameter: the ring follows on the updater's tick.
        macro()->setValue (0.5);
        tick();
        const double modulated = gain()->getParameter (0)->getModValue();
        EXPECT_EQ (knob.getModValue(), modulated);
        macro()->setValue (0.9);
        tick();
        // Guards the comparison that follows: if the macro had not moved the parameter, a ring
        // stuck at its old value would pass unnoticed.
        EXPECT_NE (gain()->getParameter (0)->getModValue(), modulated);
        EXPECT_EQ (knob.getModValue(), gain()->getParameter (0)->getModValue());

        // Locked knobs refuse connection drags.
        juce::Component other;
        // The description is empty and the source is an unrelated component, so the answer depends
        // on the lock alone.
        EXPECT_EQ (knob.isInterestedInDragSource ({ juce::var(), &other, {} }), ! c.locked);

        if (! c.locked)
        {
            // The op type is changed in the live connection, without rebuilding the knob, to show
            // that it listens to the connection's properties and not only to connections being
            // added or removed.
            macro()->getConnectionTree().getChild (0).setProperty (ids::OpType, "SetValue", nullptr);
            EXPECT_TRUE (pumpUntil ([&] { return ! knob.isEnabled(); }, 5000)) << "switched to SetValue";
        }

        auto connections = macro()->getConnectionTree();
        connections.removeChild (0, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return ! knob.isTimerRunning(); }, 5000)) << "the last connection removed stops the timer";
        EXPECT_TRUE (knob.isEnabled());
        EXPECT_FALSE (knob.isShowingModulation());
        EXPECT_FALSE (knob.isValueLocked());

        // Connected again: the knob follows the new connection.
        connections.appendChild (gainConnection (c.opType), nullptr);
        // The new connection carries the case's original op type, so a knob that was switched to
        // "SetValue" above must come back enabled for "Add" and "Multiply".
        EXPECT_TRUE (pumpUntil ([&] { return knob.isTimerRunning() && knob.isEnabled() != c.locked; }, 5000));
    }
}

// The ring draws the modulated value limited to the range: past either end
// it looks as at that end, whatever the skew (the gain's range is skewed).
TEST_F (ParameterKnob, TheRingOfAModulatedValueOutsideTheRangeStopsAtItsEnds)
{
    ASSERT_NE (build(), nullptr);
    ParameterSlider knob (gain(), 0);
    knob.setSize (100, 80);
    ASSERT_TRUE (pumpUntil ([&] { return knob.getValue() == -12.0 && knob.getMinimum() == -100.0; }, 5000));
    // A precondition, not a result: with a skew of 1 the test would say nothing about skewed
    // ranges.
    ASSERT_NE (knob.getSkewFactor(), 1.0);

    auto* p = gain()->getParameter (0);
    // Sets an offset on top of the base value of -12 and returns a picture of the knob. An offset
    // of 12 lands on the upper end 0 and 50 goes past it to 38; -88 lands on the lower end -100
    // and -300 goes past it to -312.
    const auto ringWithAdd = [&] (double add)
    {
        p->setAddValue (add);
        tick();
        // The modulated value itself is not limited, -312 is reported as it is. Only the drawing
        // stops at the ends.
        EXPECT_EQ (knob.getModValue(), -12.0 + add);
        return knob.createComponentSnapshot (knob.getLocalBounds(), false);
    };

    const auto atEnd = ringWithAdd (12.0), pastEnd = ringWithAdd (50.0);
    const auto atStart = ringWithAdd (-88.0), belowStart = ringWithAdd (-300.0);
    const auto unmodulated = ringWithAdd (0.0);
    EXPECT_TRUE (imagesMatch (pastEnd, atEnd, { 0, 0.0 }));
    EXPECT_TRUE (imagesMatch (belowStart, atStart, { 0, 0.0 }));
    EXPECT_FALSE (imagesMatch (atEnd, atStart, { 0, 0.0 })) << "the ring follows the modulation";
    // Together with the check above, this rules out a ring that isn't drawn at all, in which case
    // all the pictures would be equal and the first two comparisons would prove nothing.
    EXPECT_FALSE (imagesMatch (unmodulated, atEnd, { 0, 0.0 }));
}

TEST_F (ParameterKnob, AModulationTargetIsLockedWithoutMacros)
{
    ASSERT_NE (build(), nullptr);
    ParameterSlider knob (gain(), 0);
    pump (50);
    gainTree().setProperty (ids::ModulationTarget, true, nullptr);
    // The state is checked by a direct call after each change of the flag, so the expectations
    // below don't have to wait for the message loop.
    knob.checkEnabledState();
    EXPECT_FALSE (knob.isEnabled());
    EXPECT_TRUE (knob.isValueLocked());
    EXPECT_TRUE (knob.isTimerRunning());

    gainTree().setProperty (ids::ModulationTarget, false, nullptr);
    knob.checkEnabledState();
    EXPECT_TRUE (knob.isEnabled());
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST_F (ParameterKnob, DropsConnectTheDraggedMacroAndAKnobNeverTakesItsOwnDrag)
{
    ASSERT_NE (build(), nullptr);
    ParameterSlider knob (gain(), 0);
    MacroParameterSlider macroKnob (root(), 0);
    const auto description = macroKnob.createDragDescription();
    EXPECT_EQ (description[ids::ID].toString(), "root");
    EXPECT_EQ (description[ids::ParameterId].toString(), "Macro");
    EXPECT_FALSE ((bool) description[ids::ModulationTarget]);

    // A drag is recognised as the knob's own by its source component, not by its description: the
    // same description is accepted when it comes from another slider. For the macro knob that
    // source is the inner slider, not the component around it.
    EXPECT_FALSE (knob.isInterestedInDragSource ({ description, &knob, {} })) << "its own drag";
    EXPECT_FALSE (macroKnob.slider.isInterestedInDragSource ({ description, &macroKnob.slider, {} }));
    EXPECT_TRUE (knob.isInterestedInDragSource ({ description, &macroKnob.slider, {} }));

    knob.itemDragEnter ({ description, &macroKnob.slider, {} });
    EXPECT_TRUE (knob.isDragHovering());
    knob.itemDragExit ({ description, &macroKnob.slider, {} });
    EXPECT_FALSE (knob.isDragHovering());

    knob.itemDropped ({ description, &macroKnob.slider, {} });
    EXPECT_FALSE (knob.isDragHovering());
    // The connection is stored in the macro's tree by the time the drop returns, so it can be read
    // at once. The knob's lock follows later through the message loop and is awaited.
    ASSERT_EQ (macro()->getConnectionTree().getNumChildren(), 1);
    EXPECT_EQ (macro()->getConnectionTree().getChild (0)[ids::NodeId].toString(), "gain");
    EXPECT_TRUE (pumpUntil ([&] { return ! knob.isEnabled(); }, 5000)) << "the new SetValue connection locks the knob";

    // A description that names nothing connects nothing.
    ParameterSlider probeKnob (network->findNodeById ("p"), 0);
    // This description is a plain string instead of the object made by createDragDescription, and
    // it refers to a node that isn't in the network. The count of 1 is the connection made by the
    // earlier drop.
    probeKnob.itemDropped ({ juce::var ("nowhere.Macro"), &macroKnob.slider, {} });
    EXPECT_EQ (macro()->getConnectionTree().getNumChildren(), 1);
}

TEST_F (ParameterKnob, DeleteOrBackspaceWithoutModifiersRemovesTheMacroParameter)
{
    struct KeyCase { int key; juce::ModifierKeys mods; bool removes; };
    const KeyCase cases[] = {
        { juce::KeyPress::deleteKey, {}, true },
        { juce::KeyPress::backspaceKey, {}, true },
        { juce::KeyPress::deleteKey, juce::ModifierKeys::ctrlModifier, false },
        { juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, false },
        { juce::KeyPress::deleteKey, juce::ModifierKeys::altModifier, false },
        { 'x', {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::KeyPress (c.key, c.mods, 0).getTextDescription().toStdString());
        ASSERT_NE (build(), nullptr);
        MacroParameterSlider macroKnob (root(), 0);
        // The handle keeps the parameter's tree alive after its removal, so its parent can still
        // be asked for. An invalid parent means the parameter has left the network.
        const auto tree = macroKnob.slider.pTree;

        EXPECT_EQ (macroKnob.keyPressed (juce::KeyPress (c.key, c.mods, 0)), c.removes) << "consumed";
        EXPECT_TRUE (tree.getParent().isValid()) << "removed later, in a posted message";
        // The same fixed wait applies to keys that must do nothing: an absent removal can't be
        // polled for, so the test gives a posted message time to run and then looks.
        pump (100);
        EXPECT_EQ (! tree.getParent().isValid(), c.removes);
        EXPECT_EQ (root()->getParameter ("Macro") == nullptr, c.removes);
        EXPECT_EQ (macroKnob.slider.parameterToControl == nullptr, c.removes);
    }
}

TEST_F (ParameterKnob, ShowingChildrenAreCollectedDepthFirstAndHiddenBranchesSkipped)
{
    ASSERT_NE (build(), nullptr);
    juce::Component parent, shownBox, hiddenBox;
    // Resulting tree: the parent holds shownBox, hiddenBox and b, in that order; a and d sit in
    // shownBox, c in hiddenBox. c is visible itself but its box is not, and d is hidden in a
    // visible box, so only a and then b may be found.
    ParameterSlider a (gain(), 0), b (network->findNodeById ("p"), 0), c (root(), 0), d (gain(), 0);
    parent.addAndMakeVisible (shownBox);
    parent.addChildComponent (hiddenBox);
    shownBox.addAndMakeVisible (a);
    parent.addAndMakeVisible (b);
    hiddenBox.addAndMakeVisible (c);
    shownBox.addChildComponent (d);
    parent.setVisible (true);

    juce::Array<ParameterSlider*> list;
    nodeloom::collectShowingChildren (list, &parent);
    // JUCE counts a component as showing only when its topmost parent is in a window, so being
    // visible is not enough here. This half needs no display and runs before the skip.
    EXPECT_EQ (list.size(), 0) << "a parent off the desktop shows nothing";

    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    parent.setSize (300, 200);
    OnDesktop shown (parent);
    // The list is reused without clearing it, which works because the first call left it empty.
    nodeloom::collectShowingChildren (list, &parent);
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0], &a);
    EXPECT_EQ (list[1], &b);
}

//==============================================================================
/** The knobs of gain and probe and the root's macro knob in a window on the display. */
struct KnobWindow : public juce::Component, public juce::DragAndDropContainer
{
    // The window is also the DragAndDropContainer, because a drag started on the macro knob looks
    // for one among its parents. Without it the connect drag could not start.
    KnobWindow (nodeloom::NodeBase* gain, nodeloom::NodeBase* probe, nodeloom::NodeBase* root)
        : gainKnob (gain, 0), probeKnob (probe, 0), macroKnob (root, 0)
    {
        setOpaque (true);
        addAndMakeVisible (gainKnob);
        addAndMakeVisible (probeKnob);
        addAndMakeVisible (macroKnob);
        gainKnob.setBounds (10, 10, 100, 80);
        probeKnob.setBounds (120, 10, 100, 80);
        macroKnob.setBounds (230, 10, 100, 90);
        setSize (340, 110);
    }

    // The window is declared opaque, so paint has to cover its whole area. The flat colour also
    // gives the stored screenshot a fixed background.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff333333)); }

    // Counts the wheel events that the knobs pass on to their parent. A knob that used the wheel
    // itself would leave the count unchanged.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }

    ParameterSlider gainKnob, probeKnob;
    MacroParameterSlider macroKnob;
    int wheels = 0;
};

/** The real pointer through the X server; the message loop runs after each step. */
bool pointerTo (juce::Point<int> p)
{
    const auto ok = xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    pump (40);
    return ok;
}

bool pointerDrag (juce::Point<int> from, juce::Point<int> to, int steps = 10)
{
    // The button is pressed only if the pointer got to its start, so a failed move can't begin a
    // drag somewhere else.
    bool ok = pointerTo (from) && xdotool ({ "mousedown", "1" });
    pump (100);

    // The way is split into steps so that the knob sees a real drag and not one jump. Multiplying
    // before dividing keeps the integer maths exact at the end: 60 pixels in 10 steps moves 6 at a
    // time, and the last step lands on the target.
    for (int i = 1; ok && i <= steps; ++i)
        ok = pointerTo (from + (to - from) * i / steps);

    // The release comes before "&& ok" so that it is sent even after a failed step. The other way
    // round, the button would stay down for the tests that follow.
    ok = xdotool ({ "mouseup", "1" }) && ok;
    pump (200);
    return ok;
}

struct ParameterKnobOnScreen : public ParameterKnob
{
    void SetUp() override
    {
        // Skipping here leaves both pointers empty, and GoogleTest still calls TearDown, so
        // TearDown has to work without a window.
        if (! hasDisplay())
            GTEST_SKIP() << noDisplay;

        ASSERT_NE (build(), nullptr);
        window = std::make_unique<KnobWindow> (gain(), network->findNodeById ("p"), root());
        shown = std::make_unique<OnDesktop> (*window);
        ASSERT_TRUE (pumpUntil ([&] { return window->gainKnob.getValue() == -12.0; }, 5000));
    }

    void TearDown() override
    {
        xdotool ({ "mousemove", "1200", "1000" });
        // Taken off the desktop first, then deleted: the OnDesktop object was made from a
        // reference to the window and must not outlive it.
        shown.reset();
        window.reset();
    }

    // Screen position of a point on the dial: the middle of the width and 27 pixels below the top,
    // so (50, 27) within a 100 pixel wide knob. The fixed height keeps the press off the text box
    // below the dial.
    static juce::Point<int> dialOf (juce::Component& c) { return c.getScreenPosition() + juce::Point<int> (c.getWidth() / 2, 27); }

    std::unique_ptr<KnobWindow> window;
    std::unique_ptr<OnDesktop> shown;
};

// Dragged up with the pointer, the gain knob sets the gain: heard in the
// render, kept in the tree, played by a network restored from the saved tree.
TEST_F (ParameterKnobOnScreen, TheDraggedGainIsHeardAndKeptInTheSavedNetwork)
{
    const double before = renderedLevel (network);
    EXPECT_NEAR (before, -12.0, 0.05);

    auto& knob = window->gainKnob;
    const auto dial = dialOf (knob);
    ASSERT_TRUE (pointerDrag (dial, dial - juce::Point<int> (0, 60)));
    const double dragged = knob.getValue();
    // Makes sure that the drag moved the gain by more than 1 dB, far beyond the 0.05 dB tolerance,
    // so a render that ignored the knob could not pass below.
    ASSERT_GT (dragged, -11.0) << "the drag turned the knob up";
    EXPECT_EQ (gain()->getParameter (0)->getValue(), dragged);

    const double after = renderedLevel (network);
    EXPECT_NEAR (after, dragged, 0.05) << "heard";

    // Kept: the tree has the value once the updater ticked; a network restored from it plays it.
    tick();
    EXPECT_EQ ((double) gainTree()[ids::Value], dragged);
    // The copy has to be made after the tick; before it, the tree would still hold -12. The window
    // goes before the restore, so no knob is on screen while its network is replaced.
    const auto saved = network->getValueTree().createCopy();
    shown.reset();
    window.reset();
    auto* restored = restore ({ saved });
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (sampleRate, blockSize);
    EXPECT_NEAR (renderedLevel (restored), dragged, 0.05);
}

TEST_F (ParameterKnobOnScreen, TheWheelChangesNothingAndGoesToTheEnclosingComponent)
{
    Mouse mouse (*window);
    auto& knob = window->gainKnob;
    mouse.wheel (knob.getBounds().getCentre().toFloat(), 0.5f);
    mouse.wheel (window->probeKnob.getBounds().getCentre().toFloat(), -0.5f);
    pump (50);
    EXPECT_EQ (knob.getValue(), -12.0);
    EXPECT_EQ (window->probeKnob.getValue(), 0.0);
    EXPECT_EQ (window->wheels, 2);
}

TEST_F (ParameterKnobOnScreen, ARightClickChangesNothingAndAsksForTheEditor)
{
    auto& knob = window->gainKnob;
    int asked = 0;
    // Adds 1 for the right knob and 100 for any other, so a total of 1 proves a single call with
    // the right argument.
    knob.onEditParameter = [&] (ParameterSlider& s) { asked += &s == &knob ? 1 : 100; };
    Mouse mouse (*window);
    mouse.click (knob.getBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
    pump (50);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (knob.getValue(), -12.0);
}

// In connect mode a drag on the macro knob leaves its value and carries a
// connection that the gain knob takes; with connect mode off the drag turns it.
TEST_F (ParameterKnobOnScreen, AConnectModeDragFromTheMacroKnobConnectsTheGain)
{
    auto& macroKnob = window->macroKnob;
    // Worked out once and used for all three drags, since turning the knob or switching the mode
    // doesn't move it in the window.
    const auto from = dialOf (macroKnob.slider);

    ASSERT_TRUE (pointerDrag (from, from - juce::Point<int> (0, 40)));
    EXPECT_GT (macroKnob.slider.getValue(), 0.05) << "connect mode off: the drag turns the knob";
    const double value = macroKnob.slider.getValue();

    macroKnob.setEditEnabled (true);
    EXPECT_FALSE (macroKnob.slider.isEnabled());
    ASSERT_TRUE (pointerDrag (from, dialOf (window->gainKnob), 20));
    EXPECT_EQ (macroKnob.slider.getValue(), value) << "connect mode: the value stays";
    ASSERT_EQ (macro()->getConnectionTree().getNumChildren(), 1) << "the drop connected the gain";
    EXPECT_EQ (macro()->getConnectionTree().getChild (0)[ids::NodeId].toString(), "gain");
    EXPECT_EQ (macro()->getConnectionTree().getChild (0)[ids::ParameterId].toString(), "Gain");
    EXPECT_FALSE (window->gainKnob.isDragHovering());

    // Dropped onto itself: nothing more.
    ASSERT_TRUE (pointerDrag (from, from + juce::Point<int> (5, 5), 4));
    // Still the one connection from the earlier drop: the knob refuses a drag that started on
    // itself.
    EXPECT_EQ (macro()->getConnectionTree().getNumChildren(), 1);
}

// Real keys on the focused macro knob: Ctrl+Delete and Shift+BackSpace
// leave the macro parameter, Delete removes it.
TEST_F (ParameterKnobOnScreen, TheDeleteKeyOnTheFocusedMacroKnobRemovesItsParameter)
{
    // xdotool sends keys to whichever window has the focus, so both the window and the macro knob
    // inside it must be focused before any key is pressed.
    ASSERT_TRUE (focusWindow (*window));
    auto& macroKnob = window->macroKnob;
    macroKnob.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return macroKnob.hasKeyboardFocus (true); }, 5000));
    const auto tree = macroKnob.slider.pTree;

    // The combinations that must be ignored come first, because Delete ends the parameter and
    // nothing could be checked after it.
    for (const char* keys : { "ctrl+Delete", "shift+BackSpace" })
    {
        ASSERT_TRUE (xdotool ({ "key", keys }));
        pump (200);
        EXPECT_TRUE (tree.getParent().isValid()) << keys;
    }

    ASSERT_TRUE (xdotool ({ "key", "Delete" }));
    EXPECT_TRUE (pumpUntil ([&] { return ! tree.getParent().isValid(); }, 5000)) << "Delete removes the macro parameter";
    EXPECT_EQ (root()->getParameter ("Macro"), nullptr);
    EXPECT_EQ (macroKnob.slider.parameterToControl.get(), nullptr);
}

TEST_F (ParameterKnobOnScreen, AKnobLooksAsStored)
{
    auto& knob = window->probeKnob;
    // Sent with a notification so that the probe's parameter takes the value too, and the picture
    // shows the knob as if a user had turned it.
    knob.setValue (0.7, juce::sendNotificationSync);
    window->macroKnob.setEditEnabled (true);
    pump (100);
    // The picture shows all three knobs, with the macro knob in connect mode. Rows 60 to 109 are
    // left out across the full width of 340, so only the top 60 rows are compared.
    const auto shot = captureComponent (*window);
    // The text boxes (glyphs) left out: the knobs' bodies and rings are compared.
    const std::vector<juce::Rectangle<int>> textAreas { { 0, 60, 340, 50 } };
    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("parameter_knob_failures");
    const auto result = compareWithStoredImage (shot, juce::File (OV_NODE_EDITOR_IMAGES).getChildFile ("parameter-knobs.png"),
                                                textAreas, failures);
    EXPECT_TRUE (result.matches) << result.message;
}

} // namespace
} // namespace orva::test
