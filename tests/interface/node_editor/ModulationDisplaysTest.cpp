// The displays the composition gives the leaf nodes: a ramp's plotter
// inside the node's box, fed by what the ramp sends, painted offscreen.

#include "tests/engine/node_graph/NetworkRig.h"

#include "engine/node_graph/CoreNodes.h"
#include "interface/node_editor/ModulationDisplays.h"

namespace orva::test
{
namespace
{

using nodeloom::ModulationSourceBaseComponent;
using nodeloom::ModulationSourcePlotter;

// Restores a chain of a ramp, a smoother and a gain, then renders silence through it so that the
// displays have values to show.
struct NodeDisplays : public NetworkRig
{
    NodeDisplays()
    {
        auto ramp = node ("core.ramp", "ramp");
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "PeriodTime", nullptr);
        p.setProperty (ids::Value, 1000.0, nullptr);
        // The parameter goes into the tree before restore(), so the ramp starts with this period
        // and needs no later change.
        ramp.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
        network = restore (node ("container.chain", "root", { ramp, node ("core.smoother", "smoother"), node ("core.gain", "gain") }));
        network->prepareToPlay (sampleRate, blockSize);
    }

    void renderSeconds (double seconds)
    {
        // The cast covers the sample count, and the division by the block size is an integer one:
        // a remainder shorter than a block is not rendered.
        for (int i = 0; i < (int) (seconds * sampleRate) / blockSize; ++i)
        {
            TestBlock b (1, blockSize, 0.0f);
            network->process (b.block);
        }
    }

    /** The plotter's two ticks: one that rebuilds the bars. */
    static void twoTicks (ModulationSourcePlotter& p)
    {
        p.timerCallback();
        p.timerCallback();
    }

    static int numBars (const ModulationSourcePlotter& p, float minHeight)
    {
        int n = 0;

        // The comparison is strict, so with a minimum of 0 a bar without height is not counted.
        for (auto& r : p.getBars())
            n += r.getHeight() > minHeight ? 1 : 0;

        return n;
    }

    // The left edge of the rectangle around all bars. An empty list gives 0, so this says
    // something useful once bars exist.
    static float leftmost (const ModulationSourcePlotter& p) { return p.getBars().getBounds().getX(); }

    // Set by the constructor to the three-node chain; a test that needs other nodes restores its
    // own network and replaces it.
    nodeloom::DspNetwork* network = nullptr;
};

TEST_F (NodeDisplays, EachNodeGetsItsKindOfDisplay)
{
    auto* ramp = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("ramp"));
    auto* smoother = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("smoother"));
    auto* gain = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("gain"));
    ASSERT_TRUE (ramp != nullptr && smoother != nullptr && gain != nullptr);

    // The caller owns the display it gets, hence the unique_ptr here and below.
    std::unique_ptr<nodeloom::ExtraDisplay> rampDisplay (ramp->createExtraComponent());
    std::unique_ptr<nodeloom::ExtraDisplay> smootherDisplay (smoother->createExtraComponent());
    EXPECT_NE (dynamic_cast<ModulationSourcePlotter*> (rampDisplay.get()), nullptr);
    EXPECT_EQ (ramp->getExtraHeight(), 60);
    EXPECT_NE (dynamic_cast<ModulationSourceBaseComponent*> (smootherDisplay.get()), nullptr);
    // Read together with the line before: the smoother's display belongs to the modulation source
    // family, but it is not a plotter.
    EXPECT_EQ (dynamic_cast<ModulationSourcePlotter*> (smootherDisplay.get()), nullptr);
    EXPECT_EQ (smoother->getExtraHeight(), 25);
    EXPECT_EQ (std::unique_ptr<nodeloom::ExtraDisplay> (gain->createExtraComponent()), nullptr);
}

TEST_F (NodeDisplays, TheDynamicsNodesPlotTheirGainReductionAndTheFollowerShowsNothing)
{
    network = restore (node ("container.chain", "root", { node ("dynamics.gate", "gate"), node ("dynamics.comp", "comp"),
                                                          node ("dynamics.limiter", "limiter"), node ("dynamics.envelope_follower", "follower") }));
    ASSERT_NE (network, nullptr);

    for (const char* id : { "gate", "comp", "limiter" })
    {
        auto* n = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById (id));
        ASSERT_NE (n, nullptr) << id;
        std::unique_ptr<nodeloom::ExtraDisplay> display (n->createExtraComponent());
        EXPECT_NE (dynamic_cast<ModulationSourcePlotter*> (display.get()), nullptr) << id;
        EXPECT_EQ (n->getExtraHeight(), 30) << id;
        // Width 0 while a height of 30 is given: these displays ask for no width of their own.
        EXPECT_EQ (n->getExtraWidth(), 0) << id;
    }

    auto* follower = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById ("follower"));
    ASSERT_NE (follower, nullptr);
    EXPECT_EQ (std::unique_ptr<nodeloom::ExtraDisplay> (follower->createExtraComponent()), nullptr);
}

TEST_F (NodeDisplays, ARampsPlotterScrollsItsBarsFromRightToLeft)
{
    nodeloom::NodeComponent box (network->findNodeById ("ramp"));
    // Declared after the box, so it is destroyed first and removes itself from a parent that still
    // exists.
    ModulationSourcePlotter plotter (controller.getGlobalUIUpdater());
    box.setSize (220, 80);
    box.addAndMakeVisible (plotter);
    plotter.setSize (204, 60);
    // The plotter is given no node. It finds one through the box around it, so it must be added to
    // the box before this call.
    EXPECT_NE (plotter.getSourceNodeFromParent(), nullptr);
    EXPECT_TRUE (plotter.isOpaque());

    // Half a second: the newest values fill the right quarter (two seconds across).
    renderSeconds (0.5);
    twoTicks (plotter);
    const int first = numBars (plotter, 0.0f);
    // Two seconds span 200 columns, so 0.5 s fills a quarter of them: 50. The tolerance of 3
    // leaves room for whole blocks and rounding.
    EXPECT_NEAR (first, 50, 3) << "200 columns for two seconds";
    // The bars end at x 202, and 50 columns of one pixel begin at 202 - 50 = 152.
    EXPECT_NEAR (leftmost (plotter), 152.0f, 3.0f);
    EXPECT_EQ (plotter.getBars().getBounds().getRight(), 202.0f) << "the newest values at the right";

    // Painted: the right columns carry the bars' colour, the left ones the background.
    juce::Image image (juce::Image::RGB, 204, 60, true);
    {
        juce::Graphics g (image);
        plotter.paintEntireComponent (g, true);
    }
    // x 5 lies far left of the first bar at about 152, so this is background. x 199 in the next
    // line lies among the newest bars, and y 57 is close enough to the bottom to hit a low one.
    EXPECT_EQ (image.getPixelAt (5, 55).getARGB(), 0xFF333333u);
    EXPECT_EQ (image.getPixelAt (199, 57).getARGB(), 0xFF999999u);

    // Another half second: the bars moved left.
    renderSeconds (0.5);
    twoTicks (plotter);
    EXPECT_NEAR (numBars (plotter, 0.0f), 2 * first, 4);
    // One second is now plotted: 100 columns, so the left edge is 202 - 100 = 102 while the right
    // edge keeps its place.
    EXPECT_NEAR (leftmost (plotter), 102.0f, 3.0f);

    // Nothing new: the picture stays.
    twoTicks (plotter);
    // No audio was rendered between the ticks, so a tick alone must not scroll the bars.
    EXPECT_NEAR (leftmost (plotter), 102.0f, 3.0f);
}

TEST_F (NodeDisplays, APlotterUnderFivePixelsDrawsNoBarsAndOneOutsideANodeBoxNothing)
{
    nodeloom::NodeComponent box (network->findNodeById ("ramp"));
    // Made without an updater; the test calls the timer callback itself.
    ModulationSourcePlotter narrow (nullptr);
    box.addAndMakeVisible (narrow);
    narrow.setSize (4, 60);
    // Rendering first makes sure that values exist, so the missing bars come from the width of 4
    // and not from a lack of data.
    renderSeconds (0.2);
    twoTicks (narrow);
    EXPECT_EQ (narrow.getBars().getNumRectangles(), 0);

    // Without a node box around it there is no source: no bars, no drag.
    ModulationSourcePlotter loose (nullptr);
    // 104 pixels would be wide enough for bars, which leaves the missing source as the reason for
    // the empty list.
    loose.setSize (104, 60);
    twoTicks (loose);
    EXPECT_EQ (loose.getSourceNodeFromParent(), nullptr);
    EXPECT_EQ (loose.getBars().getNumRectangles(), 0);

    // A gain is no modulation source: its box gives none.
    nodeloom::NodeComponent gainBox (network->findNodeById ("gain"));
    ModulationSourceBaseComponent strip (nullptr);
    gainBox.addAndMakeVisible (strip);
    EXPECT_EQ (strip.getSourceNodeFromParent(), nullptr);

    const auto d = ModulationSourceBaseComponent::createDragDescription ("ramp");
    EXPECT_EQ (d[ids::ID].toString(), "ramp");
    // The description carries a flag beside the id, so a drop target can tell a modulation drag
    // from other drags.
    EXPECT_TRUE ((bool) d[ids::ModulationTarget]);
}

/** A display of the peak that only tells whether it still has it. */
struct PeakDisplay : public nodeloom::ExtraComponent<nodeloom::core::peak>
{
    using ExtraComponent::ExtraComponent;
    bool hasObject() const { return getObject() != nullptr; }
    void timerCallback() override {}
};

TEST_F (NodeDisplays, AnImplementationsDisplayHoldsItWeakly)
{
    auto object = std::make_unique<nodeloom::core::peak>();
    PeakDisplay display (object.get(), controller.getGlobalUIUpdater());
    EXPECT_TRUE (display.hasObject());
    // The object goes while its display is still alive. The display must then answer with null and
    // not with a dangling pointer.
    object.reset();
    EXPECT_FALSE (display.hasObject()) << "gone with the node";
}

} // namespace
} // namespace orva::test
