// The patch node's display: the colour of the node's state, and the reason
// of a failed load as its tooltip.

#include <gtest/gtest.h>

#include "interface/node_editor/ModulationDisplays.h"
#include "interface/node_editor/SoulNodeDisplay.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/node_graph/NetworkRig.h"

namespace orva::test
{
namespace
{

struct SoulNodeDisplay : public NetworkRig
{
    ScopedProjectHandler project { controller };
};

TEST_F (SoulNodeDisplay, ShowsTheStateAndTheReasonOfAFailedLoad)
{
    nodeloom::installNodeDisplays();
    auto* network = restore (node ("container.chain", "root", { node ("core.soul", "soul") }));
    ASSERT_NE (network, nullptr);
    auto* soul = find<nodeloom::SoulNode> (network, "soul");
    ASSERT_NE (soul, nullptr);

    const auto paintedColour = [&]
    {
        std::unique_ptr<nodeloom::ExtraDisplay> d (soul->createExtraComponent());
        auto* c = dynamic_cast<nodeloom::SoulComponent*> (d.get());

        if (c == nullptr)
            return std::make_pair (juce::Colour(), juce::String ("no display"));

        EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 0, 200, 30));
        const auto image = c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f);
        return std::make_pair (image.getPixelAt (2, 2), c->getTooltip());
    };

    // Not prepared: orange, nothing to tell.
    ASSERT_EQ (soul->getState(), nodeloom::SoulNode::waitingForPrepare);
    auto [colour, tooltip] = paintedColour();
    EXPECT_EQ (colour, nodeloom::SoulComponent::getStateColour (nodeloom::SoulNode::waitingForPrepare));
    EXPECT_EQ (tooltip, juce::String());

    // No loader: red, and the tooltip says where it was looked for.
    network->prepareToPlay (sampleRate, blockSize);
    ASSERT_EQ (soul->getState(), nodeloom::SoulNode::error);
    std::tie (colour, tooltip) = paintedColour();
    EXPECT_EQ (colour, nodeloom::SoulComponent::getStateColour (nodeloom::SoulNode::error));
    EXPECT_TRUE (tooltip.startsWith ("Can't find Soul DLL at ")) << tooltip;
    EXPECT_NE (nodeloom::SoulComponent::getStateColour (nodeloom::SoulNode::ready), colour);
}

} // namespace
} // namespace orva::test
