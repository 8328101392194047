// The display of a pre-built network: its chosen children's displays,
// stacked, 256 wide.

#include <gtest/gtest.h>

#include "engine/node_graph/HardcodedNode.h"
#include "interface/node_editor/HardcodedNodeComponent.h"
#include "tests/engine/node_graph/NetworkRig.h"

namespace orva::test
{
namespace
{

/** A child whose display is a box of the given height (none for 0). */
struct BoxChild : public nodeloom::OrvaDspBase
{
    // Deriving from both classes lets one object serve as the node's display and as a component
    // whose bounds can be set and read.
    struct Box : public juce::Component, public nodeloom::ExtraDisplay {};

    explicit BoxChild (int h) : height (h) {}

    void createParameters (juce::Array<nodeloom::ParameterData>&) override {}

    nodeloom::ExtraDisplay* createExtraComponent (orva::PooledUIUpdater*) override
    {
        if (height == 0)
            return nullptr;

        auto* b = new Box();
        // Position (5, 7) and width 100 differ from what the test expects, so the stacking has to
        // replace them; the height is the part that survives.
        b->setBounds (5, 7, 100, height);
        return b;
    }

    int height;
};

struct Boxes
{
    BoxChild peak { 60 }, tempo { 24 }, silent { 0 };
};

struct BoxNetwork : public nodeloom::hardcoded_pimpl<Boxes>
{
    // Registers the three children first, then picks by id which displays are shown and in what
    // order.
    BoxNetwork (const juce::StringArray& ids)
    {
        registerNode (&network->peak, "peak");
        registerNode (&network->tempo, "tempo");
        registerNode (&network->silent, "silent");
        setDisplayIds (ids);
    }

    void createParameters (juce::Array<nodeloom::ParameterData>&) override {}
};

TEST (HardcodedNodeComponent, ChildDisplaysStackBelowEachOther)
{
    nodeloom::installHardcodedNodeDisplays();

    // "missing" matches no registered child and "silent" returns no display. Both take no room and
    // leave no gap, so "tempo" starts directly at y 60.
    BoxNetwork n ({ "peak", "missing", "silent", "tempo" });
    std::unique_ptr<nodeloom::ExtraDisplay> d (n.createExtraComponent (nullptr));
    auto* c = dynamic_cast<nodeloom::HardcodedNodeComponent*> (d.get());
    ASSERT_NE (c, nullptr);

    EXPECT_EQ (n.getExtraWidth(), 256);
    // 60 for "peak" plus 24 for "tempo" makes 84; neither the 7 from setBounds nor a margin is
    // added.
    EXPECT_EQ (n.getExtraHeight(), 84);
    EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 0, 256, 84));
    ASSERT_EQ (c->getNumChildDisplays(), 2);
    EXPECT_EQ (c->getChildDisplay (0)->getBounds(), juce::Rectangle<int> (0, 0, 256, 60));
    EXPECT_EQ (c->getChildDisplay (1)->getBounds(), juce::Rectangle<int> (0, 60, 256, 24));
    EXPECT_TRUE (c->getChildDisplay (1)->isVisible());

    // With no ids chosen there is no display at all, and both sizes stay 0.
    BoxNetwork none ({});
    EXPECT_EQ (none.createExtraComponent (nullptr), nullptr);
    EXPECT_EQ (none.getExtraWidth(), 0);
    EXPECT_EQ (none.getExtraHeight(), 0);
}

} // namespace
} // namespace orva::test
