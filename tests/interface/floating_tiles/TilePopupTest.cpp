// The root tile's popup: placement, replacement, closing, listeners.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "tests/MessageLoop.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

juce::Component* sized (int w, int h, const juce::String& name = {})
{
    auto* c = new juce::Component (name);
    c->setSize (w, h);
    return c;
}

struct RecordingListener : public FloatingTile::PopupListener
{
    void popupChanged (juce::Component* c) override { heard.add (c); }
    juce::Array<juce::Component*> heard;
};

TEST (TilePopupPlacement, StaysInsideTheRootAndDropsTheArrowWhenItCannotPoint)
{
    struct Case
    {
        int w, h, hostW, hostH;
        juce::Point<int> p;
        juce::Point<int> topLeft;
        int arrowX, arrowSide;
    };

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

TEST (TilePopup, ShowsOneComponentAtATimeNextToItsAnchor)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (600, 400);
    root.loadFromJSON (R"({"Type": "VerticalTile", "Content": [{"Type": "Spacer"}, {"Type": "Spacer"}]})");
    auto* child = root.getContainer()->getComponent (1);

    juce::Component anchor;
    root.addAndMakeVisible (anchor);
    anchor.setBounds (0, 0, 600, 10);

    RecordingListener listener;
    child->addPopupListener (&listener);

    // 200 wide (176 + 24); without a name the popup is 36 taller than its content.
    auto* first = sized (176, 64);
    auto* popup = child->showComponentInRootPopup (first, &anchor, { 20, 0 });
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &root);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (popup->getArrowX(), 20);
    EXPECT_EQ (first->getPosition(), juce::Point<int> (6, 18));

    // A second component replaces the first; one popup, its listeners told.
    juce::Component::SafePointer<juce::Component> firstGone (first);
    auto* second = sized (176, 44, "Titled");
    popup = root.showComponentInRootPopup (second, &anchor, { 590, 0 });
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (firstGone, nullptr);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (400, 0, 200, 100));
    EXPECT_EQ (popup->getArrowX(), 190);
    EXPECT_EQ (second->getPosition(), juce::Point<int> (6, 38));

    int popups = 0;

    for (auto* c : root.getChildren())
        popups += dynamic_cast<FloatingTilePopup*> (c) != nullptr ? 1 : 0;

    EXPECT_EQ (popups, 1);
    EXPECT_EQ (listener.heard, (juce::Array<juce::Component*> { first, second }));

    // The anchor moves: the popup follows it. Its content grows: it grows too.
    anchor.setTopLeftPosition (0, 100);
    EXPECT_EQ (popup->getY(), 100);
    second->setSize (276, 44);
    EXPECT_EQ (popup->getWidth(), 300);

    // Too tall for either side: at the top, without an arrow.
    popup = root.showComponentInRootPopup (sized (176, 264), &anchor, { 300, 150 });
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
        RecordingListener shortLived;
        root.addPopupListener (&shortLived);
    }

    root.showComponentInRootPopup (sized (50, 50), &anchor, {});
    EXPECT_EQ (root.getCurrentFloatingTilePopup()->getContent()->getWidth(), 50);
    child->removePopupListener (&listener);
}

TEST (TilePopup, ClosesWhenItsAnchorIsDeletedOrItsCloseButtonIsClicked)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (600, 400);

    RecordingListener listener;
    root.addPopupListener (&listener);

    auto anchor = std::make_unique<juce::Component>();
    root.addAndMakeVisible (*anchor);
    anchor->setBounds (100, 100, 20, 20);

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
    test::dispatchWaitingMessages();
    EXPECT_EQ (root.getCurrentFloatingTilePopup(), nullptr);

    // An anchor that is already gone gives no popup.
    EXPECT_EQ (root.showComponentInRootPopup (sized (10, 10), nullptr, {}), nullptr);
    EXPECT_EQ (listener.heard.getLast(), nullptr);
}

} // namespace
} // namespace orva
