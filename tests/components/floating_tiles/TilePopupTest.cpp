// The root tile's popup: placement, replacement, closing, listeners; and the
// global connector driving the sampler-bound panels of its layout.

#include "components/floating_tiles/FloatingTile.h"
#include "components/floating_tiles/FloatingTileContainer.h"
#include "components/floating_tiles/FloatingTilePopup.h"
#include "components/floating_tiles/PanelWithProcessorConnection.h"
#include "frontend/FrontendProcessor.h"
#include "sampler/ModulatorSampler.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// The caller gets a raw, unowned pointer. A component handed to showComponentInRootPopup is
// deleted by the tile, as the SafePointer checks below show on replacement and on loss of the
// anchor, so a test must not delete it as well. The name matters: the popup shows a titled
// component with a different height and offset.
juce::Component* sized (int w, int h, const juce::String& name = {})
{
    auto* c = new juce::Component (name);
    c->setSize (w, h);
    return c;
}

// Keeps the reported pointers in order, with nullptr standing for a closed popup. The components
// may be deleted by the time a test looks, so the entries are only compared as addresses and must
// not be dereferenced.
struct RecordingListener : public FloatingTile::PopupListener
{
    void popupChanged (juce::Component* c) override { heard.add (c); }
    juce::Array<juce::Component*> heard;
};

// Checks the geometry on plain numbers, without building any tile. The popup is centred on the
// point and then pushed back inside the root, while the arrow keeps pointing at the original x,
// measured from the popup's left edge.
TEST (TilePopupPlacement, StaysInsideTheRootAndDropsTheArrowWhenItCannotPoint)
{
    // The popup's size, the root's size and the point come first, then the expected result. An
    // arrowX of -1 means no arrow, and arrowSide is 0 for an arrow at the top and 1 for one at the
    // bottom.
    struct Case
    {
        int w, h, hostW, hostH;
        juce::Point<int> p;
        juce::Point<int> topLeft;
        int arrowX, arrowSide;
    };

    // In the first case, centring 200 on x = 20 gives -80, which is moved to 0, so the arrow stays
    // at 20. In the fourth, 350 + 100 passes the root's 400, so the popup goes above, at 350 - 100
    // - 30 = 220. In the fifth, neither 250 + 300 below nor 250 - 300 - 30 above fits, hence top 0
    // and no arrow.
    const Case cases[] = {
        { 200, 100, 600, 400, { 20, 50 }, { 0, 50 }, 20, 0 },       // at the left edge
        { 200, 100, 600, 400, { 590, 50 }, { 400, 50 }, 190, 0 },   // at the right edge
        { 200, 100, 600, 400, { 300, 50 }, { 200, 50 }, 100, 0 },   // centred below
        { 200, 100, 600, 400, { 300, 350 }, { 200, 220 }, 100, 1 }, // above, arrow at the bottom
        { 200, 300, 600, 400, { 300, 250 }, { 200, 0 }, -1, 1 },    // too tall: at the top, no arrow
        { 700, 100, 600, 400, { 300, 50 }, { 0, 50 }, 300, 0 },     // wider than the root
    };

    for (const auto& c : cases)
    {
        const auto r = FloatingTilePopup::computePlacement (c.w, c.h, c.hostW, c.hostH, c.p);
        EXPECT_EQ (r.topLeft, c.topLeft) << c.p.toString();
        EXPECT_EQ (r.arrowX, c.arrowX) << c.p.toString();
        EXPECT_EQ (r.arrowSide, c.arrowSide) << c.p.toString();
    }
}

// One popup is followed through its life: shown from a child tile, replaced from the root, moved
// with its anchor, resized with its content and closed. The steps build on each other, since later
// positions depend on where the anchor was left.
TEST (TilePopup, ShowsOneComponentAtATimeNextToItsAnchor)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (600, 400);
    root.loadFromJSON (R"({"Type": "VerticalTile", "Content": [{"Type": "Spacer"}, {"Type": "Spacer"}]})");
    // A nested tile is used on purpose: a popup asked for here must still become a child of the
    // root, and a listener added here must hear popups that the root shows.
    auto* child = root.getContainer()->getComponent (1);

    juce::Component anchor;
    root.addAndMakeVisible (anchor);
    anchor.setBounds (0, 0, 600, 10);

    RecordingListener listener;
    child->addPopupListener (&listener);

    // 200 wide (176 + 24); without a name the popup is 36 taller than its content.
    auto* first = sized (176, 64);
    // The point is relative to the anchor, which lies at the root's origin here, so both systems
    // agree for now. Centring on x = 20 would put the left edge at -80, hence the expected 0 with
    // the arrow at 20.
    auto* popup = child->showComponentInRootPopup (first, &anchor, { 20, 0 });
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &root);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (popup->getArrowX(), 20);
    EXPECT_EQ (first->getPosition(), juce::Point<int> (6, 18));

    // A second component replaces the first; one popup, its listeners told.
    juce::Component::SafePointer<juce::Component> firstGone (first);
    // The name adds a title strip of 20: the popup is 44 + 56 = 100 high instead of 44 + 36, and
    // the content starts at y = 38 instead of 18.
    auto* second = sized (176, 44, "Titled");
    popup = root.showComponentInRootPopup (second, &anchor, { 590, 0 });
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (firstGone, nullptr);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (400, 0, 200, 100));
    EXPECT_EQ (popup->getArrowX(), 190);
    EXPECT_EQ (second->getPosition(), juce::Point<int> (6, 38));

    int popups = 0;

    // The root's other children are its own content and the anchor, so popups are picked out by
    // type. A replaced popup that stayed behind would make the count 2.
    for (auto* c : root.getChildren())
        popups += dynamic_cast<FloatingTilePopup*> (c) != nullptr ? 1 : 0;

    EXPECT_EQ (popups, 1);
    EXPECT_EQ (listener.heard, (juce::Array<juce::Component*> { first, second }));

    // The anchor moves: the popup follows it. Its content grows: it grows too.
    anchor.setTopLeftPosition (0, 100);
    // The popup was shown at y = 0 within the anchor, so moving the anchor to 100 puts it at 100.
    // The check follows without running the message loop: the move has to be handled
    // synchronously.
    EXPECT_EQ (popup->getY(), 100);
    second->setSize (276, 44);
    EXPECT_EQ (popup->getWidth(), 300);

    // Too tall for either side: at the top, without an arrow.
    popup = root.showComponentInRootPopup (sized (176, 264), &anchor, { 300, 150 });
    // The anchor now sits at y = 100, so the point is at 250 in the root. With a height of 264 +
    // 36 = 300 this is the case from the placement table that fits neither below nor above.
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getY(), 0);
    EXPECT_EQ (popup->getArrowX(), -1);

    // Closing, also with nothing shown, tells the listeners.
    EXPECT_EQ (root.showComponentInRootPopup (nullptr, nullptr, {}), nullptr);
    EXPECT_EQ (root.showComponentInRootPopup (nullptr, nullptr, {}), nullptr);
    EXPECT_EQ (listener.heard.getLast(), nullptr);
    EXPECT_EQ (listener.heard[listener.heard.size() - 2], nullptr);

    // A listener that is gone is dropped, not called.
    {
        // Leaves scope while still registered, so the popup shown next would call a dead object if
        // the root kept plain pointers to its listeners.
        RecordingListener shortLived;
        root.addPopupListener (&shortLived);
    }

    root.showComponentInRootPopup (sized (50, 50), &anchor, {});
    EXPECT_EQ (root.getCurrentFloatingTilePopup()->getContent()->getWidth(), 50);
    child->removePopupListener (&listener);
}

// Covers the closings that don't come from a caller: the anchor's destruction, which takes effect
// at once, and a click on the close button, which needs the message loop.
TEST (TilePopup, ClosesWhenItsAnchorIsDeletedOrItsCloseButtonIsClicked)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (600, 400);

    RecordingListener listener;
    root.addPopupListener (&listener);

    auto anchor = std::make_unique<juce::Component>();
    root.addAndMakeVisible (*anchor);
    anchor->setBounds (100, 100, 20, 20);

    // The tile deletes the content together with the popup, so a SafePointer is needed to observe
    // that; a raw pointer would be left dangling.
    juce::Component::SafePointer<juce::Component> content (sized (100, 100));
    ASSERT_NE (root.showComponentInRootPopup (content.getComponent(), anchor.get(), { 10, 20 }), nullptr);

    anchor = nullptr;
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), nullptr);
    EXPECT_EQ (content, nullptr);
    EXPECT_EQ (listener.heard.getLast(), nullptr);

    juce::Component anchor2;
    root.addAndMakeVisible (anchor2);
    auto* popup = root.showComponentInRootPopup (sized (100, 100), &anchor2, {});
    ASSERT_NE (popup, nullptr);
    popup->getCloseButton().triggerClick();
    // triggerClick only posts a message, so the popup is still open until the waiting messages are
    // delivered.
    test::dispatchWaitingMessages();
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), nullptr);

    // An anchor that is already gone gives no popup.
    EXPECT_EQ (root.showComponentInRootPopup (sized (10, 10), nullptr, {}), nullptr);
    EXPECT_EQ (listener.heard.getLast(), nullptr);
}

//==============================================================================
/** A module-bound test panel that follows one module type. */
template <int N>
struct FollowingPanel : public PanelWithProcessorConnection
{
    explicit FollowingPanel (FloatingTile* t) : PanelWithProcessorConnection (t) {}

    static juce::Identifier getPanelId() { return N == 0 ? "SamplerFollower" : "OtherFollower"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    // The connector matches its own module type against this one to decide which panels it drives.
    juce::Identifier getFollowedProcessorType() const override
    {
        return N == 0 ? ModulatorSampler::getClassType() : juce::Identifier ("SineSynth");
    }

    juce::Component* makeContentForProcessor (int) override { return new juce::Component(); }
    void listSelectableModules (juce::StringArray& ids) override { listModulesOfType<Processor> (getMainController(), ids); }
};

/** An engine with two samplers, and a layout with a connector, two panels that
    follow samplers and one that follows another type. */
struct ConnectorFixture : public ::testing::Test
{
    ConnectorFixture()
    {
        auto* chain = processor.getMainSynthChain();
        chain->getHandler()->add (new ModulatorSampler (&processor, "Piano", 4), nullptr);
        chain->getHandler()->add (new ModulatorSampler (&processor, "Second", 4), nullptr);

        root = std::make_unique<FloatingTile> (&processor, nullptr);
        root->setSize (400, 400);
        // The spacers are placeholders. The panel types are registered with the factory of each
        // tile, and those tiles exist only once the layout is loaded, so the JSON can't name the
        // test panels itself.
        root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
            {"Type": "GlobalConnectorStreamingSampler"},
            {"Type": "Spacer"}, {"Type": "Spacer"}, {"Type": "Spacer"}]})");

        auto* c = root->getContainer();

        for (int i = 1; i <= 3; ++i)
        {
            auto* t = c->getComponent (i);
            t->getPanelFactory().registerType<FollowingPanel<0>> (9000);
            t->getPanelFactory().registerType<FollowingPanel<1>> (9001);
            // Must follow the registration, because the panel is created from its id. Tiles 1 and
            // 2 become sampler followers and tile 3 the other kind; tile 0 holds the connector.
            t->setNewContent (i < 3 ? FollowingPanel<0>::getPanelId() : FollowingPanel<1>::getPanelId());
        }

        connector = dynamic_cast<GlobalConnectorPanel<ModulatorSampler>*> (c->getComponent (0)->getCurrentFloatingPanel());
    }

    // Looks the panel up anew on each call, and gives nullptr if the tile shows a panel of another
    // kind.
    PanelWithProcessorConnection* panel (int i)
    {
        return dynamic_cast<PanelWithProcessorConnection*> (root->getContainer()->getComponent (i)->getCurrentFloatingPanel());
    }

    FrontendProcessor processor;
    std::unique_ptr<FloatingTile> root;
    GlobalConnectorPanel<ModulatorSampler>* connector = nullptr;
};

TEST_F (ConnectorFixture, ChoosingASamplerConnectsThePanelsThatFollowSamplers)
{
    ASSERT_NE (connector, nullptr);
    EXPECT_EQ (connector->getFixedHeight(), 18);
    EXPECT_EQ (root->getContainer()->getComponent (0)->getHeight(), 18);

    auto* other = panel (3);
    auto* sine = findFirstProcessorWithId (processor.getMainSynthChain(), "Second");
    // Panel 3 follows SineSynth but is connected by hand to the module called "Second". With a
    // connection of its own, any interference by the connector would show, both when a sampler is
    // chosen and when it is dropped.
    other->connectTo (sine, 0);

    auto& selector = connector->getModuleSelector();
    ASSERT_EQ (selector.getNumItems(), 3);
    EXPECT_EQ (selector.getItemText (1), "Piano");
    EXPECT_EQ (selector.getItemText (2), "Second");

    // Ids are one above the item index: id 2 is item 1, "Piano", and id 1 is the entry that
    // disconnects. The synchronous notification lets the checks follow without running the message
    // loop.
    selector.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_NE (connector->getCurrentProcessor(), nullptr);
    EXPECT_EQ (connector->getCurrentProcessor()->getId(), "Piano");

    for (int i : { 1, 2 })
    {
        ASSERT_NE (panel (i)->getCurrentProcessor(), nullptr) << i;
        EXPECT_EQ (panel (i)->getCurrentProcessor()->getId(), "Piano") << i;
        EXPECT_EQ (panel (i)->getCurrentIndex(), 0) << i;
        EXPECT_NE (panel (i)->getContent(), nullptr) << i;
        EXPECT_EQ (panel (i)->getDynamicTitle(), "SamplerFollower: Piano") << i;
    }

    EXPECT_EQ (other->getCurrentProcessor(), sine);

    // Disconnecting the connector disconnects them again.
    selector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel (1)->getCurrentProcessor(), nullptr);
    EXPECT_EQ (panel (1)->getContent(), nullptr);
    EXPECT_EQ (panel (1)->getDynamicTitle(), "SamplerFollower");
    EXPECT_EQ (other->getCurrentProcessor(), sine);
}

// No sampler is chosen beforehand, so the connection found after loading can only come from the
// load itself.
TEST_F (ConnectorFixture, LoadingAPresetConnectsToItsFirstSampler)
{
    ASSERT_NE (connector, nullptr);

    // A tree whose first sampler is called "Loaded".
    auto preset = processor.getMainSynthChain()->exportAsValueTree();

    // A ValueTree refers to shared data, so changing the copied child changes the preset. The new
    // name tells the loaded sampler from the "Piano" that was there before.
    for (auto child : preset.getChildWithName ("ChildProcessors"))
        if (child["ID"].toString() == "Piano")
            child.setProperty ("ID", "Loaded", nullptr);

    processor.loadPresetFromValueTree (preset);

    // The load may finish later, on the message loop, so the test waits for the new id rather than
    // for any connection.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        auto* p = connector->getCurrentProcessor();
        return p != nullptr && p->getId() == "Loaded";
    }, 20000));

    for (int i : { 1, 2 })
    {
        ASSERT_NE (panel (i)->getCurrentProcessor(), nullptr) << i;
        EXPECT_EQ (panel (i)->getCurrentProcessor()->getId(), "Loaded") << i;
    }

    EXPECT_EQ (panel (3)->getCurrentProcessor(), nullptr);
    EXPECT_EQ (connector->getModuleSelector().getItemText (1), "Loaded");

    // Deleting the module disconnects everything that showed it.
    processor.getMainSynthChain()->getHandler()->remove (connector->getCurrentProcessor());
    EXPECT_TRUE (test::pumpUntil ([&] { return connector->getCurrentProcessor() == nullptr; }, 5000));
    EXPECT_EQ (panel (1)->getCurrentProcessor(), nullptr);
}

} // namespace
} // namespace orva
