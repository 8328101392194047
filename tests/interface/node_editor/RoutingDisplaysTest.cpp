// The bars of send and receive nodes: the pair's colour while connected,
// nothing otherwise, painted offscreen.

#include "tests/engine/node_graph/NetworkRig.h"

#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/node_graph/RoutingNodes.h"
#include "interface/node_editor/RoutingDisplays.h"

namespace orva::test
{
namespace
{

using nodeloom::routing::SendBaseComponent;

// Builds a send node whose Connection entry holds the id of its receive node; an empty id leaves
// it loose. The test later clears the connection through the first child of Properties, so this
// entry must stay first there.
juce::ValueTree sendTo (const char* id, const char* receiveId)
{
    auto t = node ("routing.send", id);
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "Connection", nullptr);
    p.setProperty (ids::Value, receiveId, nullptr);
    t.getOrCreateChildWithName (ids::Properties, nullptr).appendChild (p, nullptr);
    return t;
}

// The image starts out fully transparent, so a pixel the bar doesn't paint reads back with alpha
// 0. No window or display is needed.
juce::Image paintedBar (SendBaseComponent& bar)
{
    juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
    juce::Graphics g (image);
    bar.paintEntireComponent (g, true);
    return image;
}

struct SendBars : public NetworkRig {};

TEST_F (SendBars, AConnectedPairShowsOneOpaqueColourAndALooseSendNothing)
{
    auto* network = restore (node ("container.chain", "root", { sendTo ("tx", "rx"), node ("routing.receive", "rx"), sendTo ("loose", "") }));
    ASSERT_NE (network, nullptr);

    // The id must belong to a WrapperNode, as the cast result is used unchecked. The caller owns
    // the returned display.
    const auto displayOf = [network] (const char* id)
    {
        auto* n = dynamic_cast<nodeloom::WrapperNode*> (network->findNodeById (id));
        return std::unique_ptr<nodeloom::ExtraDisplay> (n->createExtraComponent());
    };

    // These own the components; the raw pointers below are only valid while they live.
    auto txDisplay = displayOf ("tx"), rxDisplay = displayOf ("rx"), looseDisplay = displayOf ("loose");
    auto* tx = dynamic_cast<SendBaseComponent*> (txDisplay.get());
    auto* rx = dynamic_cast<SendBaseComponent*> (rxDisplay.get());
    auto* loose = dynamic_cast<SendBaseComponent*> (looseDisplay.get());
    ASSERT_TRUE (tx != nullptr && rx != nullptr && loose != nullptr);

    const auto colour = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::routing::ReceiveNode>*> (network->findNodeById ("rx"))->getObject().connectionColour();
    // An opaque colour lands unblended on the transparent image, which lets the pixels be compared
    // exactly.
    EXPECT_EQ (colour.getAlpha(), 255);

    for (auto* bar : { tx, rx })
    {
        EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 0, 128, 5));
        EXPECT_TRUE (bar->isShownConnected());
        EXPECT_EQ (bar->getShownColour(), colour);

        // Away from the rounded corners every pixel has the pair's colour.
        const auto image = paintedBar (*bar);

        // With a width of 128 this covers x from 3 to 124, leaving out three columns at each end.
        for (int x = 3; x < 125; ++x)
            for (int y = 0; y < 5; ++y)
                ASSERT_EQ (image.getPixelAt (x, y), colour) << x << "/" << y;
    }

    const auto nothing = paintedBar (*loose);

    for (int x = 0; x < 128; ++x)
        ASSERT_EQ (nothing.getPixelAt (x, 2).getAlpha(), 0) << x;

    // The send leaves: on the next tick both bars go away.
    network->findNodeById ("tx")->getValueTree().getChildWithName (ids::Properties).getChild (0).setProperty (ids::Value, "", nullptr);
    // Called by hand, the ticks need no running message loop.
    tx->timerCallback();
    rx->timerCallback();
    EXPECT_FALSE (tx->isShownConnected());
    EXPECT_FALSE (rx->isShownConnected());
    // The middle of the bar, which held the pair's colour in the loop above.
    EXPECT_EQ (paintedBar (*rx).getPixelAt (64, 2).getAlpha(), 0);
}

} // namespace
} // namespace orva::test
