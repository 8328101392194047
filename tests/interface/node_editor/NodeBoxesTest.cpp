// The boxes of the graph editor without a display: the colour lookup, the
// places of headers, buttons, knobs, pins and children, the macro strip's
// "+" through the name prompt.

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/services/MessageWindow.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/node_editor/ContainerComponent.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/node_editor/MacroParameterSlider.h"
#include "interface/node_editor/NodeColours.h"
#include "interface/node_editor/ParameterSlider.h"
#include "tests/engine/node_graph/NetworkRig.h"

namespace orva::test
{
namespace
{

using nodeloom::NodeColours::colourFromVar;
using nodeloom::NodeColours::findNodeColour;

// Covers two steps: turning one stored value into a colour, and walking up from a node to the
// nearest container whose colour is not fully transparent.
TEST (NodeColours, ReadsStoredColoursAndFindsTheNearestVisibleOne)
{
    // Numbers keep their low 32 bits: 0x1ff445566 becomes 0xff445566, and a negative int such as
    // (int) 0xff112233 keeps its bits. Doubles, bools, void values and text that is no number give
    // 0.
    struct { juce::var value; juce::uint32 argb; } reads[] = {
        { (int) 0xff112233, 0xff112233 },
        { (juce::int64) 0x1ff445566, 0xff445566 },
        { "0xFF8899AA", 0xff8899aa },
        { "0x-ff-00-00-01", 0xff000001 },  // every hexadecimal digit, in order
        { "12", 12 },
        { "4278190335", 0xff0000ff },      // decimal text, not hexadecimal
        { "abc", 0 },
        { 3.5, 0 },
        { true, 0 },
        { juce::var(), 0 },
    };

    for (const auto& r : reads)
        EXPECT_EQ (colourFromVar (r.value).getARGB(), r.argb) << r.value.toString();

    // network > root > outer > inner > leaf
    juce::ValueTree network (ids::Network), root (ids::Node), outer (ids::Node), inner (ids::Node), leaf (ids::Node);
    // A ValueTree is a handle to shared data, so nodes added to "root" or "outer" afterwards are
    // part of this network too.
    network.appendChild (root, nullptr);
    root.getOrCreateChildWithName (ids::Nodes, nullptr).appendChild (outer, nullptr);
    outer.getOrCreateChildWithName (ids::Nodes, nullptr).appendChild (inner, nullptr);
    inner.getOrCreateChildWithName (ids::Nodes, nullptr).appendChild (leaf, nullptr);

    network.setProperty (ids::NodeColour, "0xffff0000", nullptr);
    EXPECT_EQ (findNodeColour (leaf).getARGB(), 0u) << "the network's own tree is never read";

    // Stored as an int here and as text on the inner node: the search has to read both forms.
    outer.setProperty (ids::NodeColour, (int) 0xff00ff00, nullptr);
    // "12" reads as 0x0000000c, whose alpha is 0. It counts as no colour, so the search goes on to
    // the outer node.
    inner.setProperty (ids::NodeColour, "12", nullptr);
    EXPECT_EQ (findNodeColour (leaf).getARGB(), 0xff00ff00u) << "alpha 0 falls through to the container";

    // Half transparent is still visible: alpha 0x80 is not 0, so the leaf's own colour wins over
    // the outer one.
    leaf.setProperty (ids::NodeColour, "0x800000ff", nullptr);
    EXPECT_EQ (findNodeColour (leaf).getARGB(), 0x800000ffu);
    // An invalid tree has neither properties nor a parent; the search ends at once with the
    // transparent colour.
    EXPECT_EQ (findNodeColour (juce::ValueTree()).getARGB(), 0u);

    // Inside a holder's list of networks the network tree has a parent: still never read.
    juce::ValueTree list (ids::Networks), lone (ids::Node);
    juce::ValueTree net2 (ids::Network);
    list.appendChild (net2, nullptr);
    // Here the network has a parent, the list. A search that stopped only at a tree without a
    // parent would take the network for a container and return its red.
    net2.appendChild (lone, nullptr);
    net2.setProperty (ids::NodeColour, "0xffff0000", nullptr);
    EXPECT_EQ (findNodeColour (lone).getARGB(), 0u);
}

struct NodeBoxes : public NetworkRig
{
    /** A container with three macro parameters around a probe with five parameters. */
    nodeloom::DspNetwork* makeNetwork()
    {
        // One child for each layout under test: a leaf with several knobs, an empty parallel
        // container, and a modulation chain with a folded child.
        auto root = node ("container.chain", "root",
                          { probe ("five", 1.0, 5), node ("container.split", "split", {}, { { "NumChannels", 2 } }),
                            node ("container.modchain", "mods", { node ("core.ramp", "folded", {}, { { "Folded", true } }) }) },
                          { { "NumChannels", 2 } });
        auto parameters = root.getOrCreateChildWithName (ids::Parameters, nullptr);

        // The macros get an id and nothing else, and they are in the tree before restore(), so the
        // network starts out with all three.
        for (auto* id : { "A", "B", "C" })
        {
            juce::ValueTree p (ids::Parameter);
            p.setProperty (ids::ID, id, nullptr);
            parameters.appendChild (p, nullptr);
        }

        return restore (root);
    }
};

TEST_F (NodeBoxes, LayoutTable)
{
    auto* network = makeNetwork();
    ASSERT_NE (network, nullptr);

    // A plain box of the leaf node. A second box of the same node follows, as a node's boxes are
    // views and several may exist at once.
    nodeloom::NodeComponent leaf (network->findNodeById ("five"));
    leaf.setSize (30, 24);

    nodeloom::DefaultParameterNodeComponent knobs (network->findNodeById ("five"));
    knobs.setSize (250, 300);
    ASSERT_EQ (knobs.getSliders().size(), 5);

    // The factory picks the box class by the container's kind. The casts here and below rely on
    // it: serial for the chain, parallel for the split, and a class of its own for the modchain.
    std::unique_ptr<nodeloom::NodeComponent> rootBox (nodeloom::createEditorComponent (network->getRootNode()));
    auto* root = dynamic_cast<nodeloom::SerialNodeComponent*> (rootBox.get());
    ASSERT_NE (root, nullptr);
    root->setSize (600, 400);
    // The strip is not shown yet, so the test gives it a size by hand to have its buttons and
    // knobs laid out.
    root->parameters.setSize (250, 60);
    ASSERT_EQ (root->parameters.getSliders().size(), 3);
    ASSERT_EQ (root->childNodeComponents.size(), 3);

    auto* split = dynamic_cast<nodeloom::ParallelNodeComponent*> (root->childNodeComponents[1]);
    auto* mods = dynamic_cast<nodeloom::ModChainNodeComponent*> (root->childNodeComponents[2]);
    ASSERT_NE (split, nullptr);
    ASSERT_NE (mods, nullptr);
    split->setSize (200, 100);

    using R = juce::Rectangle<int>;
    const auto& sliders = root->parameters.getSliders();

    // Some rows use a rectangle just to carry one or two numbers. The leaf's knobs are 100 x 66
    // from (10, 34): a third in a row would end at 310, past the width of 250, so they wrap after
    // two. The strip doesn't wrap: its third knob starts at 220 and is cut to the remaining 30.
    // The marker's height is the split's 100 minus the header's 24.
    struct { const char* what; R actual, expected; } table[] = {
        { "header of a 30 x 24 box", leaf.header.getBounds(), R (0, 0, 30, 24) },
        { "power button", leaf.header.powerButton.getBounds(), R (3, 3, 18, 18) },
        { "parameter button width", R (0, 0, leaf.header.parameterButton.getWidth(), 0), R() },
        { "delete button width", R (0, 0, leaf.header.deleteButton.getWidth(), 0), R() },
        { "knob 1", knobs.getSliders()[0]->getBounds(), R (10, 34, 100, 66) },
        { "knob 2", knobs.getSliders()[1]->getBounds(), R (110, 34, 100, 66) },
        { "knob 3", knobs.getSliders()[2]->getBounds(), R (10, 100, 100, 66) },
        { "knob 4", knobs.getSliders()[3]->getBounds(), R (110, 100, 100, 66) },
        { "knob 5", knobs.getSliders()[4]->getBounds(), R (10, 166, 100, 66) },
        { "strip add button", root->parameters.addButton.getBounds(), R (3, 3, 14, 14) },
        { "strip drag button", root->parameters.dragButton.getBounds(), R (3, 23, 14, 14) },
        { "macro knob 1", sliders[0]->getBounds(), R (20, 0, 100, 60) },
        { "macro knob 2", sliders[1]->getBounds(), R (120, 0, 100, 60) },
        { "macro knob 3", sliders[2]->getBounds(), R (220, 0, 30, 60) },
        { "channel pins of a stereo container 200 wide (x -12 and +12)",
          R ((int) split->getPinXOffset (0), (int) split->getPinXOffset (1), 0, 0), R (-12, 12, 0, 0) },
        { "folded child of a modulation chain", R (0, 0, mods->childNodeComponents[0]->getWidth(), mods->childNodeComponents[0]->getHeight()),
          R (0, 0, 128, 24) },
        { "first child without the strip", R (0, root->childNodeComponents[0]->getY(), 0, 0), R (0, 58, 0, 0) },
        { "empty parallel container's marker", split->getInsertRuler (0).toNearestInt(), R (98, 24, 5, 76) },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.actual, row.expected) << row.what;

    // The root has neither power nor delete button; the leaf both.
    EXPECT_FALSE (root->header.powerButton.isVisible());
    EXPECT_FALSE (root->header.deleteButton.isVisible());
    EXPECT_TRUE (leaf.header.powerButton.isVisible());

    // With the strip shown the children start lower.
    network->getRootNode()->getValueTree().setProperty (ids::ShowParameters, true, nullptr);
    // Lays the box out again by hand after the property change, so the next lines need no message
    // loop.
    root->resized();
    // 76 lower than the 58 in the table above: the strip takes this room between the header and
    // the children.
    EXPECT_EQ (root->childNodeComponents[0]->getY(), 134);
    EXPECT_TRUE (root->parameters.isVisible());
}

TEST_F (NodeBoxes, PowerButtonShapesFollowTheContainerKind)
{
    using H = nodeloom::NodeComponent::Header;
    // The first name is the shape while the node is on, the second while it is off. A leaf keeps
    // one shape for both; the container kinds use the last part of their path while on.
    struct { const char* path; const char* on; const char* off; } rows[] = {
        { "core.gain", "on", "on" },
        { "container.split", "split", "on" },
        { "container.oversample4x", "oversample4x", "chain" },
        { "container.frame2_block", "frame2_block", "chain" },
        { "container.fix32_block", "fix32_block", "chain" },
        { "container.midichain", "midichain", "chain" },
    };

    for (const auto& r : rows)
        EXPECT_EQ (H::getPowerShapeNames (r.path), std::make_pair (juce::String (r.on), juce::String (r.off))) << r.path;

    nodeloom::NodeComponent::Factory icons;
    EXPECT_FALSE (icons.createPath ("on").isEmpty());
    EXPECT_FALSE (icons.createPath ("fix32_frame").isEmpty());
    // A name without a shape gives an empty path, which draws nothing.
    EXPECT_TRUE (icons.createPath ("unknown").isEmpty());
}

TEST_F (NodeBoxes, TheMacroStripAsksANameUntilItIsNewAndAddsAUnitParameter)
{
    auto* network = makeNetwork();
    ASSERT_NE (network, nullptr);
    std::unique_ptr<nodeloom::NodeComponent> rootBox (nodeloom::createEditorComponent (network->getRootNode()));
    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (rootBox.get());
    ASSERT_NE (root, nullptr);

    // Declared before the presenters, which capture these lists by reference and record each
    // question and message in them.
    juce::StringArray answers, asked, shown;
    setNameWindowPresenter ([&] (const juce::String& type, const juce::String& description)
    {
        asked.add (type + ": " + description);
        // With no answers left the presenter returns an empty name, which stands for a cancelled
        // prompt. It also ends the asking if more questions come than a test planned.
        if (answers.isEmpty())
            return juce::String();

        // A copy, not a reference: the next line removes the string from the array.
        const auto a = answers[0];
        answers.remove (0);
        return a;
    });
    setMessageWindowPresenter ([&] (const juce::String& title, const juce::String& message, int) { shown.add (title + ": " + message); });

    // A handle to the live "Parameters" tree, so the counts below see what the strip adds to it.
    const auto parametersTree = network->getRootNode()->getValueTree().getChildWithName (ids::Parameters);

    // Cancelled: nothing.
    root->parameters.addParameter();
    pump (50);
    EXPECT_EQ (asked, juce::StringArray ("Parameter: Enter the parameter name"));
    EXPECT_EQ (parametersTree.getNumChildren(), 3);

    // Two taken names, then a new one.
    asked.clear();
    // "A" and "B" exist already, so each brings a message and another question. "Depth" is free
    // and ends the loop: three questions, two messages.
    answers = { "A", "B", "Depth" };
    root->parameters.addParameter();
    pump (50);
    // The first question differs from the repeated ones, which ask for a "new" name.
    EXPECT_EQ (asked, juce::StringArray ({ "Parameter: Enter the parameter name", "Parameter: Enter a new parameter name",
                                           "Parameter: Enter a new parameter name" }));
    EXPECT_EQ (shown, juce::StringArray ({ "Already there: The parameter A already exists. You need to be more creative.",
                                           "Already there: The parameter B already exists. You need to be more creative." }));
    ASSERT_EQ (parametersTree.getNumChildren(), 4);

    const auto added = parametersTree.getChild (3);
    struct { const juce::Identifier& id; juce::var value; } properties[] = {
        { ids::ID, "Depth" }, { ids::MinValue, 0.0 }, { ids::MaxValue, 1.0 }, { ids::StepSize, 0.01 }, { ids::SkewFactor, 1.0 }, { ids::Value, 1.0 },
    };

    // Checks the place of each property as well as its value: property i of the new tree must be
    // entry i of the table, so the order in which they are written is fixed too.
    for (int i = 0; i < (int) std::size (properties); ++i)
    {
        EXPECT_EQ (added.getPropertyName (i), properties[i].id);
        EXPECT_EQ (added[properties[i].id], properties[i].value) << properties[i].id.toString();
    }

    // The container made the parameter and the strip a knob for it.
    ASSERT_NE (network->getRootNode()->getParameter ("Depth"), nullptr);
    // The knobs follow the tree through the message loop, so the new one can be counted after
    // pumping.
    pump (100);
    EXPECT_EQ (root->parameters.getSliders().size(), 4);

    // A connection added to a macro leaves the knobs in place.
    auto* first = root->parameters.getSliders()[0];
    auto* macro = dynamic_cast<nodeloom::NodeContainer::MacroParameter*> (network->getRootNode()->getParameter ("A"));
    ASSERT_NE (macro, nullptr);
    // Changes the tree below a macro, not the list of parameters; the strip has to tell the two
    // apart.
    macro->addParameterTarget (network->findNodeById ("five")->getParameter (0));
    pump (100);
    EXPECT_EQ (root->parameters.getSliders()[0], first);

    // The presenters refer to lists that live in this test, so they are taken away before those
    // lists are destroyed.
    setNameWindowPresenter ({});
    setMessageWindowPresenter ({});
}

/** root { p1, p2, split { p3 } } in a graph view (not on a screen). */
struct GraphTree : public NetworkRig
{
    GraphTree()
    {
        network = restore (node ("container.chain", "root", { probe ("p1", 0.5), probe ("p2"), node ("container.split", "split", { probe ("p3") }) }));
        // Built over a network that already holds its nodes, so the boxes exist as soon as the
        // view does.
        graph = std::make_unique<nodeloom::DspNetworkGraph> (network);
    }

    // Looks the root box up on each call. The view replaces its boxes when the tree changes, so a
    // pointer taken before a change must not be used after it.
    nodeloom::SerialNodeComponent* root() const { return dynamic_cast<nodeloom::SerialNodeComponent*> (graph->getRootComponent()); }

    nodeloom::NodeComponent* child (nodeloom::ContainerComponent* c, int index) const { return c->childNodeComponents[index]; }

    // Reads the order from the value tree and not from the boxes, which may still be waiting for
    // their rebuild.
    juce::StringArray idsIn (const juce::String& containerId) const
    {
        juce::StringArray result;

        for (const auto& t : network->findNodeById (containerId)->getValueTree().getChildWithName (ids::Nodes))
            result.add (t[ids::ID].toString());

        return result;
    }

    /** Drags the box with the drag calls of a header: to the point in the container's coordinates. */
    void dragTo (nodeloom::NodeComponent* box, nodeloom::ContainerComponent* target, juce::Point<int> p, bool copy)
    {
        // The drag calls take points in the view's coordinates, while the tests think in those of
        // the target container.
        const auto inGraph = graph->getLocalPoint (target, p);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE (graph->beginNodeDrag (box));
        // One step is enough to place the marker. The drop that follows uses the marker and the
        // copy flag of this last step.
        graph->moveNodeDrag (inGraph, copy);
        graph->endNodeDrag();
        // Gives the rebuild time to run. The box and the container passed in may be deleted after
        // this.
        pump (50);
    }

    nodeloom::DspNetwork* network = nullptr;
    // Members of this struct are destroyed before its base, so the view is gone when the rig is
    // torn down.
    std::unique_ptr<nodeloom::DspNetworkGraph> graph;
};

TEST_F (GraphTree, TheViewSizesItselfToTheRootAndRebuildsAfterTreeChanges)
{
    ASSERT_NE (root(), nullptr);
    const auto layout = network->getRootNode()->getPositionInCanvas ({ 10, 10 });
    // The root box sits at (10, 10), and the same margin follows on the right and at the bottom:
    // hence 20 more in each direction.
    EXPECT_EQ (graph->getBounds(), juce::Rectangle<int> (0, 0, layout.getWidth() + 20, layout.getHeight() + 20));
    EXPECT_EQ (root()->getBounds(), juce::Rectangle<int> (10, 10, layout.getWidth(), layout.getHeight()));
    EXPECT_EQ (root()->childNodeComponents.size(), 3);

    // A removed node: nothing during the change, one new tree of boxes after it.
    juce::Component::SafePointer<juce::Component> before (root());
    auto nodes = network->getRootNode()->getValueTree().getChildWithName (ids::Nodes);
    nodes.removeChild (0, nullptr);
    // The tree has changed but the message loop has not run: the old boxes are still in place.
    EXPECT_EQ (before.getComponent(), graph->getRootComponent());
    pump (100);
    EXPECT_EQ (before.getComponent(), nullptr) << "rebuilt";
    ASSERT_NE (root(), nullptr);
    EXPECT_EQ (root()->childNodeComponents.size(), 2);

    // Folding resizes the view; unfolding brings the size back.
    const int height = graph->getHeight();
    network->findNodeById ("split")->getValueTree().setProperty (ids::Folded, true, nullptr);
    pump (100);
    EXPECT_LT (graph->getHeight(), height);
    network->findNodeById ("split")->getValueTree().setProperty (ids::Folded, false, nullptr);
    pump (100);
    EXPECT_EQ (graph->getHeight(), height);
}

TEST_F (GraphTree, DragsMoveWithinAndAcrossContainersAndCopyWithFreshIds)
{
    auto* split = dynamic_cast<nodeloom::ContainerComponent*> (child (root(), 2));
    ASSERT_NE (split, nullptr);

    // The root can't be dragged: it is in no container.
    EXPECT_FALSE (graph->beginNodeDrag (root()));

    // p1 dropped below p2 in its own container ends after p2 (the placeholder above the marker goes first).
    const auto p2 = child (root(), 1)->getBounds();
    // Two pixels above p2's bottom is below its middle, so the marker is 2 in p1, p2, split.
    // Taking p1 out turns that into place 1, between p2 and the split.
    dragTo (child (root(), 0), root(), { p2.getCentreX(), p2.getBottom() - 2 }, false);
    EXPECT_EQ (idsIn ("root"), juce::StringArray ({ "p2", "p1", "split" }));

    // Copied into its own container: the node stays, the copy with a fresh id comes at the marker.
    pump (100);
    const auto first = child (root(), 0)->getBounds();
    // Box 1 is p1 by now. The point lies just under the first box's top edge, above its middle, so
    // the marker is 0 and the copy comes first.
    dragTo (child (root(), 1), root(), { first.getCentreX(), first.getY() + 2 }, true);
    auto ids = idsIn ("root");
    ASSERT_EQ (ids.size(), 4);
    EXPECT_EQ (ids[2], "p1");
    EXPECT_EQ (ids[3], "split");
    EXPECT_EQ (ids[1], "p2");
    EXPECT_FALSE (ids[0] == "p1" || ids[0] == "p2") << ids[0];
    EXPECT_NE (network->findNodeById (ids[0]), nullptr);

    // Into the split before its only child: the placeholder in the root does not shift the index.
    pump (100);
    // The copy has moved the split from place 2 to 3, and the boxes were rebuilt, so it is looked
    // up again.
    split = dynamic_cast<nodeloom::ContainerComponent*> (child (root(), 3));
    ASSERT_NE (split, nullptr);
    const auto p3 = child (split, 0)->getBounds();
    // Box 2 is p1, after the copy and p2. The point is left of p3's middle, so p1 goes to place 0
    // of the split.
    dragTo (child (root(), 2), split, { p3.getX() + 2, p3.getCentreY() }, false);
    EXPECT_EQ (idsIn ("split"), juce::StringArray ({ "p1", "p3" }));

    // Just inside the split's right edge (the point is hit-tested where it is, not 10 pixels off).
    pump (100);
    split = dynamic_cast<nodeloom::ContainerComponent*> (child (root(), 2));
    ASSERT_NE (split, nullptr);
    // Makes the next drop conclusive. A point 4 pixels inside the edge, read 10 too far right,
    // would lie 6 past the split but still within the root, and the node would land in the wrong
    // container.
    ASSERT_LT (split->getRight(), root()->getWidth() - 6) << "root around the split";
    // Right of both children's middles, so the node is appended. The dragged box is the copy made
    // above, whose id is in ids[0].
    dragTo (child (root(), 0), split, { split->getWidth() - 4, 40 }, false);
    juce::StringArray expected ({ "p1", "p3" });
    expected.add (ids[0]);
    EXPECT_EQ (idsIn ("split"), expected);
    // The end of a drag must clear the dragged box, which the rebuild may delete.
    EXPECT_EQ (graph->getDraggedComponent(), nullptr);
}

TEST_F (GraphTree, InsertPositionsAndMarkersOfTheLayouts)
{
    auto* r = root();
    auto* split = dynamic_cast<nodeloom::ParallelNodeComponent*> (child (r, 2));
    ASSERT_NE (split, nullptr);
    const auto a = child (r, 0)->getBounds(), b = child (r, 1)->getBounds();
    const auto c = child (split, 0)->getBounds();

    // The position is the number of children whose middle lies before the point: by y in a serial
    // container, by x in a parallel one. One pixel on either side of a middle gives 0 or 1, and
    // below all three children gives 3.
    struct { const char* what; int actual, expected; } positions[] = {
        { "serial: above the first middle", r->getInsertPosition ({ 50, a.getCentreY() - 1 }), 0 },
        { "serial: below the first middle", r->getInsertPosition ({ 50, a.getCentreY() + 1 }), 1 },
        { "serial: below every middle", r->getInsertPosition ({ 50, r->getHeight() - 2 }), 3 },
        { "parallel: left of the middle", split->getInsertPosition ({ c.getCentreX() - 1, 60 }), 0 },
        { "parallel: right of the middle", split->getInsertPosition ({ c.getCentreX() + 1, 60 }), 1 },
    };

    for (const auto& p : positions)
        EXPECT_EQ (p.actual, p.expected) << p.what;

    using R = juce::Rectangle<float>;
    // The marker is 5 thick and starts 7 above the child it goes before, leaving 2 pixels between
    // them. It runs the width of the box minus 10 at each side.
    EXPECT_EQ (r->getInsertRuler (1), R (10.0f, (float) b.getY() - 7.0f, (float) r->getWidth() - 20.0f, 5.0f));
    // Behind the last child there is no next box to measure from, so the place is taken from the
    // container's bottom edge.
    EXPECT_EQ (r->getInsertRuler (3), R (10.0f, (float) r->getHeight() - 31.0f, (float) r->getWidth() - 20.0f, 5.0f));
    // The same rule turned by 90 degrees: 7 to the left of the child, from under the 24 high
    // header down to the bottom.
    EXPECT_EQ (split->getInsertRuler (0), R ((float) c.getX() - 7.0f, 24.0f, 5.0f, (float) split->getHeight() - 24.0f));
    // After the last child the marker ends 2 pixels before the right edge: it starts at 7 before
    // it and is 5 wide.
    EXPECT_EQ (split->getInsertRuler (1), R ((float) split->getWidth() - 7.0f, 24.0f, 5.0f, (float) split->getHeight() - 24.0f));

    // A drop marker shows from the first drag step and clears with (0, 0).
    split->setDropTarget ({ c.getCentreX() + 1, 60 });
    EXPECT_EQ (split->getAddPosition(), 1);
    split->setDropTarget ({});
    // -1 stands for no marker, since 0 is a valid place.
    EXPECT_EQ (split->getAddPosition(), -1);
}

TEST_F (GraphTree, HeaderButtonsBypassDeleteAndTakeAParameterOnThePowerButton)
{
    juce::ValueTree macro (ids::Parameter);
    macro.setProperty (ids::ID, "A", nullptr);
    // Appended while the network is running, unlike the macros made before a restore; the
    // parameter is there once the change has been handled.
    network->getRootNode()->getValueTree().getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (macro, nullptr);
    pump (100);
    ASSERT_NE (network->getRootNode()->getParameter ("A"), nullptr);

    // Fetched after pumping, because the change above may have replaced the boxes.
    auto* box = child (root(), 0);
    auto& header = box->header;
    ASSERT_TRUE (header.powerButton.isVisible());
    EXPECT_EQ (box->getLink(), orva::MarkdownLink (juce::File(), "nodeloom/list/meta/probe/"));

    // Power: "Bypassed" in the tree, and the button follows it.
    header.powerButton.triggerClick();
    pump (100);
    EXPECT_TRUE ((bool) network->findNodeById ("p1")->getValueTree()[ids::Bypassed]);
    // The toggle state means "on", the opposite of the "Bypassed" property.
    EXPECT_FALSE (header.powerButton.getToggleState());

    // A parameter dropped on the power button drives the bypass; the button goes.
    const auto description = juce::var (new juce::DynamicObject());
    description.getDynamicObject()->setProperty (ids::ID, "root");
    description.getDynamicObject()->setProperty (ids::ParameterId, "A");
    // Both points are in the header's coordinates: one at its middle, off the button, and one on
    // the button's centre.
    const juce::DragAndDropTarget::SourceDetails outside (description, nullptr, { header.getWidth() / 2, 12 });
    const juce::DragAndDropTarget::SourceDetails onPower (description, nullptr, header.powerButton.getBounds().getCentre());
    header.itemDragEnter (outside);
    EXPECT_FALSE (header.isHoveringOverBypass);
    // The header checks the position at every step, so the highlight appears when the drag reaches
    // the button, not when it enters the header.
    header.itemDragMove (onPower);
    EXPECT_TRUE (header.isHoveringOverBypass);
    header.itemDropped (onPower);
    EXPECT_FALSE (header.isHoveringOverBypass);
    // Node id and parameter id joined by a dot. The text is stored in the node's tree, from which
    // the button's visibility follows.
    EXPECT_EQ (network->findNodeById ("p1")->getValueTree()[ids::DynamicBypass].toString(), "root.A");
    pump (100);
    EXPECT_FALSE (header.powerButton.isVisible());

    // Delete: the node's tree leaves its container.
    auto* second = child (root(), 1);
    network->selectNode (second->getNode());
    second->header.deleteButton.triggerClick();
    pump (100);
    EXPECT_EQ (idsIn ("root"), juce::StringArray ({ "p1", "split" }));
    EXPECT_TRUE (network->getSelection().isEmpty());
}

// Paints the component into an image and counts the pixels in the area that have exactly the
// cables' colour. Blended edge pixels don't count, so the tests compare with low limits or with 0.
// Parts of the area outside the image are skipped.
int countCablePixels (juce::Component& c, juce::Rectangle<int> area)
{
    // At scale 1 a pixel of the image is a pixel of the component, so areas can be given in its
    // own coordinates.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getBounds().contains (x, y) && image.getPixelAt (x, y).getARGB() == 0xffaaaaaau)
                ++n;

    return n;
}

TEST_F (NodeBoxes, ContainersRebuildOnFoldingRepaintOnBypassAndDrawTheirChannels)
{
    auto stereo = [] (const char* id) { return node ("meta.probe", id, {}, { { "NumChannels", 2 } }); };
    // The multi's four channels are the sum of its children's, two each; the split passes the same
    // channels to both of its children.
    auto* network = restore (node ("container.chain", "root",
                                   { node ("container.split", "split", { probe ("s1"), probe ("s2") }),
                                     node ("container.multi", "multi", { stereo ("m1"), stereo ("m2") }, { { "NumChannels", 4 } }) },
                                   { { "NumChannels", 2 } }));
    ASSERT_NE (network, nullptr);
    std::unique_ptr<nodeloom::NodeComponent> rootBox (nodeloom::createEditorComponent (network->getRootNode()));
    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (rootBox.get());
    ASSERT_NE (root, nullptr);
    // There is no graph view around this box, so the test gives it the bounds the layout asks for.
    root->setBounds (network->getRootNode()->getPositionInCanvas ({}));

    auto* split = dynamic_cast<nodeloom::ContainerComponent*> (root->childNodeComponents[0]);
    auto* multi = dynamic_cast<nodeloom::ContainerComponent*> (root->childNodeComponents[1]);
    ASSERT_NE (split, nullptr);
    ASSERT_NE (multi, nullptr);
    ASSERT_EQ (multi->childNodeComponents.size(), 2);

    // Cables above each child of the split; none while the split is bypassed.
    const auto aboveChildren = juce::Rectangle<int> (0, 30, split->getWidth(), split->getStartPosition().y - 32);
    EXPECT_GT (countCablePixels (*split, aboveChildren), 20);
    // Changes the tree, then lets the pooled tick and the message loop run before the state is
    // read and the box painted again.
    network->findNodeById ("split")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    tick();
    pump (50);
    ASSERT_TRUE (network->findNodeById ("split")->isBypassed());
    EXPECT_EQ (countCablePixels (*split, aboveChildren), 0);

    // The multi's channels 0 and 1 go to m1, 2 and 3 to m2: a bypassed m2 loses its cables only.
    const auto above = [&] (int child)
    {
        const auto b = multi->childNodeComponents[child]->getBounds();
        return juce::Rectangle<int> (b.getX(), b.getY() - 8, b.getWidth(), 6);
    };
    EXPECT_GT (countCablePixels (*multi, above (0)), 4);
    EXPECT_GT (countCablePixels (*multi, above (1)), 4);
    network->findNodeById ("m2")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    tick();
    pump (50);
    ASSERT_TRUE (network->findNodeById ("m2")->isBypassed());
    // The other child keeps its cables: a bypassed child affects its own channels, while a
    // bypassed container, as above, loses all of them.
    EXPECT_GT (countCablePixels (*multi, above (0)), 4);
    EXPECT_EQ (countCablePixels (*multi, above (1)), 0);

    // Bypass only repaints; folding a child rebuilds its container's boxes (at the pooled tick).
    juce::Component::SafePointer<juce::Component> s1 (split->childNodeComponents[0]);
    network->findNodeById ("s2")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    tick();
    pump (50);
    EXPECT_NE (s1.getComponent(), nullptr);
    network->findNodeById ("s2")->getValueTree().setProperty (ids::Folded, true, nullptr);
    tick();
    pump (50);
    EXPECT_EQ (s1.getComponent(), nullptr) << "rebuilt";
    split = dynamic_cast<nodeloom::ContainerComponent*> (root->childNodeComponents[0]); // every container above rebuilds too
    ASSERT_NE (split, nullptr);
    ASSERT_EQ (split->childNodeComponents.size(), 2);
    EXPECT_EQ (split->childNodeComponents[1]->getHeight(), 24) << "folded to its header";
}

TEST_F (NodeBoxes, TheHeaderShowsTheNodeColourBesideTheTitleAndKnobsFollowTheParameterList)
{
    auto* network = makeNetwork();
    ASSERT_NE (network, nullptr);
    // Made directly and kept for the whole test, so it has to follow tree changes itself, with no
    // graph view to rebuild it.
    nodeloom::DefaultParameterNodeComponent box (network->findNodeById ("five"));
    box.setSize (250, 300);
    pump (50);

    // Paints the header and reads one pixel: 8 to the right of the power button, at half the
    // header's height, where a colour bar is drawn if the node has a colour.
    const auto leftOfTitle = [&]
    {
        const auto image = box.header.createComponentSnapshot (box.header.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (box.header.powerButton.getRight() + 8, 12);
    };

    EXPECT_EQ (leftOfTitle(), box.getOutlineColour()) << "no colour: no bars";
    network->findNodeById ("five")->getValueTree().setProperty (ids::NodeColour, "0xffff0000", nullptr);
    pump (100);
    EXPECT_EQ (leftOfTitle(), juce::Colour (0xffff0000));

    // The title: the id, at half opacity while bypassed.
    const auto brightestInTitle = [&]
    {
        const auto image = box.header.createComponentSnapshot (box.header.getLocalBounds(), true, 1.0f);
        float brightest = 0.0f;

        for (int y = 4; y < 20; ++y)
            for (int x = box.header.getWidth() / 2 - 15; x < box.header.getWidth() / 2 + 15; ++x)
            {
                const auto c = image.getPixelAt (x, y); // the least channel: white text, not the colour bars
                brightest = juce::jmax (brightest, (float) juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f);
            }

        return brightest;
    };

    // The limits leave a gap between full and half opacity: above 0.95 when active, below 0.8 when
    // bypassed.
    EXPECT_GT (brightestInTitle(), 0.95f);
    network->findNodeById ("five")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    // Nothing is pumped before this: the snapshot paints the header anew, and painting already
    // sees the changed property.
    EXPECT_LT (brightestInTitle(), 0.8f);

    // A child added to "Parameters" rebuilds every knob.
    juce::Component::SafePointer<juce::Component> first (box.getSliders()[0]);
    juce::ValueTree extra (ids::Parameter);
    extra.setProperty (ids::ID, "Extra", nullptr);
    // Goes straight into the tree, so the box learns of it as a listener.
    network->findNodeById ("five")->getValueTree().getChildWithName (ids::Parameters).appendChild (extra, nullptr);
    pump (100);
    EXPECT_EQ (first.getComponent(), nullptr);
    // Compared with the node's own count and not with a fixed number: the knobs stand for the
    // parameters the node has.
    EXPECT_EQ (box.getSliders().size(), network->findNodeById ("five")->getNumParameters());
}

TEST_F (NodeBoxes, AChildsHelpShowsBesideItInTheRoomTheChainLeaves)
{
    nodeloom::installNodeDisplays();
    auto* network = restore (node ("container.chain", "root", { probe ("p1") }, {}));
    ASSERT_NE (network, nullptr);
    std::unique_ptr<nodeloom::NodeComponent> rootBox (nodeloom::createEditorComponent (network->getRootNode()));
    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (rootBox.get());
    ASSERT_NE (root, nullptr);
    // Bounds for a chain without help. They are set once more below, when the help has been
    // measured.
    root->setBounds (network->getRootNode()->getPositionInCanvas ({}));


    network->findNodeById ("p1")->getValueTree().setProperty (ids::Comment, "Some **help** for this node.", nullptr);
    // The width is given, the height is not: it comes from laying the text out at this width, and
    // the check below waits for it.
    network->findNodeById ("p1")->getValueTree().setProperty (ids::CommentWidth, 200, nullptr);
    pump (100);
    auto& help = network->findNodeById ("p1")->getHelpManager();
    ASSERT_GT (help.getHeight(), 0.0f) << "measured as markdown";

    // Asks the layout again, because the chain now needs room for the help beside the child.
    root->setBounds (network->getRootNode()->getPositionInCanvas ({}));
    auto* child = root->childNodeComponents[0];
    // The help's width plus 30 for the space around it.
    const int helpWidth = juce::roundToInt (help.getWidth() + 30.0f);
    // Child and help are centred as one group, with the child on the left. In a root 600 wide,
    // with 230 for the help and a child of 128, the child would start at (600 - 230 - 128) / 2 =
    // 121.
    EXPECT_EQ (child->getX(), (root->getWidth() - helpWidth - child->getWidth()) / 2);

    // The box beside the child: black at 0x19 over the chain's fill.
    const auto image = root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f);
    // Close to the help's upper left corner, so that the box's background is read and not its
    // text.
    const auto besideChild = image.getPixelAt (child->getRight() + 12, child->getY() + 3);
    // The chain's plain fill on the same row, near the left edge and away from the child and its
    // help.
    const auto fill = image.getPixelAt (5, child->getY() + 3);
    // The cast selects the overload that takes an alpha from 0 to 255; 0x19 is 25, about a tenth.
    EXPECT_EQ (besideChild, fill.overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0x19)))
        << besideChild.toDisplayString (false) << " " << fill.toDisplayString (false);
}

TEST_F (NodeBoxes, ChangesMadeOnAnotherThreadReachTheBoxesOnTheMessageThread)
{
    auto* network = makeNetwork();
    ASSERT_NE (network, nullptr);
    std::unique_ptr<nodeloom::NodeComponent> rootBox (nodeloom::createEditorComponent (network->getRootNode()));
    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (rootBox.get());
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->parameters.getSliders().size(), 3);
    // The first knob serves as the sign that the strip was not touched from the other thread.
    auto* firstKnob = root->parameters.getSliders()[0];

    // The captured tree is a handle to the same data, so the changes reach the network. "mutable"
    // is needed because setProperty() is not const.
    std::thread other ([tree = network->getRootNode()->getValueTree()]() mutable
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "D", nullptr);
        tree.getChildWithName (ids::Parameters).appendChild (p, nullptr);
        // A second kind of change: the listeners hear of a new child and of a changed property,
        // both on the other thread.
        tree.setProperty (ids::Bypassed, true, nullptr);
    });
    // Waits at once, so the two threads never use the tree at the same time; a ValueTree has no
    // lock of its own.
    other.join();

    // The message loop has not run since the change. A fourth knob here would mean that a
    // component was made off the message thread.
    EXPECT_EQ (root->parameters.getSliders().size(), 3) << "no knob made on the other thread";
    EXPECT_EQ (root->parameters.getSliders()[0], firstKnob);
    pump (100);
    // After pumping, the deferred update has added the knob for "D": three macros and the new one.
    EXPECT_EQ (root->parameters.getSliders().size(), 4);
}

} // namespace
} // namespace orva::test
