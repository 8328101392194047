// The response curve a filter node shows, painted offscreen: it follows the
// node's frequency and mode and keeps its first curve without coefficients.

#include "tests/engine/node_graph/NetworkRig.h"

#include "engine/node_graph/FilterNodes.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "interface/node_editor/FilterNodeDisplays.h"

namespace orva::test
{
namespace
{

using nodeloom::filters::FilterNodeGraph;

// Paints without a desktop window: paintEntireComponent runs the paint code of the graph and its
// children synchronously into an image, so no display is needed.
struct FilterNodeDisplays : public NetworkRig
{
    static void paintOffscreen (FilterNodeGraph& g)
    {
        g.setSize (200, 60);
        juce::Image image (juce::Image::ARGB, 200, 60, true);
        juce::Graphics context (image);
        g.paintEntireComponent (context, false);
    }
};

TEST_F (FilterNodeDisplays, TheCurveFollowsTheNodesFrequencyAndMode)
{
    // The cutoff and mode come from the node's own defaults, which the first two expectations rely
    // on.
    auto* n = restore (node ("container.chain", "root", { node ("filters.svf", "filter") }));
    n->prepareToPlay (48000.0, blockSize);
    auto* filter = dynamic_cast<nodeloom::WrapperNode*> (n->findNodeById ("filter"));
    ASSERT_NE (filter, nullptr);

    // The display is owned here and not by the node, which is what lets it outlive the node
    // further down.
    std::unique_ptr<nodeloom::ExtraDisplay> display (filter->createExtraComponent());
    auto* graph = dynamic_cast<FilterNodeGraph*> (display.get());
    ASSERT_NE (graph, nullptr);
    paintOffscreen (*graph);

    // "LP" at 1 kHz: the curve passes 100 Hz and falls above.
    EXPECT_NEAR (graph->getGraph().getResponseDecibels (100.0), 0.0, 0.5);
    // A decade above the cutoff a first-order slope reaches only about -20 dB and a second-order
    // one about -40 dB, so this bound rejects the shallower curve.
    EXPECT_LT (graph->getGraph().getResponseDecibels (10000.0), -30.0);

    filter->getParameter ("Mode")->setValue (1.0);
    // The tick is called by hand, so the new mode reaches the curve without waiting for the real
    // timer.
    graph->timerCallback();
    paintOffscreen (*graph);
    EXPECT_LT (graph->getGraph().getResponseDecibels (100.0), -30.0) << "\"HP\" flips it";
    EXPECT_NEAR (graph->getGraph().getResponseDecibels (10000.0), 0.0, 0.5);

    // The node gone, ticks do nothing.
    restore (node ("container.chain", "root"));
    // The display still exists while its node has left the network. The high-pass curve must stay
    // as it was, hence the same bound at 100 Hz as before.
    graph->timerCallback();
    EXPECT_LT (graph->getGraph().getResponseDecibels (100.0), -30.0);
}

TEST_F (FilterNodeDisplays, FiveZeroCoefficientsKeepTheFirstCurve)
{
    // One object plays both parts: the processor handed to the graph and the source of its
    // coefficients. It must outlive the graph, so it is declared first.
    struct Silent : nodeloom::OrvaDspBase, nodeloom::filters::CoefficientProvider
    {
        void createParameters (juce::Array<nodeloom::ParameterData>&) override {}
        juce::IIRCoefficients getCoefficients() override { return coefficients; }
        juce::IIRCoefficients coefficients;
    } silent;

    for (auto& c : silent.coefficients.coefficients)
        c = 0.0f;

    FilterNodeGraph graph (&silent, controller.getGlobalUIUpdater());
    paintOffscreen (graph);
    graph.timerCallback();

    // The graph's first band: a Butterworth high-pass at 100 Hz.
    EXPECT_NEAR (graph.getGraph().getResponseDecibels (100.0), -3.01, 0.05);
    // At the corner half the power is left, 10 * log10 (0.5) = -3.01 dB; 5 kHz lies fifty times
    // higher, where a high-pass loses practically nothing.
    EXPECT_NEAR (graph.getGraph().getResponseDecibels (5000.0), 0.0, 0.05);
}

TEST_F (FilterNodeDisplays, AnAudioFileNodeShowsItsFileAndFollowsTheSlot)
{
    auto* n = restore (node ("container.chain", "root", { node ("core.file_player", "player") }));
    auto* player = dynamic_cast<nodeloom::WrapperNode*> (n->findNodeById ("player"));
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (player->getExtraHeight(), 100);

    std::unique_ptr<nodeloom::ExtraDisplay> display (player->createExtraComponent());
    auto* waveform = dynamic_cast<nodeloom::AudioFileNodeDisplay*> (display.get());
    ASSERT_NE (waveform, nullptr);
    // A cast to a reference throws std::bad_cast on a mismatch, so unlike the pointer casts above
    // it needs no null check.
    auto& impl = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::core::file_player>&> (*player).getObject();
    ASSERT_NE (impl.getAudioFile(), nullptr);
    EXPECT_EQ (waveform->getWaveform()->getScriptAudioFile(), impl.getAudioFile()) << "its own file";

    // "SampleIndex" 0: the holder's first slot, on the display too.
    player->getValueTree().getChildWithName (ids::Properties).getChildWithProperty (ids::ID, "SampleIndex").setProperty (ids::Value, 0, nullptr);
    auto* slot = dynamic_cast<ComplexDataHolder*> (holder)->getOrCreateAudioFile (0);
    // Nothing is pumped or ticked after the property write, so the node and its display must both
    // have switched within the write itself.
    EXPECT_EQ (impl.getAudioFile(), slot);
    EXPECT_EQ (waveform->getWaveform()->getScriptAudioFile(), slot);
}

} // namespace
} // namespace orva::test
