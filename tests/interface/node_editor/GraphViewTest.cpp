// The graph view in a window of its own on an X display: the grid, the
// container fills and the cables probed on the screen and compared with a
// stored screenshot; nodes dragged between containers with a real pointer,
// the render before and after; the nodes' displays inside their boxes.

#include <gtest/gtest.h>

#include "engine/node_graph/ModulationSourceNode.h"
#include "engine/node_graph/NodeContainer.h"
#include "interface/node_editor/ControlSourceDisplays.h"
#include "interface/node_editor/DspNetworkGraph.h"
#include "interface/node_editor/EditorComponents.h"
#include "interface/node_editor/ModulationDisplays.h"
#include "interface/node_editor/ParameterSlider.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva::test
{
namespace
{

using nodeloom::DspNetworkGraph;
using nodeloom::NodeComponent;

// Folder of the stored screenshots, taken from a build definition. The tests look up
// graph_view.png and node_displays.png in it by name.
const juce::File images (OV_NODE_EDITOR_IMAGES);

// Compares red, green and blue each on its own and ignores alpha. A difference equal to the
// tolerance still counts as near.
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Whether a pixel of the colour lies within the radius of the point. */
bool colourAround (const juce::Image& image, juce::Point<int> p, juce::Colour c, int radius = 3)
{
    // Searches a square, 7 by 7 pixels at the default radius, so a cable may lie a few pixels off
    // the computed point. Positions outside the image are skipped, so a point near the border
    // finds only what is really there. The tolerance of 12 leaves room for antialiased edges.
    for (int y = p.y - radius; y <= p.y + radius; ++y)
        for (int x = p.x - radius; x <= p.x + radius; ++x)
            if (image.getBounds().contains (x, y) && isNear (image.getPixelAt (x, y), c, 12))
                return true;

    return false;
}

/** The middle of the cable drawCable draws between the pins. */
juce::Point<int> cableMiddle (juce::Rectangle<float> start, juce::Rectangle<float> end)
{
    // The point at t = 0.5 of a quadratic curve: a quarter of each end plus half of the control
    // point. The control point takes its x from the pins' left edges and hangs 100 pixels below
    // the top of the end pin. With 8 by 8 pins at (0, 0) and (100, 40) the centres are (4, 4) and
    // (104, 44), the control point is (50, 140) and the middle is (52, 82).
    const auto s = start.getCentre(), e = end.getCentre();
    const juce::Point<float> control (start.getX() + (end.getX() - start.getX()) * 0.5f, end.getY() + 100.0f);
    return (s * 0.25f + control * 0.5f + e * 0.25f).roundToInt();
}

// Fixture that holds one graph and its window at a time. A test restores a network, calls show()
// and only then uses the helpers below, since they go through graph without checking it.
struct GraphView : public NetworkRig
{
    // Runs before a graph is built, so the boxes made in show() can find their displays. It runs
    // once per test, because each test gets a fixture of its own.
    GraphView() { nodeloom::installNodeDisplays(); }

    ~GraphView() override
    {
        // Takes the pointer away from the window before it closes, so the next test does not begin
        // with the pointer over its own view.
        xdotool ({ "mousemove", "1200", "1000" });
        // The window holds a reference to the graph, so it goes first. Both go here, before the
        // base class takes down its own state.
        shown.reset();
        graph.reset();
    }

    // Expects shown and graph to be empty. A test that shows a second network resets the window
    // and then the graph first, as the drag test does after each case.
    void show (nodeloom::DspNetwork* network)
    {
        graph = std::make_unique<DspNetworkGraph> (network);
        shown = std::make_unique<OnDesktop> (*graph, juce::Point<int> (40, 40));
        pumpUntil ([this] { return graph->isShowing(); }, 5000);
        // A tick and some message time after the window is up, so that the layout and the first
        // paint are done before positions are read or pixels captured.
        tick();
        pump (300);
    }

    // The box drawn for the node, or nullptr when the network has no node of that id. Look it up
    // again after the tree has changed rather than keeping the pointer, as the view may have built
    // new boxes.
    NodeComponent* box (const juce::String& id)
    {
        auto* n = graph->getNetwork()->findNodeById (id);
        return n != nullptr ? nodeloom::findNodeComponent (*graph, n) : nullptr;
    }

    // Graph coordinates are also the pixel coordinates of an image captured from the graph, which
    // is why the probes below go through here.
    juce::Point<int> inGraph (juce::Component* c, juce::Point<int> p) const { return graph->getLocalPoint (c, p); }

    /** The slider of the node's parameter in the graph. */
    nodeloom::ParameterSlider* slider (const juce::String& nodeId, const juce::String& parameterId)
    {
        // Several nodes can have a parameter of the same name, such as the two "Gain" knobs in the
        // first test, so both the node's id and the parameter's id have to match. Sliders without
        // a node are passed over before their id is read.
        juce::Array<nodeloom::ParameterSlider*> all;
        nodeloom::collectShowingChildren (all, graph.get());

        for (auto* s : all)
            if (s->getNode() != nullptr && s->getNode()->getId() == nodeId && s->parameterToControl->getId() == parameterId)
                return s;

        return nullptr;
    }

    /** Text and knobs are left out of the comparisons: glyphs differ between font versions. */
    std::vector<juce::Rectangle<int>> textAreas()
    {
        // Collected from the view as it stands at the call, in graph coordinates. Take the areas
        // in the same state as the image they are used with, since folding a node moves them.
        std::vector<juce::Rectangle<int>> areas;
        juce::Array<NodeComponent::Header*> headers;
        juce::Array<nodeloom::ParameterSlider*> sliders;
        nodeloom::collectShowingChildren (headers, graph.get());
        nodeloom::collectShowingChildren (sliders, graph.get());

        for (auto* h : headers)
            areas.push_back (graph->getLocalArea (h, h->getLocalBounds()));

        for (auto* s : sliders)
            areas.push_back (graph->getLocalArea (s, s->getLocalBounds()));

        return areas;
    }

    /** Presses at the screen point, moves in steps of at most 10 pixels to
        each of the points (to the last one in one jump when asked) and lets
        go there. */
    bool dragThrough (juce::Point<int> from, std::initializer_list<juce::Point<int>> path, bool alt = false, bool jumpToLast = false)
    {
        // Once a step fails, the moves and the press after it are skipped, but the releases
        // further down are still carried out.
        bool ok = true;

        // Alt goes down before the button does, so the drag already begins with the modifier held.
        if (alt)
            ok = xdotool ({ "keydown", "alt" });

        ok = ok && xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) });
        pump (50);
        ok = ok && xdotool ({ "mousedown", "1" });
        pump (50);
        auto at = from;
        size_t index = 0;

        for (const auto& target : path)
        {
            // The index is counted only when jumpToLast is set, since && stops early otherwise. It
            // then equals the path's size at the last point alone.
            const bool jump = jumpToLast && ++index == path.size();
            // Rounded up, so 45 pixels take 5 steps. A target equal to the current point still
            // gets one step, which also keeps the division below away from zero.
            const int steps = jump ? 1 : juce::jmax (1, (int) std::ceil (at.getDistanceFrom (target) / 10.0f));

            for (int i = 1; i <= steps; ++i)
            {
                // Multiplies before dividing, in whole pixels, so rounding does not add up and the
                // last step lands exactly on the target. A distance of 25 in 3 steps gives 8, 16
                // and 25.
                const auto p = at + (target - at) * i / steps;
                ok = ok && xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
                pump (20);
            }

            at = target;
        }

        // The call stands before && ok so that the button is let go even after a failed step.
        // Otherwise it would stay pressed on the display for whatever runs next. The Alt key below
        // is released the same way.
        ok = xdotool ({ "mouseup", "1" }) && ok;

        if (alt)
            ok = xdotool ({ "keyup", "alt" }) && ok;

        // A busy machine may deliver the events late: wait for the release to arrive.
        ok = pumpUntil ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, 10000) && ok;
        // The drop has been delivered by now. The tick and the pumps give the tree change and the
        // new layout time to reach the view before the caller looks at either.
        pump (100);
        tick();
        pump (200);
        return ok;
    }

    // A screen point in the middle of the box's width and 12 pixels below its top edge, where the
    // header can be grabbed. Without a box it is (0, 0), so callers check the node first where
    // that matters.
    juce::Point<int> headerGrip (const juce::String& id)
    {
        auto* b = box (id);
        return b != nullptr ? b->getScreenPosition() + juce::Point<int> (b->getWidth() / 2, 12) : juce::Point<int>();
    }

    /** One block of ones through the network: its first sample. */
    float render (nodeloom::DspNetwork* network)
    {
        // Prepared anew for each call, with the same 64 samples the block has, so that it can be
        // called both before and after nodes have moved.
        network->prepareToPlay (sampleRate, 64);
        TestBlock b (1, 64, 1.0f);
        network->process (b.block);
        // The whole input is 1.0, so the value read from the one channel is simply the gain of the
        // network.
        return b.buffer.getSample (0, 10);
    }

    // Declared before the window that refers to it, so that even the default order of destruction
    // would take the window down first.
    std::unique_ptr<DspNetworkGraph> graph;
    std::unique_ptr<OnDesktop> shown;
};

TEST_F (GraphView, ShowsTheGridContainerFillsAndCablesAsStored)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto inner = node ("container.chain", "chain",
                       { node ("core.gain", "gain"), node ("container.split", "split", { node ("core.ramp", "a"), node ("core.gain", "b") }) },
                       { { "ShowParameters", true } });
    // The macro is written into the tree before it is restored, so that the network creates the
    // parameter with the container. The lookup by name further down depends on it.
    juce::ValueTree macro (ids::Parameter);
    macro.setProperty (ids::ID, "Macro", nullptr);
    inner.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (macro, nullptr);

    auto* network = restore (node ("container.chain", "root", { inner }));
    ASSERT_NE (network, nullptr);
    auto* macroParameter = dynamic_cast<nodeloom::NodeContainer::MacroParameter*> (network->findNodeById ("chain")->getParameter ("Macro"));
    ASSERT_NE (macroParameter, nullptr);
    // One macro connection and one modulation connection, made before the view exists. The two
    // cables differ in colour, so each can be probed without mistaking it for the other.
    macroParameter->addParameterTarget (network->findNodeById ("gain")->getParameter ("Gain"));
    auto* ramp = find<nodeloom::ModulationSourceNode> (network, "a");
    ASSERT_NE (ramp, nullptr);
    ramp->addModulationTarget (network->findNodeById ("b")->getParameter ("Gain"));

    show (network);
    ASSERT_NE (box ("split"), nullptr);
    const auto image = captureComponent (*graph);
    ASSERT_TRUE (image.isValid());
    ASSERT_GT (image.getWidth(), 120);

    // The grid in the margin above the root box: brighter every 100 pixels.
    const juce::Colour background (0xff444444);
    // Probes along one row. Lines lie at every x that ends in 5, and 105 and 205 are the stronger
    // ones, while 100 lies between lines. White over the grey value 68 gives about 77 at alpha
    // 0.05 and about 90 at 0.12, so a tolerance of 2 tells them apart.
    struct { int x; float alpha; } lines[] = { { 100, 0.0f }, { 95, 0.05f }, { 105, 0.12f }, { 115, 0.05f }, { 205, 0.12f } };

    for (const auto& l : lines)
        EXPECT_TRUE (isNear (image.getPixelAt (l.x, 5), background.overlaidWith (juce::Colours::white.withAlpha (l.alpha)), 2))
            << "x " << l.x << ": " << image.getPixelAt (l.x, 5).toDisplayString (false);

    // Inside the chain and the split, left of their children, off their grids.
    auto* chainBox = box ("chain");
    // Finds the last digit of the box's own y coordinates on which its grid lines fall, which
    // depends on where the box sits in the graph. A box at y 35 gives 0, so row 40 would hit a
    // line and row 41 is probed instead. A box at y 32 gives 7, and row 40 is free.
    const int firstLine = (inGraph (chainBox, {}).y + 15) % 10;
    const int y = (40 - firstLine) % 10 == 0 ? 41 : 40;
    EXPECT_TRUE (isNear (image.getPixelAt (inGraph (chainBox, { 5, y }).x, inGraph (chainBox, { 5, y }).y), juce::Colour (0xff3f363a), 2));
    auto* rootBox = graph->getRootComponent();
    const int rootLine = (inGraph (rootBox, {}).y + 15) % 10;
    const int ry = (40 - rootLine) % 10 == 0 ? 41 : 40;
    // Rebuilds the expected fill from the processor's colour with saturation times 0.6 and
    // brightness times 0.8. A change to the root's fill in the view has to be repeated here.
    auto rootFill = holder->getColour();
    rootFill = rootFill.withSaturation (juce::jmin (1.0f, rootFill.getSaturation() * 0.6f));
    rootFill = rootFill.withBrightness (juce::jmin (1.0f, rootFill.getBrightness() * 0.8f));
    const auto inRoot = inGraph (rootBox, { 5, ry });
    EXPECT_TRUE (isNear (image.getPixelAt (inRoot.x, inRoot.y), rootFill, 2)) << "the processor's colour, paler and darker";
    const auto inSplit = inGraph (box ("split"), { 5, 41 });
    EXPECT_TRUE (isNear (image.getPixelAt (inSplit.x, inSplit.y), juce::Colour (0xff39363f), 2));

    // The macro cable from the strip's knob to the gain, the modulation cable from the ramp's strip to b.
    auto* macroKnob = slider ("chain", "Macro");
    auto* gainKnob = slider ("gain", "Gain");
    auto* bKnob = slider ("b", "Gain");
    ASSERT_NE (macroKnob, nullptr);
    ASSERT_NE (gainKnob, nullptr);
    ASSERT_NE (bKnob, nullptr);

    juce::Array<nodeloom::ModulationSourceBaseComponent*> sources;
    nodeloom::collectShowingChildren (sources, graph.get());
    // The ramp is the only modulation source here, so sources[0] below is certain to be its strip.
    ASSERT_EQ (sources.size(), 1);

    // Both middles are computed once, from the unfolded layout, and used again for the images
    // captured after folding.
    const auto macroCable = cableMiddle (DspNetworkGraph::getPinArea (macroKnob, true), DspNetworkGraph::getPinArea (gainKnob, true));
    const auto modulationCable = cableMiddle (DspNetworkGraph::getPinArea (sources[0], false), DspNetworkGraph::getPinArea (bKnob, true));
    EXPECT_TRUE (colourAround (image, macroCable, juce::Colour (0xffc65638))) << macroCable.toString();
    EXPECT_TRUE (colourAround (image, modulationCable, juce::Colour (0xffbe952c))) << modulationCable.toString();

    // The probes above name what is wrong when a single colour is off. This comparison covers
    // everything else outside the headers and sliders.
    const auto result = compareWithStoredImage (image, images.getChildFile ("graph_view.png"), textAreas(),
                                                juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("node_editor_failures"));
    EXPECT_TRUE (result.matches) << result.message;

    // The modulation target folded away: no cable to it.
    network->findNodeById ("b")->getValueTree().setProperty (ids::Folded, true, nullptr);
    // Folding b hides only the target of the modulation cable. The macro cable ends at the gain
    // node outside the split, so it has to stay where it was.
    pump (300);
    const auto folded = captureComponent (*graph);
    EXPECT_FALSE (colourAround (folded, modulationCable, juce::Colour (0xffbe952c)));
    EXPECT_TRUE (colourAround (folded, macroCable, juce::Colour (0xffc65638)));

    // Unfolded again it comes back; inside a folded container it goes, and the view shrinks.
    network->findNodeById ("b")->getValueTree().setProperty (ids::Folded, false, nullptr);
    pump (300);
    // Probing the old point also shows that unfolding brings back the same layout as before.
    EXPECT_TRUE (colourAround (captureComponent (*graph), modulationCable, juce::Colour (0xffbe952c)));

    // Taken while everything is unfolded, as the reference for the shrunken view.
    const int height = graph->getHeight();
    network->findNodeById ("split")->getValueTree().setProperty (ids::Folded, true, nullptr);
    pump (300);
    tick();
    pump (100);
    EXPECT_LT (graph->getHeight(), height);
    const auto folded2 = captureComponent (*graph);
    // Folding the split changes the layout, so the old middle proves nothing any more. The whole
    // image is searched instead, and not one pixel of the cable's colour may be left.
    int modulationPixels = 0;

    for (int y = 0; y < folded2.getHeight(); ++y)
        for (int x = 0; x < folded2.getWidth(); ++x)
            modulationPixels += isNear (folded2.getPixelAt (x, y), juce::Colour (0xffbe952c), 12) ? 1 : 0;

    EXPECT_EQ (modulationPixels, 0);
}

// One drag and the state it must leave behind. Each case starts from the same tree, in which p1
// sits in the root and the split holds two nodes.
struct DragCase
{
    const char* name;
    enum Path { intoSplitEnd, shortDrag, rootHeader, intoSplitThenOutside } path;
    bool alt;
    const char* parentOfP1;   // the container whose "Nodes" holds p1 afterwards
    int numInSplit;
    float rendered;           // the first sample of a block of ones
};

TEST_F (GraphView, DraggedNodesMoveOrCopyTheirTreesAndTheRenderFollows)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    // root { p1 (x 0.5), split { p2, p3 } }: a block of ones gives 0.5 + 0.5.
    const DragCase cases[] = {
        { "moved to the split's end", DragCase::intoSplitEnd, false, "split", 3, 2.5f },
        { "copied with Alt", DragCase::intoSplitEnd, true, "root", 3, 1.25f },
        { "20 pixels start nothing", DragCase::shortDrag, false, "root", 2, 1.0f },
        { "the root stays", DragCase::rootHeader, false, "root", 2, 1.0f },
        { "let go off every container: the last one takes it", DragCase::intoSplitThenOutside, false, "split", 3, 2.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* network = restore (node ("container.chain", "root", { probe ("p1", 0.5), node ("container.split", "split", { probe ("p2"), probe ("p3") }) }));
        ASSERT_NE (network, nullptr);
        // Checks the starting point, so that a wrong value after the drag can be put down to the
        // drag.
        EXPECT_FLOAT_EQ (render (network), 1.0f);
        show (network);

        auto* split = box ("split");
        ASSERT_NE (split, nullptr);
        auto* p3 = box ("p3");
        ASSERT_NE (p3, nullptr);
        // A screen point three quarters across p3, so that the dragged node is put in behind it.
        // The check for the copy below relies on this, as it looks for the new node at index 2.
        const auto splitEnd = p3->getScreenPosition() + juce::Point<int> (p3->getWidth() * 3 / 4, 30); // right of p3's middle
        const auto from = headerGrip ("p1");

        switch (c.path)
        {
            // The first 40 pixels go straight down to get the drag under way, twice the distance
            // that the next case expects to start nothing. After that the path leads to the split.
            case DragCase::intoSplitEnd:         EXPECT_TRUE (dragThrough (from, { from + juce::Point<int> (0, 40), splitEnd }, c.alt)); break;
            case DragCase::shortDrag:            EXPECT_TRUE (dragThrough (from, { from + juce::Point<int> (0, 20) })); break;
            // 60 pixels would be far enough to drag any other node, so it is not the distance that
            // keeps the root in place.
            case DragCase::rootHeader:           EXPECT_TRUE (dragThrough (headerGrip ("root"), { headerGrip ("root") + juce::Point<int> (0, 60) })); break;
            case DragCase::intoSplitThenOutside:
            {
                // 60 pixels to the right of the graph. The last stretch is a single jump, because
                // small steps would cross the root on the way out and the split would no longer be
                // the last container under the pointer.
                const auto outside = graph->getScreenPosition() + juce::Point<int> (graph->getWidth() + 60, 40);
                EXPECT_TRUE (dragThrough (from, { from + juce::Point<int> (0, 40), splitEnd, outside }, false, true));
                break;
            }
        }

        auto* p1 = network->findNodeById ("p1");
        ASSERT_NE (p1, nullptr);
        // Two parents up: a node's tree lies in its container's "Nodes" child, and that child lies
        // in the container's own tree.
        EXPECT_EQ (p1->getValueTree().getParent().getParent()[ids::ID].toString(), juce::String (c.parentOfP1));
        const auto splitNodes = network->findNodeById ("split")->getValueTree().getChildWithName (ids::Nodes);
        EXPECT_EQ (splitNodes.getNumChildren(), c.numInSplit);

        if (c.alt)
        {
            const auto copyId = splitNodes.getChild (2)[ids::ID].toString();
            EXPECT_NE (copyId, "p1") << "a fresh id";
            EXPECT_NE (network->findNodeById (copyId), nullptr);
        }

        // Holds for each case, whether the node was dropped, copied or never picked up.
        EXPECT_EQ (graph->getDraggedComponent(), nullptr);
        // A chain multiplies and a split adds up its branches. With p1 moved, the split gets 1 and
        // gives 1 + 1 + 0.5 = 2.5. With a copy, p1 still halves the input first, so it gives 0.5 +
        // 0.5 + 0.25 = 1.25.
        EXPECT_FLOAT_EQ (render (network), c.rendered);

        // The view follows the tree: the box of p1 sits in the container that holds it.
        auto* p1Box = box ("p1");
        ASSERT_NE (p1Box, nullptr);
        EXPECT_EQ (p1Box->getParentComponent()->getName(), juce::String (c.parentOfP1));

        // The window and then the view are gone before the next case restores another network, so
        // no box refers to nodes of the old one.
        shown.reset();
        graph.reset();
    }
}

TEST_F (GraphView, NodeDisplaysShowInsideTheirBoxes)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    ScopedProjectHandler project { controller };
    // At 120 beats per minute a quarter lasts 500 ms, so the half note chosen below has to read
    // "1000 ms" in the tempo display.
    controller.setBpm (120.0);
    auto tempo = node ("core.tempo_sync", "tempo");
    juce::ValueTree t (ids::Parameter);
    t.setProperty (ids::ID, "Tempo", nullptr);
    t.setProperty (ids::Value, 2.0, nullptr); // "1/2"
    tempo.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (t, nullptr);

    auto* network = restore (node ("container.chain", "root",
                                   { node ("core.ramp", "ramp"), tempo, node ("analyse.oscilloscope", "scope"), node ("core.soul", "soul"),
                                     node ("filters.svf", "filter") }));
    ASSERT_NE (network, nullptr);
    // Set before prepareToPlay and matched by the blocks below, which have 2 channels of 512
    // samples.
    network->setNumChannels (2);
    network->prepareToPlay (sampleRate, 512);

    // Some signal, so that the plotter has bars and the scope a trace (it
    // records while a display shows it).
    int rendered = 0;
    // Renders 100 blocks and counts on in rendered, so the second call continues the sine where
    // the first one stopped and the scope sees no jump.
    const auto renderSine = [&]
    {
        for (int i = 0; i < 100; ++i, ++rendered)
        {
            TestBlock b (2, 512, 0.0f);

            // A sine of 256 samples per period at 0.8, on the left channel only. Wrapping at 4096
            // samples, which is 16 whole periods, keeps the argument small without a break in the
            // curve.
            for (int s = 0; s < 512; ++s)
                b.buffer.setSample (0, s, std::sin ((float) ((rendered * 512 + s) % 4096) * juce::MathConstants<float>::twoPi / 256.0f) * 0.8f);

            network->process (b.block);
        }
    };

    renderSine();
    show (network);
    // The call before show() cannot fill the scope, because it records only while its display is
    // there. This one gives it a trace.
    renderSine();

    // Several ticks with message time between them, so that the displays can pick up the rendered
    // data and repaint before the image is taken.
    for (int i = 0; i < 6; ++i)
    {
        tick();
        pump (40);
    }

    auto* scopeBox = dynamic_cast<nodeloom::DefaultParameterNodeComponent*> (box ("scope"));
    ASSERT_NE (scopeBox, nullptr);
    auto* scope = scopeBox->getExtraComponent();
    ASSERT_NE (scope, nullptr);
    // The pixel counts below are made for exactly this size, half of the area being 32768 pixels.
    EXPECT_EQ (scope->getBounds().getWidth(), 512);
    EXPECT_EQ (scope->getBounds().getHeight(), 128);

    const auto image = captureComponent (*graph);
    const auto scopeArea = graph->getLocalArea (scope, scope->getLocalBounds());
    // Trace pixels are counted by brightness above 0.4 with hardly any saturation. The background
    // 0xff333333 has a brightness of 0.2, so it is never counted as trace.
    int white = 0, dark = 0;

    for (int y = scopeArea.getY(); y < scopeArea.getBottom(); ++y)
        for (int x = scopeArea.getX(); x < scopeArea.getRight(); ++x)
        {
            const auto px = image.getPixelAt (x, y);
            white += px.getBrightness() > 0.4f && px.getSaturation() < 0.1f ? 1 : 0;
            dark += isNear (px, juce::Colour (0xff333333), 2) ? 1 : 0;
        }

    EXPECT_GT (white, 200) << "a white trace";
    EXPECT_GT (dark, 512 * 128 / 2) << "on 0xff333333";

    // The SOUL box's display is dark red (no loader here) and names its patch.
    auto* soulBox = dynamic_cast<nodeloom::DefaultParameterNodeComponent*> (box ("soul"));
    ASSERT_NE (soulBox, nullptr);
    ASSERT_NE (soulBox->getExtraComponent(), nullptr);
    // A pixel near the display's corner. Only the tendency is checked, red well above green and
    // blue and not bright, so the exact shade may change.
    const auto soulPixel = image.getPixelAt (inGraph (soulBox->getExtraComponent(), { 2, 2 }).x, inGraph (soulBox->getExtraComponent(), { 2, 2 }).y);
    EXPECT_GT (soulPixel.getRed(), soulPixel.getGreen() + 15) << soulPixel.toDisplayString (false);
    EXPECT_GT (soulPixel.getRed(), soulPixel.getBlue() + 15) << soulPixel.toDisplayString (false);
    EXPECT_LT (soulPixel.getBrightness(), 0.6f) << "dark";

    auto* tempoBox = dynamic_cast<nodeloom::DefaultParameterNodeComponent*> (box ("tempo"));
    ASSERT_NE (tempoBox, nullptr);
    auto* tempoText = dynamic_cast<nodeloom::core::TempoDisplay*> (tempoBox->getExtraComponent());
    ASSERT_NE (tempoText, nullptr);
    EXPECT_EQ (tempoText->getText(), "1000 ms");

    // The ramp's strip plots what it sent.
    auto* rampBox = dynamic_cast<nodeloom::DefaultParameterNodeComponent*> (box ("ramp"));
    ASSERT_NE (rampBox, nullptr);
    auto* plotter = dynamic_cast<nodeloom::ModulationSourcePlotter*> (rampBox->getExtraComponent());
    ASSERT_NE (plotter, nullptr);
    EXPECT_GT (plotter->getBars().getNumRectangles(), 0);

    std::vector<juce::Rectangle<int>> leftOut = textAreas();
    // These two displays draw text, so they are left out like the headers and sliders. The scope
    // and the plotter stay in the comparison.
    leftOut.push_back (graph->getLocalArea (tempoBox->getExtraComponent(), tempoBox->getExtraComponent()->getLocalBounds()));
    leftOut.push_back (graph->getLocalArea (soulBox->getExtraComponent(), soulBox->getExtraComponent()->getLocalBounds()));
    const auto result = compareWithStoredImage (image, images.getChildFile ("node_displays.png"), leftOut,
                                                juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("node_editor_failures"));
    EXPECT_TRUE (result.matches) << result.message;
}

/** The modal box on top, once it is there. */
juce::AlertWindow* waitForBox (const juce::String& title)
{
    // Read anew on each pass, because the modal component changes while one box closes and the
    // next one opens.
    juce::AlertWindow* box = nullptr;
    pumpUntil ([&]
    {
        box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return box != nullptr && box->getName() == title && box->isShowing();
    }, 10000);
    // Checks the title again, since after a timeout the pointer may belong to some other box. A
    // caller gets the box it asked for or nullptr, and should not use the pointer once the box has
    // been answered.
    return box != nullptr && box->getName() == title ? box : nullptr;
}

TEST_F (GraphView, ThePlusButtonAsksInTheNameBoxAndRefusesATakenName)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto* network = restore (node ("container.chain", "root", { probe ("p1") }, { { "ShowParameters", true } }));
    ASSERT_NE (network, nullptr);
    show (network);
    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (graph->getRootComponent());
    ASSERT_NE (root, nullptr);
    ASSERT_TRUE (root->parameters.addButton.isShowing());

    // Uses root by reference, so it follows when root is looked up again further down. It only
    // clicks, and waiting for the box is left to waitForBox.
    const auto clickPlus = [&]
    {
        const auto at = root->parameters.addButton.getScreenBounds().getCentre();
        EXPECT_TRUE (xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y) }));
        pump (50);
        EXPECT_TRUE (xdotool ({ "click", "1" }));
    };

    const auto answer = [&] (juce::AlertWindow* box, const juce::String& text, const char* key)
    {
        // Lets the result of waitForBox be passed in directly. When a box is missing, the checks
        // that follow fail instead of the test crashing here.
        if (box == nullptr)
            return;

        // The key press goes to the window that has the focus, so the box needs it before xdotool
        // types.
        EXPECT_TRUE (focusWindow (*box));

        // The text is set directly and only the closing key is typed. An empty text leaves the
        // editor as it is, which suits "Already there" and the cancelled box.
        if (auto* editor = box->getTextEditor ("Name"); editor != nullptr && text.isNotEmpty())
            editor->setText (text, false);

        pump (100);
        EXPECT_TRUE (xdotool ({ "key", key }));
        pump (200);
    };

    // A ValueTree refers to shared data, so this one copy sees the parameters that are added
    // later. It has to be found before the first click, as an invalid tree would stay at 0
    // children.
    const auto parameters = network->getRootNode()->getValueTree().getChildWithName (ids::Parameters);

    // A new name: the parameter comes, 0 to 1 at 1.
    clickPlus();
    auto* box = waitForBox ("Enter Parameter");
    ASSERT_NE (box, nullptr);
    answer (box, "Depth", "Return");
    ASSERT_TRUE (pumpUntil ([&] { return parameters.getNumChildren() == 1; }, 5000));
    EXPECT_EQ (parameters.getChild (0)[ids::ID].toString(), "Depth");
    EXPECT_EQ ((double) parameters.getChild (0)[ids::Value], 1.0);

    // The same name again: "Already there", then a new box; cancelled, nothing more.
    pump (200);
    // The new parameter may have made the view build the root's box again, so the earlier pointer
    // is not used for the second click.
    root = dynamic_cast<nodeloom::ContainerComponent*> (graph->getRootComponent());
    ASSERT_NE (root, nullptr);
    clickPlus();
    answer (waitForBox ("Enter Parameter"), "Depth", "Return");
    answer (waitForBox ("Already there"), {}, "Return");
    auto* again = waitForBox ("Enter Parameter");
    ASSERT_NE (again, nullptr);
    answer (again, {}, "Escape");
    pump (200);
    // Still the one "Depth" from the first round: neither the refused name nor the cancelled box
    // has added anything, and no box is left open.
    EXPECT_EQ (parameters.getNumChildren(), 1);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (GraphView, ABypassDrivenByAMacroHasACableThatFollowsTheBypassState)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto root = node ("container.chain", "root", { probe ("p1"), probe ("p2") }, { { "ShowParameters", true } });
    juce::ValueTree macro (ids::Parameter);
    macro.setProperty (ids::ID, "A", nullptr);
    root.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (macro, nullptr);
    auto* network = restore (root);
    ASSERT_NE (network, nullptr);

    // The connection is described by the source node's id and its parameter's id, which end up
    // joined as "root.A" in the target's tree. The var keeps the object alive through its
    // reference count.
    auto description = juce::var (new juce::DynamicObject());
    description.getDynamicObject()->setProperty (ids::ID, "root");
    description.getDynamicObject()->setProperty (ids::ParameterId, "A");
    nodeloom::NodeContainer::MacroParameter::connectToBypass (network->findNodeById ("p2"), description);
    ASSERT_EQ (network->findNodeById ("p2")->getValueTree()[ids::DynamicBypass].toString(), "root.A");

    show (network);
    auto* knob = slider ("root", "A");
    auto* p2 = box ("p2");
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (p2, nullptr);
    EXPECT_FALSE (p2->header.powerButton.isVisible()) << "driven from a macro: no power button";

    // This cable ends 60 pixels above the pin area of the power button. The button is hidden here,
    // but it keeps its bounds, so its position can still be used.
    const auto end = DspNetworkGraph::getPinArea (&p2->header.powerButton, true).translated (0.0f, -60.0f);
    const auto middle = cableMiddle (DspNetworkGraph::getPinArea (knob, true), end);

    // The accent at 0.8 over whatever lies below: bright green; bypassed: grey.
    const auto cableColourAt = [&] (juce::Point<int> p)
    {
        const auto image = captureComponent (*graph);
        bool green = false, grey = false;

        for (int y = p.y - 3; y <= p.y + 3; ++y)
            for (int x = p.x - 3; x <= p.x + 3; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                green = green || (c.getGreen() > 200 && c.getRed() < c.getGreen() - 50);
                grey = grey || isNear (c, juce::Colour (0xff808080), 4);
            }

        // Exactly one of the two colours has to be found in the 7 by 7 square. Both or neither
        // gives "unclear", which equals neither expected value and so fails with a readable
        // message.
        return green && ! grey ? juce::String ("accent") : grey && ! green ? juce::String ("grey") : juce::String ("unclear");
    };

    auto p2Tree = network->findNodeById ("p2")->getValueTree();
    // Read rather than assumed, since the macro's value decides it. The test then checks whichever
    // state it finds and the opposite one.
    const bool bypassedNow = (bool) p2Tree[ids::Bypassed];
    EXPECT_EQ (cableColourAt (middle), bypassedNow ? "grey" : "accent") << middle.toString();

    // The bypass flips (as the macro's connection writes it): the view repaints, the cable follows.
    p2Tree.setProperty (ids::Bypassed, ! bypassedNow, nullptr);
    pump (300);
    EXPECT_EQ (cableColourAt (middle), bypassedNow ? "accent" : "grey");
}

TEST_F (GraphView, AltMarksTheDraggedNodeAsACopyAndLettingItGoFirstMovesIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto* network = restore (node ("container.chain", "root", { probe ("p1", 0.5), node ("container.split", "split", { probe ("p2"), probe ("p3") }) }));
    ASSERT_NE (network, nullptr);
    show (network);

    // Counts the bright pixels in a 28 by 28 square around the middle of the dragged box. Without
    // a dragged box it gives -1, which cannot be mistaken for a count.
    const auto badgePixels = [&]
    {
        auto* dragged = graph->getDraggedComponent();

        if (dragged == nullptr)
            return -1;

        const auto image = captureComponent (*graph);
        const auto centre = graph->getLocalPoint (dragged, dragged->getLocalBounds().getCentre());
        int n = 0;

        for (int y = centre.y - 14; y < centre.y + 14; ++y)
            for (int x = centre.x - 14; x < centre.x + 14; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        return n;
    };

    // The drag is done by hand here instead of with dragThrough, because the view has to be
    // captured and Alt let go while the button is still down.
    const auto move = [] (juce::Point<int> p)
    {
        EXPECT_TRUE (xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }));
        pump (30);
    };

    auto* p3 = box ("p3");
    ASSERT_NE (p3, nullptr);
    const auto target = p3->getScreenPosition() + juce::Point<int> (p3->getWidth() * 3 / 4, 30);
    const auto from = headerGrip ("p1");

    ASSERT_TRUE (xdotool ({ "keydown", "alt" }));
    move (from);
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    pump (50);

    for (int dy = 10; dy <= 60; dy += 10)
        move (from + juce::Point<int> (0, dy));

    // Waits for the flag instead of a fixed time, as the pointer and key events may arrive late.
    // The image for the badge is taken only after that.
    ASSERT_TRUE (pumpUntil ([this] { return graph->dragCopiesNode; }, 10000));
    pump (100);
    const int withAlt = badgePixels();

    // A grey placeholder holds the node's place meanwhile.
    auto* root = dynamic_cast<nodeloom::ContainerComponent*> (graph->getRootComponent());
    ASSERT_NE (root, nullptr);
    // p1 was the root's first child, so its placeholder has to be at index 0.
    auto* placeholder = dynamic_cast<nodeloom::DeactivatedComponent*> (root->childNodeComponents[0]);
    ASSERT_NE (placeholder, nullptr);
    {
        const auto image = captureComponent (*graph);
        const auto inside = graph->getLocalPoint (placeholder, juce::Point<int> (placeholder->getWidth() - 6, placeholder->getHeight() / 2));
        // The outermost column of pixels shows the lighter border, while the point 6 pixels from
        // the right edge shows the fill.
        const auto edge = graph->getLocalPoint (placeholder, juce::Point<int> (placeholder->getWidth() - 1, placeholder->getHeight() / 2));
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y), juce::Colour (0xff555555));
        EXPECT_EQ (image.getPixelAt (edge.x, edge.y), juce::Colour (0xff888888));
    }

    ASSERT_TRUE (xdotool ({ "keyup", "alt" }));

    // The rest of the way in ten steps, from the 60 pixels already covered to the target.
    // Multiplying before dividing makes the tenth step land exactly on it.
    for (int i = 1; i <= 10; ++i)
        move (from + juce::Point<int> (0, 60) + (target - from - juce::Point<int> (0, 60)) * i / 10);

    ASSERT_TRUE (pumpUntil ([this] { return ! graph->dragCopiesNode; }, 10000));
    pump (100);
    const int withoutAlt = badgePixels();
    // The node lies elsewhere by now and its own bright pixels may differ a little, so a clear
    // surplus of more than 30 is asked for.
    EXPECT_GT (withAlt, withoutAlt + 30) << "the copy badge while Alt is held";

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (pumpUntil ([] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); }, 10000));
    pump (300);
    EXPECT_EQ (network->findNodeById ("split")->getValueTree().getChildWithName (ids::Nodes).getNumChildren(), 3);
    // Only the split is left in the root. A copy would have left p1 there as well and given 2.
    EXPECT_EQ (network->getRootNode()->getValueTree().getChildWithName (ids::Nodes).getNumChildren(), 1) << "moved, not copied";
}

} // namespace
} // namespace orva::test
